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

void TavroDrv::openCheque(int type, bool checkOnly) {
    logDriverEntry(L"openCheque");
    command(openChequeCommand(flagsByte(checkOnly), type), kChequeTimeout);
}

void TavroDrv::registration(const Line& line, const TextLayout& layout) {
    const int64_t thousandths = Money::toRegisterUnits(line.quantity, kQuantityDecimals,
                                                       Money::bcdFieldLimit(kAmountBcdBytes), kBadQuantity);
    // The register checks the line first, so a refused line prints no name.
    executeRegCommand(*this, line.chequeType, (line.flags & 2) | kCheckOnly, line.price, thousandths,
                      line.department);
    printWrapped(line.name, kBadName, layout);
    executeRegCommand(*this, line.chequeType, line.flags & 3, line.price, thousandths, line.department);
}

bool TavroDrv::discount(int kind, int sign, int64_t value, bool checkOnly) {
    logDriverEntry(L"discount");
    // Kind 0 is an amount (kind byte 1, five BCD bytes), kind 1 a percentage (kind byte 0, three).
    if (kind != 0 && kind != 1) return false;
    command(discountCommand(flagsByte(checkOnly), kind == 0, sign, value));
    return true;
}

void TavroDrv::resetLastDiscount() {
    logDriverEntry(L"resetLastDiscount");
    singleByteCommand(kCmdResetLastDiscount);
}

PaymentResult TavroDrv::payment(int type, int64_t sum, bool checkOnly) {
    logDriverEntry(L"payment");
    const ByteBuffer answer =
        command(paymentCommand(kCmdPayment, flagsByte(checkOnly), registerPaymentType(type), sum));
    const PaymentAnswer paid(answer);
    return PaymentResult{paid.remainder(), paid.change()};
}

void TavroDrv::closeCheque(int type, bool checkOnly) {
    logDriverEntry(L"closeCheque");
    command(paymentCommand(kCmdCloseCheque, flagsByte(checkOnly), registerPaymentType(type), 0), kChequeTimeout);
}

void TavroDrv::cancelCheque() {
    logDriverEntry(L"cancelCheque");
    command(ByteBuffer{kCmdCancelCheque});
}

void TavroDrv::moveCash(int direction, int64_t sum, bool checkOnly) {
    logDriverEntry(L"moveCash");
    const bool cashIn = direction == 0;
    // Reading the matching counter first lets the register refuse before any cash is moved.
    getReg(cashIn ? kRegisterCashIn : kRegisterCashOut, 0, 0);
    command(cashCommand(cashIn ? kCmdCashIn : kCmdCashOut, flagsByte(checkOnly), sum));
}

int64_t TavroDrv::summ() {
    logDriverEntry(L"summ");
    const ByteBuffer answer = command(ByteBuffer{kCmdSumm});
    const SummAnswer drawer(answer);
    if (!drawer.whole()) raiseError(kErrorBadAnswer);
    return drawer.amount();
}

void TavroDrv::summTax(int64_t sum, int area, int taxNumber, bool checkOnly) {
    logDriverEntry(L"summTax");
    ByteBuffer cmd{kCmdSummTax, static_cast<uint8_t>(flagsByte(checkOnly)), static_cast<uint8_t>(area),
                   static_cast<uint8_t>(taxNumber)};
    cmd.append(Str::toBcdBytes(sum, kAmountBcdBytes));
    command(cmd);
}

void TavroDrv::openSession(const std::wstring& text, bool checkOnly) {
    logDriverEntry(L"openSession");
    // The text is cut at its field's capacity, and further where the framed block would
    // exceed the link's limit (escaped bytes and the password count there).
    ByteBuffer cmd;
    for (int capacity = kShiftTextCapacity; capacity > 0; --capacity) {
        cmd = ByteBuffer{kCmdOpenShift, static_cast<uint8_t>(flagsByte(checkOnly))};
        cmd.append(encodeText(text, capacity));
        if (fitsOneBlock(cmd)) break;
    }
    command(cmd);
}

void TavroDrv::beginDocument() {
    logDriverEntry(L"beginDocument");
    command(ByteBuffer{kCmdBeginDocument, 0x00, 0x04});
}

void TavroDrv::printLastCopy() {
    logDriverEntry(L"printLastCopy");
    singleByteCommand(kCmdPrintLastCopy);
}

} // namespace Orn::Fptr::Tavro20
