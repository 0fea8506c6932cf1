// Settings tables by table, row and field; registers by number; date, time, factory number
// and fiscalization.
#include "fptr/tavro20/TavroDrv.h"
#include "core/Error.h"
#include "core/Logger.h"
#include "core/StringUtils.h"

namespace Orn { namespace Fptr { namespace Tavro20 {

namespace {

void entry(const wchar_t* name) { Logger::instance().logCall(4, name); }

// The field bytes of a table read: everything after 0x55 and the error code.
size_t fieldLength(const ByteBuffer& answer) { return answer.size() > 2 ? answer.size() - 2 : 0; }

// One BCD byte of a date or time part; only its low byte is sent (2024 sends 0x24).
uint8_t bcdLowByte(int v) { return static_cast<uint8_t>(Utils::String::toBcd(v) & 0xFF); }

void writeDate(ParameterSet& params, const ByteBuffer& a, size_t day, size_t month, size_t year) {
    params[kParamDay].setInt(static_cast<int>(TavroDrv::bcdAt(a, day, 1)));
    params[kParamMonth].setInt(static_cast<int>(TavroDrv::bcdAt(a, month, 1)));
    params[kParamYear].setInt(TavroDrv::yearFromTwoDigits(static_cast<int>(TavroDrv::bcdAt(a, year, 1))));
}

void writeTime(ParameterSet& params, const ByteBuffer& a, size_t hour) {
    params[kParamHour].setInt(static_cast<int>(TavroDrv::bcdAt(a, hour, 1)));
    params[kParamMinute].setInt(static_cast<int>(TavroDrv::bcdAt(a, hour + 1, 1)));
    params[kParamSecond].setInt(static_cast<int>(TavroDrv::bcdAt(a, hour + 2, 1)));
}

} // namespace

int TavroDrv::tableField(int table, int row, int fieldNumber, int fieldType, std::wstring& out) {
    entry(L"tableField");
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
    entry(L"setTableField");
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

int TavroDrv::getRegister(ParameterSet& params, int reg, int first, int second) {
    entry(L"getRegister");
    ByteBuffer a = getReg(reg, first, second);
    int decimals = params[kParamDecimals].toInt();
    switch (reg) {
    case 1: case 2: case 3: case 4: case 5:
        params[kParamSumm].setDouble(amountAt(a, 2, 6, decimals));
        break;
    case 6: case 7: case 8: case 9: case 16: case 25:
        params[kParamRegisterValue].setInt64(bcdAt(a, 2, 2));
        break;
    case 10: case 12: case 13: case 14: case 30:
        params[kParamSumm].setDouble(amountAt(a, 2, 7, decimals));
        break;
    case 11: {
        double v = amountAt(a, 3, 6, decimals);
        params[kParamSumm].setDouble(a.at(2) != 0 && v != 0 ? -v : v);
        break;
    }
    case 15:
        params[kParamRegisterValue].setInt64(bcdAt(a, 2, 1));
        break;
    case 17:
        writeDate(params, a, 2, 3, 4);
        writeTime(params, a, 5);
        break;
    case 18:
        params[kParamShiftOpened].setBool(a.at(2) != 0);
        writeDate(params, a, 3, 4, 5);
        writeTime(params, a, 6);
        break;
    case 19:
        params[kParamMode].setInt(a.at(2) & 15);
        params[kParamSubMode].setInt(a.at(2) >> 4);
        params[kParamCheckState].setInt(a.at(3) & 7);
        params[kParamCheckNumber].setInt64(bcdAt(a, 4, 2));
        params[kParamDocumentNumber].setInt64(bcdAt(a, 6, 4));
        break;
    case 20:
        params[kParamSumm].setDouble(amountAt(a, 2, 5, decimals));
        params[kParamSumm2].setDouble(amountAt(a, 7, 5, decimals));
        params[kParamSumm3].setDouble(amountAt(a, 12, 5, decimals));
        break;
    case 21:
        params[kParamShiftNumber].setInt64(bcdAt(a, 2, 2));
        break;
    case 22:
        params[kParamSerialNumber].setText(hexAt(a, 2, 4));
        break;
    case 23:
        params[kParamModel].setInt(a.at(2));
        params[kParamVersionMajor].setInt(a.at(3));
        params[kParamVersionMinor].setInt(a.at(4));
        break;
    case 24:
        params[kParamCharLineLength].setInt64(bcdAt(a, 2, 1));
        params[kParamPixelLineLength].setInt64(bcdAt(a, 3, 2));
        params[kParamPrintSetting2].setInt64(bcdAt(a, 5, 1));
        params[kParamPrintSetting4].setInt64(bcdAt(a, 6, 2));
        params[kParamPrintSetting1].setInt64(bcdAt(a, 8, 1));
        params[kParamPrintSetting3].setInt64(bcdAt(a, 9, 2));
        break;
    case 26:
        params[kParamRegisterValue].setInt64(bcdAt(a, 3, 1));
        break;
    case 27:
        params[kParamInn].setText(hexAt(a, 2, 6));
        params[kParamMachineNumber].setText(hexAt(a, 8, 5));
        params[kParamShiftNumber].setInt64(bcdAt(a, 13, 2));
        writeDate(params, a, 15, 16, 17);
        break;
    case 28:
        params[kParamSerialNumber].setText(hexAt(a, 2, 5));
        writeDate(params, a, 7, 8, 9);
        params[kParamShiftNumber].setInt64(bcdAt(a, 10, 2));
        break;
    default:
        break;   // read, nothing to spread
    }
    return 0;
}

int TavroDrv::setDate(int day, int month, int year, ParameterSet& /*params*/) {
    entry(L"setDate");
    if (day < 0) raiseError(kErrorInvalidValue, kBadDay);
    if (month < 0) raiseError(kErrorInvalidValue, kBadMonth);
    if (year < 0) raiseError(kErrorInvalidValue, kBadYear);
    command(ByteBuffer{kCmdSetDate, bcdLowByte(day), bcdLowByte(month), bcdLowByte(year)});
    return 0;
}

int TavroDrv::setTime(int hour, int minute, int second, ParameterSet& /*params*/) {
    entry(L"setTime");
    if (hour < 0) raiseError(kErrorInvalidValue, kBadHour);
    if (minute < 0) raiseError(kErrorInvalidValue, kBadMinute);
    if (second < 0) raiseError(kErrorInvalidValue, kBadSecond);
    command(ByteBuffer{kCmdSetTime, bcdLowByte(hour), bcdLowByte(minute), bcdLowByte(second)});
    return 0;
}

int TavroDrv::setSerialNumber(const std::wstring& digits, ParameterSet& /*params*/) {
    entry(L"setSerialNumber");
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
    entry(L"fiscalization");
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

}}} // namespace Orn::Fptr::Tavro20
