// Receipt commands: open, register lines, discounts, payments, close and cancel; cash moves,
// the drawer total, taxes, shift opening and the last-document copy.
#include "core/Error.h"
#include "core/ErrorCatalogue.h"
#include "core/Logger.h"
#include "core/Money.h"
#include "core/StringUtils.h"
#include "fptr/PaymentTypes.h"
#include "fptr/tavro20/Layouts.h"
#include "fptr/tavro20/TavroDrv.h"

namespace Orn::Fptr::Tavro20 {

namespace Str = Orn::Utils::String;

namespace {

constexpr int kShiftTextCapacity = 126;

// One registration command; a negative department leaves the department byte out. A receipt
// type without a registration command (the register's state 7) is refused before anything is
// sent, so the check pass stops the registration before its name is printed.
void executeRegCommand(TavroDrv& drv, int type, int flags, int64_t price, int64_t quantity, int department) {
    uint8_t code;
    switch (type) {
    case kChequeNone: code = kCmdRegisterOutside; break;
    case kChequeSale: case kChequePurchase: code = kCmdSale; break;
    case kChequeReturn: case kChequePurchaseReturn: code = kCmdReturn; break;
    case kChequeAnnul: case kChequePurchaseAnnul: code = kCmdAnnul; break;
    default: raiseError(kErrorInvalidValue, kBadCheckType); return;
    }
    const bool sale = type == kChequeNone || type == kChequeSale || type == kChequePurchase;
    drv.command(lineCommand(code, flags, price, quantity, sale ? department : -1));
}

} // namespace

int TavroDrv::openCheque(int flags, int type, ParameterSet& /*params*/) {
    logDriverEntry(L"openCheque");
    command(openChequeCommand(flags, type), kChequeTimeout);
    return 0;
}

int TavroDrv::registration(int type, int64_t price, double quantity, ParameterSet& params) {
    const int department = params[kParamDepartment].toInt();
    const int64_t thousandths = Money::toRegisterUnits(quantity, kQuantityDecimals,
                                                       Money::bcdFieldLimit(kAmountBcdBytes),
                                                       kBadQuantity);
    const int flags = params[kParamRegistrationFlags].toInt();

    // The register checks the line first, so a refused line prints no name.
    executeRegCommand(*this, type, (flags & 2) | 1, price, thousandths, department);
    printWrapped(params[kParamName].toText(), kBadName,
                 [this](const std::wstring& line) { printText(line); }, params);
    executeRegCommand(*this, type, flags & 3, price, thousandths, department);
    return 0;
}

int TavroDrv::discount(int flags, int kind, int sign, int64_t value, ParameterSet& /*params*/) {
    logDriverEntry(L"discount");
    // Kind 0 is an amount (kind byte 1, five BCD bytes), kind 1 a percentage (kind byte 0, three).
    if (kind != 0 && kind != 1) return -1;
    command(discountCommand(flags, kind == 0, sign, value));
    return 0;
}

int TavroDrv::resetLastDiscount(ParameterSet& /*params*/) {
    logDriverEntry(L"resetLastDiscount");
    singleByteCommand(kCmdResetLastDiscount);
    return 0;
}

int TavroDrv::payment(int flags, int type, int64_t sum, int64_t& remainder, int64_t& change,
                      ParameterSet& /*params*/) {
    logDriverEntry(L"payment");
    const ByteBuffer answer = command(paymentCommand(kCmdPayment, flags, registerPaymentType(type), sum));
    const PaymentAnswer paid(answer);
    remainder = paid.remainder();
    change = paid.change();
    return 0;
}

int TavroDrv::closeCheque(int flags, int type, ParameterSet& /*params*/) {
    logDriverEntry(L"closeCheque");
    command(paymentCommand(kCmdCloseCheque, flags, registerPaymentType(type), 0), kChequeTimeout);
    return 0;
}

int TavroDrv::cancelCheque(ParameterSet& /*params*/) {
    logDriverEntry(L"cancelCheque");
    command(ByteBuffer{kCmdCancelCheque});
    return 0;
}

int TavroDrv::moveCash(int direction, int flags, int64_t sum, ParameterSet& /*params*/) {
    logDriverEntry(L"moveCash");
    const bool cashIn = direction == 0;
    // Reading the matching counter first lets the register refuse before any cash is moved.
    getReg(cashIn ? kRegisterCashIn : kRegisterCashOut, 0, 0);
    command(cashCommand(cashIn ? kCmdCashIn : kCmdCashOut, flags, sum));
    return 0;
}

int TavroDrv::summ(int64_t& amount, ParameterSet& /*params*/) {
    logDriverEntry(L"summ");
    ByteBuffer answer = command(ByteBuffer{kCmdSumm});
    if (answer.size() != 8) raiseError(kErrorBadAnswer);
    amount = Str::fromBcdBytes(answer.data() + 1, 7);
    return 0;
}

int TavroDrv::summTax(int64_t sum, int area, int taxNumber, ParameterSet& params) {
    logDriverEntry(L"summTax");
    ByteBuffer cmd{kCmdSummTax, static_cast<uint8_t>(params[kParamRegistrationFlags].toInt() & 1),
                   static_cast<uint8_t>(area), static_cast<uint8_t>(taxNumber)};
    cmd.append(Str::toBcdBytes(sum, kAmountBcdBytes));
    command(cmd);
    return 0;
}

int TavroDrv::openSession(int flags, const std::wstring& text, ParameterSet& /*params*/) {
    logDriverEntry(L"openSession");
    // The text is cut at its field's capacity, and further where the framed block would
    // exceed the link's limit (escaped bytes and the password count there).
    ByteBuffer cmd;
    for (int capacity = kShiftTextCapacity; capacity > 0; --capacity) {
        cmd = ByteBuffer{kCmdOpenShift, static_cast<uint8_t>(flags)};
        cmd.append(encodeText(text, capacity));
        if (fitsOneBlock(cmd)) break;
    }
    command(cmd);
    return 0;
}

int TavroDrv::beginDocument(ParameterSet& /*params*/) {
    logDriverEntry(L"beginDocument");
    command(ByteBuffer{kCmdBeginDocument, 0x00, 0x04});
    return 0;
}

int TavroDrv::printLastCopy(ParameterSet& /*params*/) {
    logDriverEntry(L"printLastCopy");
    singleByteCommand(kCmdPrintLastCopy);
    return 0;
}

} // namespace Orn::Fptr::Tavro20
