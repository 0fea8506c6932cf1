// Table fields by type, register decoding, date, time, factory number and fiscalization.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "ScriptedLink.h"

using namespace Orn::Test;
using namespace Orn::Fptr;

namespace {

// What a register's reader gives, as texts by the names the expectations use.
std::map<std::string, std::wstring> readRegister(ScriptedLink& drv, int reg, int first, int second) {
    // Each reading becomes wide text under the key the expectations use. A key exists only if the
    // chosen case writes it, so `got.at` in a test fails on any name the reader did not produce.
    std::map<std::string, std::wstring> out;
    // Integers go through std::to_wstring, so no leading zeros survive: a second stored as 0x07 is
    // expected as "7", not "07".
    auto number = [&](const char* name, int64_t v) { out[name] = std::to_wstring(v); };
    // Amounts pass through Orn::Value's double text, which the expectations show with six
    // decimals, e.g. 1234.56 as "1234.560000".
    auto amount = [&](const char* name, const Amount& a) {
        Orn::Value v;
        v.setDouble(a.value());
        out[name] = v.toText();
    };
    // Day, month and year are always written; the time parts only when `time` is true. Registers
    // 27 and 28 carry dates only.
    auto clock = [&](const Clock& c, bool time) {
        number("day", c.day);
        number("month", c.month);
        number("year", c.year);
        if (!time) return;
        number("hour", c.hour);
        number("minute", c.minute);
        number("second", c.second);
    };
    // Each case calls the driver's typed reader for that register, so the exchange this test
    // scripted is used by exactly one reader.
    switch (reg) {
    case 17: clock(drv.clockRegister(), true); break;
    case 18: {
        const ShiftState s = drv.shiftState();
        // The flag is stored as literal "true" or "false". With a one-byte answer of 0x00 the
        // clock fields are still written from `openedAt`, but the test then checks only "open".
        out["open"] = s.open ? L"true" : L"false";
        clock(s.openedAt, true);
        break;
    }
    case 19: {
        const ChequeState c = drv.chequeState();
        number("mode", c.mode);
        number("submode", c.subMode);
        number("receipt", c.chequeState);
        number("receipt number", c.chequeNumber);
        number("document number", c.documentNumber);
        break;
    }
    case 20: {
        const ChequeTotals t = drv.chequeTotals();
        amount("total", t.total);
        amount("remainder", t.remainder);
        amount("change", t.change);
        break;
    }
    case 21: number("shift", drv.lastShift()); break;
    case 22: out["serial"] = drv.serialNumber(); break;
    case 23: {
        const ModelVersion m = drv.modelVersion();
        number("model", m.model);
        number("major", m.versionMajor);
        number("minor", m.versionMinor);
        break;
    }
    case 24: {
        const PrintSettings s = drv.printSettings();
        number("characters", s.charLineLength);
        number("dots", s.pixelLineLength);
        number("setting 1", s.setting1);
        number("setting 2", s.setting2);
        number("setting 3", s.setting3);
        number("setting 4", s.setting4);
        break;
    }
    case 27: {
        const FiscalizationRecord f = drv.fiscalizationRecord();
        out["inn"] = f.inn;
        out["machine"] = f.machineNumber;
        number("shift", f.shiftNumber);
        clock(f.date, false);
        break;
    }
    case 28: {
        const EklzRecord e = drv.eklzRecord();
        out["serial"] = e.serialNumber;
        clock(e.date, false);
        number("shift", e.shiftNumber);
        break;
    }
    // These numbers are read as counts. Every other number, including ones without a layout, falls
    // through to `amountRegister` with the two selector arguments; that reader refuses the numbers
    // that have no layout.
    case 6: case 7: case 8: case 9: case 15: case 16: case 25: case 26: number("count", drv.countRegister(reg)); break;
    default: amount("amount", drv.amountRegister(reg, first, second)); break;
    }
    return out;
}

} // namespace

// Each case gives a field type, the scripted answer and the expected text. The first two answer
// bytes are not part of the field. Type 0 is BCD with leading zeros dropped, and only the last
// eight bytes count: the extra leading 0x99 changes nothing. Type 2 turns each raw byte into one
// character, 0x00 included. With no field bytes, type 0 reads "0" and types 1 and 2 read an empty
// string.
TEST(TableField, ReadsEachFieldType) {
    struct Case { int type; Bytes answer; std::wstring text; } cases[] = {
        {0, {0x55, 0x00, 0x00, 0x12}, L"12"},
        {0, {0x55, 0x00, 0x00, 0x00}, L"0"},
        {0, {0x55, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}, L"1234567890123456"},
        {0, {0x55, 0x00, 0x99, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}, L"1234567890123456"},
        {1, {0x55, 0x00, 0x00, 0x80, 0x4B, 0x24, 0x7F}, L"АаK№ "},
        {2, {0x55, 0x00, 0x00, 0xFF, 0x41}, std::wstring(L"\x00\xFF" L"A", 3)},
        {1, {0x55, 0x00}, L""},
        {2, {0x55}, L""},
        // No field bytes at all, or not even the error code: nothing to point into.
        {0, {}, L"0"},
        {1, {}, L""},
        {1, {0x55}, L""},
        {2, {}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hexBytes(c.answer));
        ScriptedLink drv;
        // The read command is code, table, row as two bytes high first, then field; table 2, row
        // 1, field 1 become 0x02, 0x00, 0x01, 0x01.
        drv.expect({0x46, 0x02, 0x00, 0x01, 0x01}, c.answer);
        EXPECT_EQ(drv.tableField(2, 1, 1, c.type), c.text);
    }
}

// Row 0x0102 is split high byte first into 0x01, 0x02.
TEST(TableField, RowIsSentAsTwoBytes) {
    ScriptedLink drv;
    drv.expect({0x46, 0x07, 0x01, 0x02, 0x09}, {0x55, 0x00, 0x41});
    drv.tableField(7, 0x0102, 9, 2);
    EXPECT_TRUE(drv.finished());
}

// Type 3 is unknown, yet the read is still sent and consumed, so `finished` holds before the (-6,
// -45) raise.
TEST(TableField, UnknownTypeIsRaisedAfterTheRead) {
    ScriptedLink drv;
    drv.expect({0x46, 0x02, 0x00, 0x01, 0x01}, {0x55, 0x00, 0x12});
    EXPECT_EQ(raisedBy([&] { drv.tableField(2, 1, 1, 3); }), std::make_pair(-6, -45));
    EXPECT_TRUE(drv.finished());
}

// Table and field must fit one byte (0..255) and row two bytes (0..65535). Each coordinate has its
// own parameter code, and both the reader and the writer check before sending anything.
TEST(TableField, AddressOutsideItsBytesIsRefusedBeforeSending) {
    struct Case { int table, row, field, parameterCode; } cases[] = {
        {256, 1, 1, -42}, {-1, 1, 1, -42}, {2, 0x10000, 1, -43}, {2, -1, 1, -43}, {2, 1, 256, -44},
    };
    for (const Case& c : cases) {
        ScriptedLink drv;
        EXPECT_EQ(raisedBy([&] { drv.tableField(c.table, c.row, c.field, 0); }),
                  std::make_pair(-6, c.parameterCode));
        EXPECT_EQ(raisedBy([&] { drv.setTableField(c.table, c.row, c.field, 0, L"1"); }),
                  std::make_pair(-6, c.parameterCode));
        EXPECT_TRUE(drv.sent().empty());
    }
}

// Writing first reads the field, takes its length from the answer minus the two leading bytes,
// then writes exactly that many bytes. BCD is right-aligned and zero-padded ("0" in 3 bytes is
// three zeros). Text of type 1 keeps at most length minus one characters and ends with 0x00: sixty
// x's in 40 bytes give 39 x's and a zero. Type 2 keeps each character's low byte (0x1FF gives
// 0xFF) and cuts longer text.
TEST(SetTableField, WritesExactlyTheFieldsLength) {
    const std::wstring sixty(60, L'x');
    Bytes thirtyNine(39, 0x78);
    thirtyNine.push_back(0x00);
    struct Case { int type; std::wstring text; size_t length; Bytes written; } cases[] = {
        {0, L"123", 2, {0x01, 0x23}},
        {0, L"1234567", 2, {0x45, 0x67}},            // low digits kept
        {0, L"0", 3, {0x00, 0x00, 0x00}},
        {1, sixty, 40, thirtyNine},
        {1, L"Да", 5, {0x84, 0xA0, 0x00, 0x00, 0x00}},
        {1, L"abcde", 5, {0x61, 0x62, 0x63, 0x64, 0x00}},
        {2, std::wstring(L"\x01\x02\x1FF", 3), 3, {0x01, 0x02, 0xFF}},
        {2, L"abcd", 2, {0x61, 0x62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ScriptedLink drv;
        Bytes current = {0x55, 0x00};
        // The filler value 0x11 is arbitrary; only the answer's length should shape the write.
        current.resize(2 + c.length, 0x11);
        Bytes write = {0x50, 0x06, 0x00, 0x01, 0x01};
        write.insert(write.end(), c.written.begin(), c.written.end());
        // The write reuses the read address under code 0x50, with the encoded bytes appended.
        drv.expect({0x46, 0x06, 0x00, 0x01, 0x01}, current).expect(write, {0x55, 0x00});
        drv.setTableField(6, 1, 1, c.type, c.text);
        EXPECT_TRUE(drv.finished());
    }
}

// Each refusal comes after the read, which is why exactly one command is sent. The field here is
// three bytes long, so two raw characters are too few.
TEST(SetTableField, RefusesWithoutWriting) {
    struct Case { int type; std::wstring text; int parameterCode; } cases[] = {
        {2, L"ab", -1},    // shorter than the 3-byte field
        {0, L"-5", -1},    // BCD has no sign
        {3, L"1", -45},
        {-1, L"1", -45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ScriptedLink drv;
        drv.expect({0x46, 0x02, 0x00, 0x01, 0x01}, {0x55, 0x00, 0x00, 0x00, 0x00});
        EXPECT_EQ(raisedBy([&] { drv.setTableField(2, 1, 1, c.type, c.text); }),
                  std::make_pair(-6, c.parameterCode));
        EXPECT_EQ(drv.sent().size(), 1u);
    }
}

// The data bytes follow the two leading answer bytes. Amounts are BCD with two decimals: 00 00 00
// 12 34 56 gives 1234.56. For register 11 the first byte is a sign, so 01 before 01 23 45 gives
// -123.45, and a zero with that sign byte still reads 0.000000. For register 10 the first byte is
// a digit: 01 00 00 00 00 00 50 gives 10000000000.50. Two-digit years map to 1995 for 95 and to
// 2007 or 2024 for 07 or 24. Serial and machine numbers stay text with their leading zeros, e.g.
// "0012AB56".
TEST(GetRegister, DecodesEachRegisterLayout) {
    struct Expect { const char* name; const wchar_t* text; };
    struct Case { int reg; Bytes data; std::vector<Expect> values; } cases[] = {
        {3, {0x00, 0x00, 0x00, 0x12, 0x34, 0x56}, {{"amount", L"1234.560000"}}},
        {11, {0x01, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45}, {{"amount", L"-123.450000"}}},
        {11, {0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45}, {{"amount", L"123.450000"}}},
        {11, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {{"amount", L"0.000000"}}},
        {10, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50}, {{"amount", L"10000000000.500000"}}},
        {7, {0x12, 0x34}, {{"count", L"1234"}}},
        {15, {0x42}, {{"count", L"42"}}},
        {26, {0x99, 0x42}, {{"count", L"42"}}},
        {17, {0x31, 0x12, 0x95, 0x23, 0x59, 0x07},
         {{"day", L"31"}, {"month", L"12"}, {"year", L"1995"}, {"hour", L"23"}, {"minute", L"59"}, {"second", L"7"}}},
        {18, {0x01, 0x01, 0x02, 0x07, 0x08, 0x09, 0x10},
         {{"open", L"true"}, {"day", L"1"}, {"month", L"2"}, {"year", L"2007"}, {"hour", L"8"}, {"minute", L"9"},
          {"second", L"10"}}},
        {18, {0x00}, {{"open", L"false"}}},
        {19, {0x34, 0x0E, 0x00, 0x42, 0x00, 0x00, 0x12, 0x34},
         {{"mode", L"4"}, {"submode", L"3"}, {"receipt", L"6"}, {"receipt number", L"42"}, {"document number", L"1234"}}},
        {20, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00},
         {{"total", L"1.000000"}, {"remainder", L"2.000000"}, {"change", L"3.000000"}}},
        {21, {0x01, 0x23}, {{"shift", L"123"}}},
        {22, {0x00, 0x12, 0xAB, 0x56}, {{"serial", L"0012AB56"}}},
        {23, {0x35, 0x03, 0x01}, {{"model", L"53"}, {"major", L"3"}, {"minor", L"1"}}},
        {24, {0x32, 0x05, 0x12, 0x01, 0x00, 0x48, 0x02, 0x00, 0x24},
         {{"characters", L"32"}, {"dots", L"512"}, {"setting 2", L"1"}, {"setting 4", L"48"}, {"setting 1", L"2"},
          {"setting 3", L"24"}}},
        {27, {0x77, 0x01, 0x23, 0x45, 0x67, 0x89, 0x00, 0x00, 0x01, 0x23, 0x45, 0x00, 0x12, 0x01, 0x02, 0x99},
         {{"inn", L"770123456789"}, {"machine", L"0000012345"}, {"shift", L"12"}, {"day", L"1"}, {"month", L"2"},
          {"year", L"1999"}}},
        {28, {0x00, 0x00, 0x12, 0x34, 0x56, 0x15, 0x06, 0x24, 0x00, 0x77},
         {{"serial", L"0000123456"}, {"day", L"15"}, {"month", L"6"}, {"year", L"2024"}, {"shift", L"77"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        ScriptedLink drv;
        Bytes answer = {0x55, 0x00};
        answer.insert(answer.end(), c.data.begin(), c.data.end());
        // Only the amount registers are read with the two bytes that choose operation and payment type.
        const bool byOperation = c.reg == 3 || c.reg == 10 || c.reg == 11;
        // Only registers 3, 10 and 11 carry the selector bytes 1 and 2 that `readRegister` passes
        // on; every other register is sent with zeros there.
        drv.expect({0x91, static_cast<uint8_t>(c.reg), uint8_t(byOperation ? 1 : 0), uint8_t(byOperation ? 2 : 0)}, answer);
        const std::map<std::string, std::wstring> got = readRegister(drv, c.reg, 1, 2);
        // Every register read is sent with a 45000 timeout.
        EXPECT_EQ(drv.sent()[0].timeout, 45000);
        for (const Expect& e : c.values) EXPECT_EQ(got.at(e.name), e.text) << e.name;
    }
}

TEST(GetRegister, RegistersWithoutLayoutAreRefusedUnread) {
    // These numbers have no layout. Both readers raise (-6, -1) for them without touching the
    // link.
    for (int reg : {0, 29, 31, 255}) {
        ScriptedLink drv;
        EXPECT_EQ(raisedBy([&] { drv.amountRegister(reg, 0, 0); }), std::make_pair(-6, -1));
        EXPECT_EQ(raisedBy([&] { drv.countRegister(reg); }), std::make_pair(-6, -1));
        EXPECT_TRUE(drv.sent().empty());
    }
}

TEST(GetRegister, ShortAnswerReadsZerosAndRefusalRaises) {
    ScriptedLink drv;
    // Register 27 (0x1B) answers with a single data byte. Missing bytes read as zero, so the
    // taxpayer number becomes "770000000000" and year 00 becomes 2000. The second answer's nonzero
    // byte 0x33 is passed to `errorFromRegisterCode` and raised.
    drv.expect({0x91, 0x1B, 0x00, 0x00}, {0x55, 0x00, 0x77})
        .expect({0x91, 0x01, 0x00, 0x00}, {0x55, 0x33});
    const FiscalizationRecord f = drv.fiscalizationRecord();
    EXPECT_EQ(f.inn, L"770000000000");
    EXPECT_EQ(f.date.year, 2000);
    EXPECT_EQ(raisedBy([&] { drv.amountRegister(1, 0, 0); }).first, Orn::errorFromRegisterCode(0x33));
}

// Date and time are two-digit BCD: year 2024 is sent as 0x24 and year 7 as 0x07. The serial holds
// up to eight hex digits, right-aligned into four bytes lowest first: "12345678" becomes 78 56 34
// 12 and "123" becomes 23 01 00 00. Letters of either case are accepted.
TEST(ServiceSettings, DateTimeAndFactoryNumberBytes) {
    struct Case { const char* name; std::function<void(ScriptedLink&)> call; Bytes command; } cases[] = {
        {"date", [](ScriptedLink& d) { d.setDate(31, 12, 2024); }, {0x64, 0x31, 0x12, 0x24}},
        {"date 2-digit", [](ScriptedLink& d) { d.setDate(1, 2, 7); }, {0x64, 0x01, 0x02, 0x07}},
        {"time", [](ScriptedLink& d) { d.setTime(23, 59, 0); }, {0x4B, 0x23, 0x59, 0x00}},
        {"serial", [](ScriptedLink& d) { d.setSerialNumber(L"12345678"); },
         {0x61, 0x78, 0x56, 0x34, 0x12}},
        {"serial short", [](ScriptedLink& d) { d.setSerialNumber(L"123"); },
         {0x61, 0x23, 0x01, 0x00, 0x00}},
        {"serial hex", [](ScriptedLink& d) { d.setSerialNumber(L"aB"); },
         {0x61, 0xAB, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink drv;
        drv.expect(c.command, {0x55, 0x00});
        c.call(drv);
        EXPECT_TRUE(drv.finished());
    }
}

// Negative date or time parts, non-hex serial characters and serials over eight digits each raise
// their own parameter code before anything is sent.
TEST(ServiceSettings, UnencodableArgumentsAreRefusedBeforeSending) {
    struct Case { const char* name; std::function<void(ScriptedLink&)> call; int parameterCode; } cases[] = {
        {"day", [](ScriptedLink& d) { d.setDate(-1, 12, 2024); }, -15},
        {"year", [](ScriptedLink& d) { d.setDate(1, 12, -2024); }, -17},
        {"second", [](ScriptedLink& d) { d.setTime(1, 2, -3); }, -12},
        {"serial letter", [](ScriptedLink& d) { d.setSerialNumber(L"12x4"); }, -32},
        {"serial long", [](ScriptedLink& d) { d.setSerialNumber(L"123456789"); }, -32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink drv;
        EXPECT_EQ(raisedBy([&] { c.call(drv); }), std::make_pair(-6, c.parameterCode));
        EXPECT_TRUE(drv.sent().empty());
    }
}

TEST(Fiscalization, MachineNumberTaxpayerNumberAndPassword) {
    ScriptedLink drv;
    // The machine number is five BCD bytes (1234 as 00 00 00 12 34), the taxpayer number six, and
    // the password four (30 as 00 00 00 30), all following code 0x62.
    drv.expect({0x62, 0x00, 0x00, 0x00, 0x12, 0x34, 0x77, 0x01, 0x23, 0x45, 0x67, 0x89,
                0x00, 0x00, 0x00, 0x30},
               {0x55, 0x00});
    drv.fiscalization(1234, 770123456789LL, 30);   // 12 digits: more than 32 bits hold
    EXPECT_TRUE(drv.finished());
}
