// Settings tables by table, row and field; registers by number; date, time, factory number
// and fiscalization.
#include "fptr/tavro20/TavroDrv.h"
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

void writeClock(ParameterSet& params, const Clock& c, bool withTime) {
    params[kParamDay].setInt(c.day);
    params[kParamMonth].setInt(c.month);
    params[kParamYear].setInt(c.year);
    if (!withTime) return;
    params[kParamHour].setInt(c.hour);
    params[kParamMinute].setInt(c.minute);
    params[kParamSecond].setInt(c.second);
}

// --- what getRegister writes of each register layout (byte 0 is 0x55, byte 1 the error code) ---

using Spread = void (*)(const ByteBuffer& a, ParameterSet& params, int decimals);

void shiftAmount(const ByteBuffer& a, ParameterSet& params, int decimals) {
    params[kParamSumm].setDouble(ShiftAmountRegister(a).amount(decimals));
}
// An amount in seven BCD bytes.
void longAmount(const ByteBuffer& a, ParameterSet& params, int decimals) {
    params[kParamSumm].setDouble(amountAt(a, 2, 7, decimals));
}
// A sign byte, then an amount in six BCD bytes.
void signedAmount(const ByteBuffer& a, ParameterSet& params, int decimals) {
    const double v = amountAt(a, 3, 6, decimals);
    params[kParamSumm].setDouble(a.at(2) != 0 && v != 0 ? -v : v);
}
// A count in two BCD bytes.
void count(const ByteBuffer& a, ParameterSet& params, int) { params[kParamRegisterValue].setInt64(bcdAt(a, 2, 2)); }
void smallCount(const ByteBuffer& a, ParameterSet& params, int) { params[kParamRegisterValue].setInt64(bcdAt(a, 2, 1)); }
void countAfterAByte(const ByteBuffer& a, ParameterSet& params, int) {
    params[kParamRegisterValue].setInt64(bcdAt(a, 3, 1));
}
void registerClock(const ByteBuffer& a, ParameterSet& params, int) { writeClock(params, clockAt(a, 2, 5), true); }
void shiftState(const ByteBuffer& a, ParameterSet& params, int) {
    const ShiftStateRegister shift(a);
    params[kParamShiftOpened].setBool(shift.open());
    writeClock(params, shift.openedAt(), true);
}
void chequeState(const ByteBuffer& a, ParameterSet& params, int) {
    const ChequeStateRegister cheque(a);
    params[kParamMode].setInt(cheque.mode());
    params[kParamSubMode].setInt(cheque.subMode());
    spreadChequeNumbers(cheque, params);
}
void chequeTotal(const ByteBuffer& a, ParameterSet& params, int decimals) {
    const ChequeTotalRegister totals(a);
    params[kParamSumm].setDouble(totals.total(decimals));
    params[kParamSumm2].setDouble(totals.remainder(decimals));
    params[kParamSumm3].setDouble(totals.change(decimals));
}
void lastShift(const ByteBuffer& a, ParameterSet& params, int) { params[kParamShiftNumber].setInt64(bcdAt(a, 2, 2)); }
void serialNumber(const ByteBuffer& a, ParameterSet& params, int) { params[kParamSerialNumber].setText(hexAt(a, 2, 4)); }
void modelAndVersion(const ByteBuffer& a, ParameterSet& params, int) {
    params[kParamModel].setInt(a.at(2));
    params[kParamVersionMajor].setInt(a.at(3));
    params[kParamVersionMinor].setInt(a.at(4));
}
void printSettings(const ByteBuffer& a, ParameterSet& params, int) { spreadPrintSettings(PrintSettingsRegister(a), params); }
void fiscalization(const ByteBuffer& a, ParameterSet& params, int) {
    params[kParamInn].setText(hexAt(a, 2, 6));
    params[kParamMachineNumber].setText(hexAt(a, 8, 5));
    params[kParamShiftNumber].setInt64(bcdAt(a, 13, 2));
    writeClock(params, clockAt(a, 15, 0), false);
}
void eklz(const ByteBuffer& a, ParameterSet& params, int) {
    params[kParamSerialNumber].setText(hexAt(a, 2, 5));
    writeClock(params, clockAt(a, 7, 0), false);
    params[kParamShiftNumber].setInt64(bcdAt(a, 10, 2));
}

constexpr struct {
    int reg;
    Spread spread;
} kRegisterLayouts[] = {
    {kRegisterRegistrations, shiftAmount}, {kRegisterDiscounts, shiftAmount}, {kRegisterPayments, shiftAmount},
    {kRegisterCashIn, shiftAmount}, {kRegisterCashOut, shiftAmount},
    {kRegisterReceipts, count}, {kRegisterAnnulled, count}, {kRegisterCashInCount, count},
    {kRegisterCashOutCount, count}, {kRegisterResource16, count}, {kRegisterReceiptCount, count},
    {kRegisterDrawerCash, longAmount}, {kRegisterGrandTotal, longAmount}, {kRegisterSales, longAmount},
    {kRegisterReturns, longAmount}, {kRegisterPurchases, longAmount},
    {kRegisterRevenue, signedAmount}, {kRegisterResource15, smallCount}, {kRegisterResource26, countAfterAByte},
    {kRegisterClock, registerClock}, {kRegisterShiftState, shiftState}, {kRegisterChequeState, chequeState},
    {kRegisterChequeTotal, chequeTotal}, {kRegisterLastShift, lastShift}, {kRegisterSerialNumber, serialNumber},
    {kRegisterModel, modelAndVersion}, {kRegisterPrintSettings, printSettings}, {kRegisterFiscalization, fiscalization},
    {kRegisterEklz, eklz},
};

} // namespace

int TavroDrv::tableField(int table, int row, int fieldNumber, int fieldType, std::wstring& out) {
    logDriverEntry(L"tableField");
    ByteBuffer answer = readField(table, row, fieldNumber);
    size_t n = fieldLength(answer);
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
    return static_cast<int>(out.size());
}

int TavroDrv::setTableField(int table, int row, int fieldNumber, int fieldType, const std::wstring& text) {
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
    return 0;
}

void spreadChequeNumbers(const ChequeStateRegister& cheque, ParameterSet& params) {
    params[kParamCheckState].setInt(cheque.chequeState());
    params[kParamCheckNumber].setInt64(cheque.chequeNumber());
    params[kParamDocumentNumber].setInt64(cheque.documentNumber());
}

void spreadPrintSettings(const PrintSettingsRegister& print, ParameterSet& params) {
    params[kParamCharLineLength].setInt(print.charLineLength());
    params[kParamPixelLineLength].setInt(print.pixelLineLength());
    params[kParamPrintSetting2].setInt(print.setting2());
    params[kParamPrintSetting4].setInt(print.setting4());
    params[kParamPrintSetting1].setInt(print.setting1());
    params[kParamPrintSetting3].setInt(print.setting3());
}

int TavroDrv::getRegister(ParameterSet& params, int reg, int first, int second) {
    logDriverEntry(L"getRegister");
    const ByteBuffer a = getReg(reg, first, second);
    const int decimals = params[kParamDecimals].toInt();
    // A register without a layout is read and spread over nothing.
    for (const auto& layout : kRegisterLayouts)
        if (layout.reg == reg) {
            layout.spread(a, params, decimals);
            break;
        }
    return 0;
}

int TavroDrv::setDate(int day, int month, int year, ParameterSet& /*params*/) {
    logDriverEntry(L"setDate");
    if (day < 0) raiseError(kErrorInvalidValue, kBadDay);
    if (month < 0) raiseError(kErrorInvalidValue, kBadMonth);
    if (year < 0) raiseError(kErrorInvalidValue, kBadYear);
    command(ByteBuffer{kCmdSetDate, bcdLowByte(day), bcdLowByte(month), bcdLowByte(year)});
    return 0;
}

int TavroDrv::setTime(int hour, int minute, int second, ParameterSet& /*params*/) {
    logDriverEntry(L"setTime");
    if (hour < 0) raiseError(kErrorInvalidValue, kBadHour);
    if (minute < 0) raiseError(kErrorInvalidValue, kBadMinute);
    if (second < 0) raiseError(kErrorInvalidValue, kBadSecond);
    command(ByteBuffer{kCmdSetTime, bcdLowByte(hour), bcdLowByte(minute), bcdLowByte(second)});
    return 0;
}

int TavroDrv::setSerialNumber(const std::wstring& digits, ParameterSet& /*params*/) {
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
    return 0;
}

int TavroDrv::fiscalization(ParameterSet& params) {
    logDriverEntry(L"fiscalization");
    // Read as 64-bit numbers: the taxpayer number has 12 digits.
    int64_t machine = params[kParamMachineNumber].toInt64(), inn = params[kParamInn].toInt64(), password = params[kParamUserPassword].toInt64();
    if (machine < 0) raiseError(kErrorInvalidValue, kBadMachineNumber);
    if (inn < 0) raiseError(kErrorInvalidValue, kBadInn);
    if (password < 0) raiseError(kErrorInvalidValue, kBadPassword);
    ByteBuffer cmd{kCmdFiscalization};
    cmd.append(Utils::String::toBcdBytes(machine, 5));
    cmd.append(Utils::String::toBcdBytes(inn, 6));
    cmd.append(Utils::String::toBcdBytes(password, 4));
    command(cmd);
    return 0;
}

} // namespace Orn::Fptr::Tavro20
