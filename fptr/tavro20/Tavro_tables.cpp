// Settings tables by table, row and field; registers by number; date, time, factory number
// and fiscalization.
#include "fptr/tavro20/TavroDrv.h"

#include <initializer_list>

#include "core/Error.h"
#include "core/Logger.h"
#include "core/StringUtils.h"
#include "fptr/tavro20/Layouts.h"

namespace Orn::Fptr::Tavro20 {

namespace {

// The field bytes of a table read: everything after 0x55 and the error code.
size_t fieldLength(const ByteBuffer& answer) { return answer.size() > 2 ? answer.size() - 2 : 0; }

// One BCD byte of a date or time part; only its low byte is sent (2024 sends 0x24).
uint8_t bcdLowByte(int v) { return static_cast<uint8_t>(Utils::String::toBcd(v) & 0xFF); }

bool isOneOf(int reg, std::initializer_list<int> regs) {
    for (int r : regs)
        if (r == reg) return true;
    return false;
}

// A register read whole (0x91 with no further numbers) and decoded by its layout: what `read`
// takes from it, given args.
template <typename Layout, typename R, typename... Params, typename... Args>
R readRegister(TavroDrv& drv, int reg, R (Layout::*read)(Params...) const, Args... args) {
    logDriverEntry(L"getRegister");
    const ByteBuffer a = drv.getReg(reg, 0, 0);
    return (Layout(a).*read)(args...);
}

} // namespace

std::wstring TavroDrv::tableField(int table, int row, int fieldNumber, int fieldType) {
    logDriverEntry(L"tableField");
    ByteBuffer answer = readField(table, row, fieldNumber);
    size_t n = fieldLength(answer);
    std::wstring out;
    switch (fieldType) {
    case 0:
        out = std::to_wstring(bcdAt(answer, 2, n));
        break;
    case 1:
        // Through the bounds-safe reader: an answer without field bytes has no byte 2 to point at.
        out = decodeText(field(answer, 2, n).data(), n);
        break;
    case 2:
        out.clear();
        for (size_t i = 0; i < n; ++i) out += static_cast<wchar_t>(answer[2 + i]);
        break;
    default:
        raiseError(kErrorInvalidValue, kBadFieldType);
    }
    return out;
}

void TavroDrv::setTableField(int table, int row, int fieldNumber, int fieldType, const std::wstring& text) {
    logDriverEntry(L"setTableField");
    // The register tells the field's length only in the answer to a read.
    size_t n = fieldLength(readField(table, row, fieldNumber));
    ByteBuffer bytes;
    switch (fieldType) {
    case 0: {
        int64_t v = Value(text).toInt64();
        if (v < 0) raiseError(kErrorInvalidValue, kBadValue);   // BCD has no sign
        bytes = Utils::String::toBcdBytes(v, static_cast<int>(n));
        break;
    }
    case 1:
        bytes = encodeText(text, static_cast<int>(n));
        bytes.resize(n);
        break;
    case 2:
        // A short text would leave the rest of the field undefined: refuse it.
        if (text.size() < n) raiseError(kErrorInvalidValue, kBadValue);
        for (size_t i = 0; i < n; ++i) bytes.append(static_cast<uint8_t>(text[i] & 0xFF));
        break;
    default:
        raiseError(kErrorInvalidValue, kBadFieldType);
    }
    writeField(table, row, fieldNumber, bytes);
}

Amount TavroDrv::amountRegister(int reg, int first, int second) {
    logDriverEntry(L"getRegister");
    const bool shift = reg >= kRegisterRegistrations && reg <= kRegisterCashOut;
    const bool signedAmount = reg == kRegisterRevenue;
    if (!shift && !signedAmount &&
        !isOneOf(reg, {kRegisterDrawerCash, kRegisterGrandTotal, kRegisterSales, kRegisterReturns, kRegisterPurchases}))
        raiseError(kErrorInvalidValue, kBadValue);
    const ByteBuffer a = getReg(reg, first, second);
    if (shift) return ShiftAmountRegister(a).amount(kAmountDecimals);
    if (signedAmount) return SignedAmountRegister(a).amount();
    return LongAmountRegister(a).amount();
}

int64_t TavroDrv::countRegister(int reg) {
    logDriverEntry(L"getRegister");
    if (!isOneOf(reg, {kRegisterReceipts, kRegisterAnnulled, kRegisterCashInCount, kRegisterCashOutCount,
                       kRegisterResource15, kRegisterResource16, kRegisterReceiptCount, kRegisterResource26}))
        raiseError(kErrorInvalidValue, kBadValue);
    const ByteBuffer a = getReg(reg, 0, 0);
    return CountRegister(a).count(reg);
}

Clock TavroDrv::clockRegister() {
    return readRegister(*this, kRegisterClock, &ClockRegister::clock);
}

ShiftState TavroDrv::shiftState() {
    return readRegister(*this, kRegisterShiftState, &ShiftStateRegister::value);
}

ChequeState TavroDrv::chequeState() {
    return readRegister(*this, kRegisterChequeState, &ChequeStateRegister::value);
}

ChequeTotals TavroDrv::chequeTotals() {
    return readRegister(*this, kRegisterChequeTotal, &ChequeTotalRegister::value, kAmountDecimals);
}

int64_t TavroDrv::lastShift() {
    return readRegister(*this, kRegisterLastShift, &LastShiftRegister::shift);
}

std::wstring TavroDrv::serialNumber() {
    return readRegister(*this, kRegisterSerialNumber, &SerialNumberRegister::digits);
}

ModelVersion TavroDrv::modelVersion() {
    return readRegister(*this, kRegisterModel, &ModelRegister::value);
}

PrintSettings TavroDrv::printSettings() {
    return readRegister(*this, kRegisterPrintSettings, &PrintSettingsRegister::value);
}

FiscalizationRecord TavroDrv::fiscalizationRecord() {
    return readRegister(*this, kRegisterFiscalization, &FiscalizationRegister::value);
}

EklzRecord TavroDrv::eklzRecord() {
    return readRegister(*this, kRegisterEklz, &EklzRegister::value);
}

void TavroDrv::setDate(int day, int month, int year) {
    logDriverEntry(L"setDate");
    if (day < 0) raiseError(kErrorInvalidValue, kBadDay);
    if (month < 0) raiseError(kErrorInvalidValue, kBadMonth);
    if (year < 0) raiseError(kErrorInvalidValue, kBadYear);
    command(ByteBuffer{kCmdSetDate, bcdLowByte(day), bcdLowByte(month), bcdLowByte(year)});
}

void TavroDrv::setTime(int hour, int minute, int second) {
    logDriverEntry(L"setTime");
    if (hour < 0) raiseError(kErrorInvalidValue, kBadHour);
    if (minute < 0) raiseError(kErrorInvalidValue, kBadMinute);
    if (second < 0) raiseError(kErrorInvalidValue, kBadSecond);
    command(ByteBuffer{kCmdSetTime, bcdLowByte(hour), bcdLowByte(minute), bcdLowByte(second)});
}

void TavroDrv::setSerialNumber(const std::wstring& digits) {
    logDriverEntry(L"setSerialNumber");
    // The factory number is written once into fiscal memory: refuse what does not fit rather
    // than write a mangled one.
    if (digits.size() > 8) raiseError(kErrorInvalidValue, kBadSerialNumber);
    uint8_t nibbles[8] = {0};
    for (size_t i = 0; i < digits.size(); ++i) {
        size_t digitsRead = 0;
        uint32_t d = Utils::String::parseHex(digits.substr(i, 1), 1, &digitsRead);
        if (digitsRead != 1) raiseError(kErrorInvalidValue, kBadSerialNumber);
        nibbles[8 - digits.size() + i] = static_cast<uint8_t>(d);
    }
    // Packed from the end: byte 1 holds the last two digits.
    ByteBuffer cmd{kCmdSetSerialNumber};
    for (int b = 3; b >= 0; --b)
        cmd.append(static_cast<uint8_t>(nibbles[2 * b] << 4 | nibbles[2 * b + 1]));
    command(cmd);
}

void TavroDrv::fiscalization(int64_t machine, int64_t inn, int64_t password) {
    logDriverEntry(L"fiscalization");
    if (machine < 0) raiseError(kErrorInvalidValue, kBadMachineNumber);
    if (inn < 0) raiseError(kErrorInvalidValue, kBadInn);
    if (password < 0) raiseError(kErrorInvalidValue, kBadPassword);
    ByteBuffer cmd{kCmdFiscalization};
    cmd.append(Utils::String::toBcdBytes(machine, 5));
    cmd.append(Utils::String::toBcdBytes(inn, 6));
    cmd.append(Utils::String::toBcdBytes(password, 4));
    command(cmd);
}

} // namespace Orn::Fptr::Tavro20
