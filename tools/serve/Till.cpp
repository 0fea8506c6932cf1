#include "tools/serve/Till.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "norvex.h"
#include "tools/serve/Body.h"
#include "tools/serve/Settle.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;

constexpr size_t kBufferSize = NORVEX_BUFFER_SIZE;   // the longest text an export writes, and its zero
// Results that leave the register's side open: its answer lost, or the block never taken.
constexpr int32_t kNoAnswer = NORVEX_ERR_NO_ANSWER;
constexpr int32_t kNotTaken = NORVEX_ERR_SEND_TIMEOUT;
// The catalogue's errors for a cancel with no receipt open (nothing is left to annul), and for an
// open while one is open.
constexpr int32_t kReceiptClosedError = -3801;
constexpr int32_t kReceiptOpenError = -3802;

// Either may come after the register took a command of the same call: what it did is for its
// numbers to tell.
bool lineFailed(int32_t code) { return code == kNoAnswer || code == kNotTaken; }

// A register's date (DDMMYY) and time (HHMM) as this computer's calendar time, -1 when they do
// not read. Two-digit years 00 to 89 are 2000 to 2089, 90 to 99 the 1990s.
std::time_t registerTime(const std::string& date, const std::string& time, int addDays) {
    if (date.size() != 6 || time.size() != 4 || date == "000000") return -1;
    auto two = [](const std::string& s, size_t at) { return std::atoi(s.substr(at, 2).c_str()); };
    std::tm tm{};
    tm.tm_mday = two(date, 0) + addDays;
    tm.tm_mon = two(date, 2) - 1;
    tm.tm_year = two(date, 4) + (two(date, 4) < 90 ? 100 : 0);
    tm.tm_hour = two(time, 0);
    tm.tm_min = two(time, 2);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

Failure unreachable(const std::string& step, const std::string& message, std::optional<bool> printed) {
    Failure f;
    f.code = printed ? "register_unreachable" : "outcome_unknown";
    f.step = step;
    f.message = message;
    f.printed = printed;
    return f;
}

// An outcome that printed nothing, or nothing known yet.
Outcome unprinted(Result result, Failure f) {
    Outcome o;
    o.result = result;
    o.failure = std::move(f);
    return o;
}

Outcome pending(Failure f) { return unprinted(Result::Pending, std::move(f)); }
Outcome failedWith(Failure f) { return unprinted(Result::Failed, std::move(f)); }
Outcome untold(Failure f) { return unprinted(Result::Unknown, std::move(f)); }

// The answer of a printed receipt, whether its close was answered or its outcome settled later:
// what was due (total and change, as stored before the close), its number, the document number
// where the register tells it, and when the service learnt it was printed.
Outcome printedReceipt(const json& due, long long receiptNumber, long long document, bool settled) {
    Outcome o;
    o.answer = due.is_object() ? due : json::object();
    o.answer["receiptNumber"] = receiptNumber;
    // The document number is the register's to tell; a receipt printed is printed all the same.
    // "documentNumber" is its earlier name, answered too for the tills that read it.
    if (document >= 0) o.answer["document"] = o.answer["documentNumber"] = o.document = document;
    o.answer["printedAt"] = isoTime(std::time(nullptr));
    if (settled) o.answer["settled"] = true;
    return o;
}

// The answer of a printed cash move or report, answered or settled later.
Outcome printedDocument(long long document, bool settled) {
    Outcome o;
    o.document = document;
    o.answer = {{"document", document}, {"documentNumber", document}, {"printedAt", isoTime(std::time(nullptr))}};
    if (settled) o.answer["settled"] = true;
    return o;
}

} // namespace

long long hex16(const std::string& text) {
    if (text.size() != 4) return -1;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 16);
    if (*end) return -1;
    return ((v >> 8) & 0xFF) | ((v & 0xFF) << 8);
}

long long minorOf(const std::string& text) {
    int64_t units = 0;
    if (readDecimal(text, kMoneyDecimals, kMaxUnits, false, units) == Decimal::Exact) return units;
    return std::llround(std::strtod(text.c_str(), nullptr) * 100);
}

#define NX(name) lib_.fn<decltype(::name)>(#name)

std::string Till::field(int n) {
    std::vector<char> buffer(kBufferSize, 0);
    NX(GetFldStr)(static_cast<uint8_t>(n), buffer.data());
    return Orn::Host::fromCp1251(buffer.data());
}

int32_t Till::noted(int32_t code) {
    lineLost_ = lineFailed(code);
    return code;
}

Numbers Till::numbers() {
    Numbers n;
    if (noted(NX(GetNumbers)()) != 0) return n;
    n.receipt = hex16(field(NORVEX_FIELD_NUMBERS_RECEIPT));
    n.document = hex16(field(NORVEX_FIELD_NUMBERS_DOCUMENT));
    if (n.known()) lastDocument_ = n.document;
    return n;
}

RegisterError Till::lastError(int32_t code) {
    std::vector<char> text(kBufferSize, 0);
    NX(GetErrorMessage)(text.data());
    RegisterError r;
    r.result = code;
    r.text = Orn::Host::fromCp1251(text.data());
    r.byte = registerErrorNumber(r.text);
    return r;
}

bool Till::annul() {
    const int32_t code = noted(NX(CancelReceipt)());
    return code == 0 || (!lineFailed(code) && lastError(code).text == registerErrorText(kReceiptClosedError));
}

Outcome Till::annulled(const std::string& step, const std::string& why) {
    if (!annul())
        return pending(unreachable(step, why + "; the receipt left open is annulled once the register answers", false));
    return failedWith(unreachable(step, why + "; the receipt was annulled", false));
}

Outcome Till::refused(int32_t code, const std::string& step, bool annulFirst) {
    const RegisterError reg = lastError(code);   // before the cancel replaces it
    if (annulFirst && !annul())
        return pending(unreachable(step, "the register stopped answering: nothing was printed; the receipt left open "
                                         "is annulled once it answers",
                                   false));
    Failure f;
    f.step = step;
    if (lineFailed(code)) {
        f = unreachable(step,
                        std::string(code == kNotTaken ? "the register does not answer" : "the register's answer was lost") +
                            (annulFirst ? ": nothing was printed; the receipt was annulled" : ": nothing was printed"),
                        false);
    } else {
        f.code = kindOf(code, reg.text);
        f.reg = reg;
    }
    return failedWith(f);
}

Outcome Till::run(const Request& r, const Entry& e) { return r.kind == Kind::Receipt ? receipt(r, e) : simple(r, e); }

int32_t Till::openReceipt(int type) {
    int32_t code = noted(NX(StartReceipt)(static_cast<uint8_t>(type), 0, 0, 0, 0));
    if (code != 0 && !lineFailed(code) && lastError(code).text == registerErrorText(kReceiptOpenError)) {
        // Left open by a failure the service did not see end (the register's keyboard, a
        // version before this one): annulling it prints nothing fiscal.
        if (annul()) code = noted(NX(StartReceipt)(static_cast<uint8_t>(type), 0, 0, 0, 0));
    }
    return code;
}

Outcome Till::receipt(const Request& r, const Entry& e) {
    if (drafts_)
        if (int32_t code = noted(identify())) return refused(code, "open", false);
    // Once the line failed, the open may have been taken: the receipt is annulled.
    if (int32_t code = openReceipt(r.receiptType)) return refused(code, "open", lineFailed(code));
    // The receipt's own number, which its close takes.
    const long long number = hex16(field(NORVEX_FIELD_START_RECEIPT_NUMBER));
    long long total = 0;
    std::vector<long long> totals;   // after each line: what each line came to
    for (size_t i = 0; i < r.items.size(); ++i) {
        const Item& item = r.items[i];
        const std::string price = amountText(item.price), quantity = std::to_string(item.quantity);
        if (int32_t code = noted(NX(ItemReceiptExx)(item.nameCp1251.c_str(), 0, 0, 0, "", price.c_str(), quantity.c_str(), 0)))
            return refused(code, "items[" + std::to_string(i) + "]", true);
        total = minorOf(field(NORVEX_FIELD_ITEM_RECEIPT_TOTAL));
        totals.push_back(total);
    }
    if (!r.commentCp1251.empty())
        if (int32_t code = noted(NX(CommentReceipt)(r.commentCp1251.c_str()))) return refused(code, "comment", true);
    long long paid = 0;
    for (const Payment& p : r.payments) paid += p.amount;
    // The close would pay what is still due in cash: a receipt paid short is not closed.
    if (paid < total) {
        if (!annul()) return pending(unreachable("payments", "the register stopped answering", false));
        Failure f;
        f.code = "invalid_field";
        f.field = "payments";
        f.message = "payments: they come to " + amountText(paid) + ", less than the total " + amountText(total) +
                    ": the receipt was annulled";
        return failedWith(f);
    }
    long long change = 0;
    for (size_t i = 0; i < r.payments.size(); ++i) {
        const std::string amount = amountText(r.payments[i].amount);
        if (int32_t code = noted(NX(TenderReceiptEx)(static_cast<uint8_t>(r.payments[i].type), amount.c_str(), 0, "")))
            return refused(code, "payments[" + std::to_string(i) + "]", true);
        change = minorOf(field(NORVEX_FIELD_TENDER_RECEIPT_CHANGE));
    }
    const json due = {{"total", amountText(total)}, {"change", amountText(change)}};
    if (drafts_) draftReceipt(r, e, number, totals, change);
    ledger_.closing(e.id, number, due.dump(), isoTime(std::time(nullptr)));
    const int32_t closed = noted(NX(CloseReceipt)());
    if (lineFailed(closed)) return settle(ledger_.find(e.id).value(), false);   // printed or not, the numbers tell
    if (closed != 0) return refused(closed, "close", true);
    // The close took the document number after the one before the receipt, which stands in
    // when the register cannot tell it now.
    const Numbers n = numbers();
    const long long document = n.known() ? n.document : e.documentBefore >= 0 ? (e.documentBefore + 1) % kNumberSpan : -1;
    lastDocument_ = document;
    return printedReceipt(due, number, document, false);
}

Outcome Till::simple(const Request& r, const Entry& e) {
    if (drafts_)
        if (int32_t code = noted(draftDocument(r, e))) return refused(code, kindName(r.kind), false);
    int32_t code = 0;
    const std::string amount = amountText(r.amount);
    switch (r.kind) {
    case Kind::CashIn: code = NX(ToCashEx)(amount.c_str(), ""); break;
    case Kind::CashOut: code = NX(FromCashEx)(amount.c_str(), ""); break;
    case Kind::XReport: code = NX(XReport)(); break;
    case Kind::ZReport: code = NX(ShiftClose)(); break;
    case Kind::Receipt: break;
    }
    if (r.kind == Kind::ZReport) forgetShift();   // read again for the next document
    if (lineFailed(noted(code))) return settle(e, true);   // done or not, the numbers tell
    if (code != 0) return refused(code, kindName(r.kind), false);
    lastDocument_ = (e.documentBefore + 1) % kNumberSpan;
    return printedDocument(lastDocument_, false);
}

Outcome Till::settle(const Entry& e, bool reportMayBePrinting) {
    lastDocument_ = -1;   // read again by the settlement, where it can be
    Outcome o = tell(e, reportMayBePrinting);
    o.settled = o.result != Result::Pending;
    return o;
}

Outcome Till::tell(const Entry& e, bool reportMayBePrinting) {
    const bool receipt = e.kind == kindName(Kind::Receipt);
    // A receipt whose close never went out was not printed; only its annulment is left to do.
    if (receipt && e.state == kStarted) return annulled("settle", "not printed: its close never went out");
    const Numbers now = numbers();
    if (!now.known())
        return pending(unreachable(receipt ? "close" : e.kind,
                                   "the register does not answer: the outcome is not known yet; repeat the request "
                                   "with the same id to learn it",
                                   std::nullopt));
    if (receipt) return settleReceipt(e, now);
    if (e.documentBefore < 0)
        return untold(unreachable(e.kind, "the ledger holds no document number to tell the outcome by", std::nullopt));
    Evidence ev{false, e.documentBefore, now.document, false};
    ev.takenByLater = ledger_.takenAfter(e.run, false, numberInQuestion(ev));
    if (performed(ev)) return printedDocument(numberInQuestion(ev), true);
    const bool report = e.kind == kindName(Kind::XReport) || e.kind == kindName(Kind::ZReport);
    if (report && reportMayBePrinting)
        return pending(unreachable(e.kind, "the report may still be printing: its outcome is not known yet", std::nullopt));
    return failedWith(unreachable(e.kind, "not done: the register's document number did not move", false));
}

Outcome Till::settleReceipt(const Entry& e, const Numbers& now) {
    if (e.receipt < 0)
        return untold(unreachable("close", "the ledger holds no receipt number to tell the outcome by", std::nullopt));
    Evidence ev{true, e.receipt, now.receipt, false};
    ev.takenByLater = ledger_.takenAfter(e.run, true, e.receipt);
    if (!performed(ev)) {
        ledger_.reopened(e.id, isoTime(std::time(nullptr)));
        return annulled("close", "not printed: the register's receipt number did not move");
    }
    const json due = json::parse(e.pending.empty() ? "{}" : e.pending, nullptr, false);
    // The receipt's close took the document number after the one before it; the register's last
    // document is also its own while no receipt has printed after it.
    const long long document = e.documentBefore >= 0 ? (e.documentBefore + 1) % kNumberSpan
                               : now.receipt == e.receipt ? now.document
                                                          : -1;
    return printedReceipt(due, e.receipt, document, true);
}

Reading Till::read(const Reading* known) {
    Reading r;
    const int32_t code = noted(NX(GetStatus)());
    if (code != 0) {
        r.failure = refused(code, "status", false).failure;
        r.answered = !lineFailed(code);
        return r;
    }
    r.answered = true;
    r.shiftOpen = (NX(GetFldWord)(NORVEX_FIELD_STATUS_STATE) & NORVEX_STATE_SHIFT_OPEN) != 0;
    r.paperOut = (NX(GetStatusNum)(NORVEX_STATUS_PAPER_BYTE) & NORVEX_STATUS_PAPER_OUT) != 0;
    if (!known) r.numbers = numbers();
    if (noted(NX(GetDate)()) == 0) r.clock = registerTime(field(NORVEX_FIELD_CLOCK_DATE), field(NORVEX_FIELD_CLOCK_TIME), 0);
    // GetResource gives the day before the shift was opened, and the time it was opened.
    if (known && known->shiftOpen && r.shiftOpen) r.opened = known->opened;
    else if (r.shiftOpen && noted(NX(GetResource)()) == 0)
        r.opened = registerTime(field(NORVEX_FIELD_RESOURCES_SHIFT_DATE), field(NORVEX_FIELD_RESOURCES_SHIFT_TIME), 1);
    if (known && !known->serialNumber.empty()) r.serialNumber = known->serialNumber;
    else noted(readSerialNumber(r.serialNumber));
    return r;
}

Answer Till::status(const Reading& r) {
    if (!r.answered || !r.failure.code.empty()) return failed(r.failure);
    json s;
    s["paper"] = r.paperOut ? "out" : "loaded";
    s["lastReceipt"] = r.numbers.receipt;
    s["lastDocument"] = r.numbers.document;
    if (r.clock >= 0) s["clock"] = isoTime(r.clock);
    json shift{{"open", r.shiftOpen}};
    if (r.shiftOpen && r.opened >= 0) {
        shift["openedAt"] = isoTime(r.opened);
        shift["expiresAt"] = isoTime(r.opened + Reading::kShiftSpan);
        shift["expired"] = r.clock >= r.opened + Reading::kShiftSpan;
    }
    s["shift"] = shift;
    if (!r.serialNumber.empty()) s["serialNumber"] = r.serialNumber;
    return succeeded(s);
}

#undef NX

} // namespace Orn::Tools::Serve
