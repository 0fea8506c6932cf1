// Settling a lost answer: the counters the driver learns from the answers it receives anyway,
// the rules that judge from them whether a fiscal command was performed, and the command
// exchange that settles a fiscal command whose answer was lost.
#include <exception>

#include "core/Error.h"
#include "core/Logger.h"
#include "core/StringUtils.h"
#include "fptr/tavro20/Layouts.h"
#include "fptr/tavro20/Settling.h"
#include "fptr/tavro20/TavroDrv.h"

namespace Orn::Fptr::Tavro20 {

namespace Str = Orn::Utils::String;

namespace {

// Reads sent again after a lost answer, at most this many times each.
constexpr int kResends = 1;

} // namespace

void Counters::forget(unsigned changes) {
    Counters& c = *this;
    if (changes & kState) c.chequeState.reset();
    if (changes & kNumbers) {
        c.chequeNumber.reset();
        c.documentNumber.reset();
    }
    if (changes & kTotal) c.total.reset();
    if (changes & kPaid) {
        c.remainder.reset();
        c.change.reset();
    }
    if (changes & kShift) c.shiftOpen.reset();
    if (changes & kCash) {
        c.cashIn.reset();
        c.cashOut.reset();
    }
}

namespace {

void observeRegister(Counters& c, int reg, const ByteBuffer& a) {
    switch (reg) {
    case kRegisterCashIn:
    case kRegisterCashOut: {
        const ShiftAmountRegister cash(a);
        if (cash.whole(ShiftAmountRegister::kBytes)) (reg == kRegisterCashIn ? c.cashIn : c.cashOut) = cash.amount();
        break;
    }
    case kRegisterShiftState: {
        const ShiftStateRegister shift(a);
        if (shift.whole()) c.shiftOpen = shift.open();
        break;
    }
    case kRegisterChequeState: {
        const ChequeStateRegister cheque(a);
        if (cheque.whole()) {
            c.chequeState = cheque.chequeState();
            c.chequeNumber = cheque.chequeNumber();
            c.documentNumber = cheque.documentNumber();
        }
        break;
    }
    case kRegisterChequeTotal: {
        const ChequeTotalRegister totals(a);
        if (totals.whole()) {
            c.total = totals.total();
            c.remainder = totals.remainder();
            c.change = totals.change();
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

void Counters::observe(const CommandRow& row, const ByteBuffer& command, const ByteBuffer& answer) {
    // A refusal (or an error answer too short to say which) changes nothing. The state
    // answer's second byte is the mode, never an error code (the link reads it so too).
    if (command.empty() || (command[0] != kCmdState && ALLProtocol::answerError(answer) != 0)) return;
    const unsigned changes = checkOnly(row, command) ? kNothing : row.changes;
    forget(changes);
    switch (command[0]) {
    case kCmdStatus: {
        const StatusAnswer status(answer);
        if (status.whole()) {
            shiftOpen = status.shiftOpen();
            chequeState = status.chequeState();
        }
        break;
    }
    case kCmdReadRegister:
        if (command.size() > 1) observeRegister(*this, command[1], answer);
        break;
    default:
        break;
    }
    if (changes == kNothing) return;
    switch (command[0]) {
    case kCmdOpenCheque:
        if (command.size() > CommandField::kOpenType) chequeState = command[CommandField::kOpenType];
        total = remainder = change = 0;
        shiftOpen = true;
        break;
    case kCmdPayment: {
        const PaymentAnswer paid(answer);
        if (paid.whole()) {
            remainder = paid.remainder();
            change = paid.change();
        }
        break;
    }
    case kCmdCloseCheque:
    case kCmdCancelCheque:
        chequeState = 0;
        break;
    case kCmdCashIn:
    case kCmdCashOut:
    case kCmdOpenShift:
        shiftOpen = true;
        break;
    default:
        break;
    }
}

// --- the rules ---------------------------------------------------------------------------------

namespace {

constexpr int kQuantityUnit = 1000;   // thousandths

// An amount field of the command: five BCD bytes from `offset`.
int64_t commandAmount(const ByteBuffer& command, size_t offset) { return bcdAt(command, offset, kAmountBcdBytes); }

// Whether a line of this price and quantity surely moves the receipt total: one that comes to
// less than a kopeck may round to nothing.
bool movesTotal(const ByteBuffer& command) {
    const long double price = static_cast<long double>(commandAmount(command, CommandField::kLinePrice));
    const long double quantity = static_cast<long double>(commandAmount(command, CommandField::kLineQuantity));
    return price * quantity >= kQuantityUnit;
}

// The receipt's total after a line or a discount: moved means performed; unmoved means not,
// unless the command could have left it as it was.
Verdict totalMoved(const Counters& before, const Counters& after, bool surelyMoves) {
    if (!before.total || !after.total || !after.chequeState || *after.chequeState == 0) return Verdict::Unknown;
    if (before.chequeState && *before.chequeState != *after.chequeState) return Verdict::Unknown;
    if (*after.total != *before.total) return Verdict::Performed;
    return surelyMoves ? Verdict::NotPerformed : Verdict::Unknown;
}

// Paid so far, from the receipt's total, remainder and change.
std::optional<int64_t> paid(const Counters& c) {
    if (!c.total || !c.remainder || !c.change) return std::nullopt;
    return *c.total - *c.remainder + *c.change;
}

Verdict cashMoved(const std::optional<int64_t>& before, const std::optional<int64_t>& after, const ByteBuffer& command) {
    const int64_t sum = commandAmount(command, CommandField::kCashSum);
    if (!before || !after || sum <= 0) return Verdict::Unknown;
    if (*after == *before + sum) return Verdict::Performed;
    if (*after == *before) return Verdict::NotPerformed;
    return Verdict::Unknown;
}

// What a performed command would have answered, rebuilt from the counters read after it.
ByteBuffer settledAnswer(const ByteBuffer& command, const Counters& after) {
    if (!command.empty() && command[0] == kCmdPayment)
        return PaymentAnswer::make(after.remainder.value_or(0), after.change.value_or(0));
    return ByteBuffer{kAnswerOk, 0x00};
}

} // namespace

Verdict judgeRegistration(const Counters& before, const Counters& after, const ByteBuffer& command) {
    return totalMoved(before, after, movesTotal(command));
}

Verdict judgeDiscount(const Counters& before, const Counters& after, const ByteBuffer& command) {
    // An amount surely moves the total; a percentage may round to nothing.
    const bool amount = command.at(CommandField::kDiscountKind) == kDiscountAmount;
    return totalMoved(before, after, amount && commandAmount(command, CommandField::kDiscountValue) > 0);
}

Verdict judgeOpen(const Counters& before, const Counters& after, const ByteBuffer& command) {
    if (!after.chequeState) return Verdict::Unknown;
    if (*after.chequeState == 0) return Verdict::NotPerformed;
    const bool wasClosed = before.chequeState && *before.chequeState == 0;
    const bool ofTheType = command.size() > CommandField::kOpenType && *after.chequeState == command[CommandField::kOpenType];
    return wasClosed && ofTheType ? Verdict::Performed : Verdict::Unknown;
}

Verdict judgePayment(const Counters& before, const Counters& after, const ByteBuffer& command) {
    const std::optional<int64_t> was = paid(before), is = paid(after);
    if (!was || !is || *before.total != *after.total || !after.chequeState || *after.chequeState == 0)
        return Verdict::Unknown;
    const int64_t sum = commandAmount(command, CommandField::kPaySum);
    if (sum > 0 && *is == *was + sum) return Verdict::Performed;
    if (sum > 0 && *is == *was) return Verdict::NotPerformed;
    return Verdict::Unknown;
}

Verdict judgeClose(const Counters& before, const Counters& after, const ByteBuffer&) {
    if (!before.chequeState || *before.chequeState == 0 || !before.chequeNumber || !before.documentNumber ||
        !after.chequeState || !after.chequeNumber || !after.documentNumber)
        return Verdict::Unknown;
    const bool numbered = *after.chequeNumber != *before.chequeNumber || *after.documentNumber != *before.documentNumber;
    if (*after.chequeState == 0 && numbered) return Verdict::Performed;
    if (*after.chequeState == *before.chequeState && !numbered) return Verdict::NotPerformed;
    return Verdict::Unknown;
}

Verdict judgeCancel(const Counters& before, const Counters& after, const ByteBuffer&) {
    if (!after.chequeState) return Verdict::Unknown;
    if (*after.chequeState != 0) return Verdict::NotPerformed;
    return before.chequeState && *before.chequeState != 0 ? Verdict::Performed : Verdict::Unknown;
}

Verdict judgeCashIn(const Counters& before, const Counters& after, const ByteBuffer& command) {
    return cashMoved(before.cashIn, after.cashIn, command);
}

Verdict judgeCashOut(const Counters& before, const Counters& after, const ByteBuffer& command) {
    return cashMoved(before.cashOut, after.cashOut, command);
}

Verdict judgeOpenShift(const Counters& before, const Counters& after, const ByteBuffer&) {
    if (!after.shiftOpen) return Verdict::Unknown;
    if (!*after.shiftOpen) return Verdict::NotPerformed;
    return before.shiftOpen && !*before.shiftOpen ? Verdict::Performed : Verdict::Unknown;
}

// A report is a document: it takes the next document number.
Verdict judgeReport(const Counters& before, const Counters& after, const ByteBuffer&) {
    if (!before.documentNumber || !after.documentNumber) return Verdict::Unknown;
    return *after.documentNumber != *before.documentNumber ? Verdict::Performed : Verdict::NotPerformed;
}

// --- the exchange ------------------------------------------------------------------------------

namespace {

constexpr struct {
    unsigned read;
    int reg;
} kReads[] = {
    {kReadCheque, kRegisterChequeState}, {kReadTotal, kRegisterChequeTotal}, {kReadShift, kRegisterShiftState},
    {kReadCashIn, kRegisterCashIn},      {kReadCashOut, kRegisterCashOut},
};

} // namespace

ByteBuffer TavroDrv::command(const ByteBuffer& cmd, int timeout, bool check) {
    const CommandRow& row = commandRow(cmd.empty() ? 0 : cmd[0]);
    const AfterLoss afterLoss = checkOnly(row, cmd) ? AfterLoss::Fails : row.afterLoss;
    if (afterLoss != AfterLoss::Settled) return exchange(row, cmd, timeout, check, afterLoss);
    const Counters before = counters_;
    try {
        return exchange(row, cmd, timeout, check, afterLoss);
    } catch (const ExchangeError& e) {
        if (!mayHaveBeenTaken(e.end())) throw;
        ByteBuffer answer;
        if (settle(row, before, cmd, answer) == Verdict::Performed) return answer;
        throw;
    }
}

ByteBuffer TavroDrv::rawCommand(const ByteBuffer& cmd) {
    return exchange(commandRow(cmd.empty() ? 0 : cmd[0]), cmd, kDefaultTimeout, false, AfterLoss::Fails);
}

ByteBuffer TavroDrv::exchange(const CommandRow& row, const ByteBuffer& cmd, int timeout, bool check,
                              AfterLoss afterLoss) {
    // Opened only to read: nothing that could change the register goes out, a check-only command
    // included.
    if (readOnly_ && (row.afterLoss != AfterLoss::SentAgain || checkOnly(row, cmd)))
        raiseError(kErrorNotInThisMode, 0,
                   L"Не поддерживается в данном режиме устройства: команда " + Str::toHex(cmd.data(), cmd.empty() ? 0 : 1) +
                       L" не только читает, а библиотека открыта только для чтения (NORVEX_READ_ONLY)");
    // A fiscal command the register took (or may have taken) makes the call's later line failures
    // lost answers: something was done, whatever became of the rest.
    const bool fiscal = !checkOnly(row, cmd) && row.changes != kNothing;
    for (int resent = 0;; ++resent) {
        try {
            ByteBuffer answer = transact(cmd, check, timeout);
            counters_.observe(row, cmd, answer);
            fiscalTaken_ = fiscalTaken_ || fiscal;
            return answer;
        } catch (const ExchangeError& e) {
            // A block never taken reached nothing (and a refusal, a plain Exception, changed
            // nothing); once the register may have taken it the command may have done what it
            // does, and a pure read is asked again.
            if (!mayHaveBeenTaken(e.end())) throw;
            fiscalTaken_ = fiscalTaken_ || fiscal;
            if (!checkOnly(row, cmd)) counters_.forget(row.changes);
            if (afterLoss != AfterLoss::SentAgain || resent == kResends) throw;
            Logger::instance().write(3, L"command %ls (%ls): answer lost, a read: sent again",
                                     Str::toHex(cmd.data(), 1).c_str(), row.operation);
        }
    }
}

void TavroDrv::fiscalReport(const ByteBuffer& cmd, int timeout, const std::function<void()>& wait) {
    const CommandRow& row = commandRow(cmd.empty() ? 0 : cmd[0]);
    const Counters before = counters_;
    try {
        command(cmd, timeout);
    } catch (const ExchangeError& e) {
        if (row.afterLoss != AfterLoss::SettledAfterReport || !mayHaveBeenTaken(e.end())) throw;
        const std::exception_ptr lost = std::current_exception();
        // A register that took the report prints it whatever became of its answer.
        std::exception_ptr waitFailure;
        try {
            wait();
        } catch (...) {
            waitFailure = std::current_exception();
        }
        ByteBuffer answer;
        if (settle(row, before, cmd, answer) != Verdict::Performed) std::rethrow_exception(lost);
        if (waitFailure) std::rethrow_exception(waitFailure);
        return;
    }
    wait();
}

Verdict TavroDrv::settle(const CommandRow& rule, const Counters& before, const ByteBuffer& cmd, ByteBuffer& answer) {
    Logger& log = Logger::instance();
    const std::wstring code = Str::toHex(cmd.data(), 1);
    Verdict verdict = Verdict::Unknown;
    bool asked = true;
    try {
        for (const auto& read : kReads)
            if (rule.reads & read.read) getReg(read.reg, 0, 0);
    } catch (const Exception&) {
        asked = false;
    }
    if (asked) verdict = rule.judge(before, counters_, cmd);
    switch (verdict) {
    case Verdict::Performed:
        answer = settledAnswer(cmd, counters_);
        log.write(3, L"command %ls (%ls): answer lost, the register's counters show it performed", code.c_str(),
                  rule.operation);
        break;
    case Verdict::NotPerformed:
        log.write(3, L"command %ls (%ls): answer lost, the register's counters show it not performed", code.c_str(),
                  rule.operation);
        break;
    case Verdict::Unknown:
        log.write(2, L"command %ls (%ls): answer lost, outcome unknown (%ls)", code.c_str(), rule.operation,
                  asked ? L"the register's counters do not tell" : L"the register did not answer the check");
        break;
    }
    return verdict;
}

} // namespace Orn::Fptr::Tavro20
