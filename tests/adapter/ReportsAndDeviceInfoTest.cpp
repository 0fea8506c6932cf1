// Reports, the shift and the device-information queries over the scripted driver: the order
// of the Z report's steps, the totals read into answer fields, and the query layouts.
#include <algorithm>

#include "JournalFixture.h"

namespace adapter_test {
namespace {

using namespace Orn::Fptr;

// Register 3 answers 100 × operation + payment type, so every field tells where it came from;
// registers 4, 5 and 10 answer 4.5, 5.5 and 10.5.
double distinctRegisters(int reg, int first, int second) {
    if (reg == 3) return 100.0 * first + second;
    if (reg == 4 || reg == 5 || reg == 10) return reg + 0.5;
    return 12.34;
}

// Gives reports short access to the adapter's answer fields and to where a call falls in the
// scripted driver's call log.
class ReportsTest : public JournalTest {
protected:
    std::wstring field(int n) const { return adapter->answerFieldText(n); }
    double amount(int n) const { return adapter->answerFieldDouble(n); }
    // Gives the index of the first logged call equal to the text, or the log's length when there
    // is none. A missing call therefore sorts after every present one, and an EXPECT_LT on it
    // fails.
    size_t position(const std::string& call) const {
        const auto& c = script().calls;
        return static_cast<size_t>(std::find(c.begin(), c.end(), call) - c.begin());
    }
};

// An X report switches to mode 2 and prints, but never starts the tape read ("beginReport 41")
// that a Z report does before filing the shift. The header must be printed before the report.
TEST_F(ReportsTest, XReportLeavesTheJournalAlone) {
    EXPECT_EQ(adapter->reports().report(2), 0);
    const std::vector<std::string> tail = script().callsFrom("setMode 2");
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[1], "report 2");
    EXPECT_EQ(script().count("beginReport 41"), 0u);
    EXPECT_LT(position("printHeader"), position("report 2"));
}

// The header ahead of a document failing stops nothing, and is not the document's result: a
// report or a shift's opening that went through answers 0.
TEST_F(ReportsTest, ADocumentGoesThroughWhenOnlyItsHeaderFailed) {
    fail("printHeader", -1);
    // Each case pairs a report call with the driver call that shows the document itself went
    // through; that call must appear exactly once.
    const struct {
        const char* name;
        int32_t (*call)(Orn::Fptr::Norvex::Norvex&);
        const char* done;
    } cases[] = {
        {"X report", [](Orn::Fptr::Norvex::Norvex& a) { return a.reports().reportX(); }, "report 2"},
        {"Z report", [](Orn::Fptr::Norvex::Norvex& a) { return a.reports().reportShiftClose(); }, "report 1"},
        {"shift opening", [](Orn::Fptr::Norvex::Norvex& a) { return a.reports().openSession(L""); }, "openSession"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case so that count() sees only that case's calls.
        script().calls.clear();
        EXPECT_EQ(c.call(*adapter), 0);
        EXPECT_EQ(script().count(c.done), 1u);
        // A last error of 0 shows that the header's failure was not kept as the error of the call.
        EXPECT_EQ(adapter->error().code(), 0);
    }
}

TEST_F(ReportsTest, ZReportFilesTheShiftAndSetsTheFullHeaderBeforeClosing) {
    script().flags = 0x09;
    script().shiftNumber = 3;
    script().shiftOpened = true;
    script().tape = {L"ЧЕК ПРОДАЖИ", L"#0001 01-02-25 09:00"};
    store(1, 1, "very old\n");
    // Backdating the stored row by two years makes the Z report's journal trim drop it, so only
    // the filed shift is left.
    sql("UPDATE EJ SET TS = DATETIME('now', 'localtime', '-2 years');");

    EXPECT_EQ(adapter->reports().report(1), 0);
    const std::vector<JournalRow> left = rows();
    ASSERT_EQ(left.size(), 1u);   // the old row is trimmed, the shift filed
    EXPECT_EQ(left[0].shift, 4);

    // After the tape: both header counts at 7, then the report in mode 3.
    std::vector<std::string> steps;
    // Keeps only the header values, the switch to mode 3 and the report, in the order they were
    // sent after the tape read began. rfind(prefix, 0) == 0 is a starts-with test.
    for (const std::string& call : script().callsFrom("beginReport 41"))
        if (call.rfind("setValue", 0) == 0 || call.rfind("setMode 3", 0) == 0 || call.rfind("report", 0) == 0)
            steps.push_back(call);
    EXPECT_EQ(steps, (std::vector<std::string>{"setValue 66=7", "setValue 284=7", "setMode 3", "report 1"}));
}

// When the tape read is refused, -3801 maps to 13, as in the result table, and the register is
// neither put into mode 3 nor told to print the Z report.
TEST_F(ReportsTest, ZReportIsNotTakenWhenTheTapeCannotBeRead) {
    fail("beginReport", -3801);
    EXPECT_EQ(adapter->reports().report(1), 13);
    EXPECT_EQ(script().count("report 1"), 0u);
    EXPECT_EQ(script().count("setMode 3"), 0u);
}

// With distinctRegisters, each field names its source. For example, field 5 = 101 is register 3
// with operation 1 and payment 1, and field 15 = 307 is operation 3 and payment 7. Fields 21 to 23
// come from registers 4, 5 and 10.
TEST_F(ReportsTest, XReportInMemory) {
    script().amounts = distinctRegisters;
    EXPECT_EQ(adapter->reports().reportXToMemory(), 0);
    ASSERT_EQ(adapter->answerFieldCount(), 24);
    EXPECT_EQ(field(0), L"34");
    const std::pair<int, double> filled[] = {{5, 101},  {6, 201},  {9, 401},  {10, 501}, {11, 102},
                                             {12, 202}, {13, 104}, {14, 204}, {15, 307}, {17, 607},
                                             {21, 4.5}, {22, 5.5}, {23, 10.5}};
    for (const auto& f : filled) EXPECT_DOUBLE_EQ(amount(f.first), f.second) << "field " << f.first;
    // Amounts are written as text with six decimals.
    EXPECT_EQ(field(15), L"307.000000");
    for (int n : {7, 8, 16, 18, 19, 20}) EXPECT_EQ(field(n), L"") << "field " << n;
}

// Here each field holds the sum over payment types 1 to 4 of one operation. Field 6 is 201 + 202 +
// 203 + 204 = 810, and field 9 is 401 + … + 404 = 1610. Registers 4, 5 and 10 move up to fields 17
// to 19.
TEST_F(ReportsTest, ExtendedReportSumsEveryPaymentType) {
    script().amounts = distinctRegisters;
    EXPECT_EQ(adapter->reports().reportXExtendedToMemory(), 0);
    ASSERT_EQ(adapter->answerFieldCount(), 23);
    EXPECT_EQ(field(5), L"410.000000");   // 101 + 102 + 103 + 104
    EXPECT_DOUBLE_EQ(amount(6), 810);
    EXPECT_DOUBLE_EQ(amount(9), 1610);
    EXPECT_DOUBLE_EQ(amount(10), 2010);
    EXPECT_DOUBLE_EQ(amount(17), 4.5);
    EXPECT_DOUBLE_EQ(amount(18), 5.5);
    EXPECT_DOUBLE_EQ(amount(19), 10.5);
}

// The argument n selects payment type n + 1. With 0, fields 5 and 10 read 101 and 501 (type 1);
// with 3, field 6 reads 204 and field 9 reads 404 (type 4).
TEST_F(ReportsTest, PaymentTypeReportReadsTheNextRegisterType) {
    script().amounts = distinctRegisters;
    EXPECT_EQ(adapter->reports().reportTypeCloseToMemory(0), 0);
    EXPECT_EQ(adapter->answerFieldCount(), 11);
    EXPECT_DOUBLE_EQ(amount(5), 101);
    EXPECT_DOUBLE_EQ(amount(10), 501);
    EXPECT_EQ(adapter->reports().reportTypeCloseToMemory(3), 0);
    EXPECT_DOUBLE_EQ(amount(6), 204);
    EXPECT_DOUBLE_EQ(amount(9), 404);
}

// The failing read is operation 1, payment 2, the value that fills field 11 in a full X report.
// Field 5 was read before it and stays filled; field 11 and every later field stay empty, and
// -3801 becomes 13.
TEST_F(ReportsTest, FailedRegisterReadLeavesLaterFieldsEmpty) {
    fail("getRegister 3,1,2", -3801);
    EXPECT_EQ(adapter->reports().reportXToMemory(), 13);
    EXPECT_NE(field(5), L"");
    EXPECT_EQ(field(11), L"");
    EXPECT_EQ(field(23), L"");
}

// Opening a shift runs between mode 1 and a return to mode 0. It leaves "02" and "0100" in fields
// 0 and 2, where setSeanceState(true) then writes "01" and "0000".
TEST_F(ReportsTest, OpenSessionAndSeance) {
    EXPECT_EQ(adapter->reports().openSession(L"Смена"), 0);
    const std::vector<std::string> tail = script().callsFrom("setMode 1");
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(tail[2], "openSession");
    EXPECT_EQ(tail[3], "setMode 0");
    EXPECT_EQ(field(0), L"02");
    EXPECT_EQ(field(2), L"0100");

    EXPECT_EQ(adapter->setSeanceState(true), 0);
    EXPECT_EQ(field(0), L"01");
    EXPECT_EQ(field(2), L"0000");
}

// Field 8 is DDMMYY of the day before the opening date. Worked cases: 1 Mar 2024 gives 29 Feb
// (leap year), 1 Mar 2023 gives 28 Feb, and 1 Jan 2025 gives 31 Dec 2024. Field 9 is the opening
// HHMM, here 08:05.
TEST_F(ReportsTest, ResourcesGiveTheDayBeforeTheShiftOpened) {
    struct Case {
        int day, month, year;
        const wchar_t* expected;
    };
    const Case cases[] = {{1, 3, 2024, L"290224"}, {1, 3, 2023, L"280223"}, {1, 1, 2025, L"311224"},
                          {15, 7, 2026, L"140726"}};
    for (const Case& c : cases) {
        // Counters are written as hex with the low byte first: 0x2A gives "2A" and 0x1234 gives
        // "3412". The last shift 177 = 0xB1 gives "B100".
        script().counts = {{15, 0x2A}, {16, 0x1234}};
        script().lastShift = 177;
        script().shift = ShiftState{true, Clock{c.year, c.month, c.day, 8, 5, 0}};
        EXPECT_EQ(adapter->reports().resources(), 0);
        EXPECT_EQ(adapter->answerFieldCount(), 10);
        EXPECT_EQ(field(5), L"2A");
        EXPECT_EQ(field(6), L"3412");
        EXPECT_EQ(field(7), L"B100");
        EXPECT_EQ(field(8), c.expected);
        EXPECT_EQ(field(9), L"0805");
    }
    // With the shift closed, the date and time fields are zero-filled rather than computed.
    script().shift.open = false;
    EXPECT_EQ(adapter->reports().resources(), 0);
    EXPECT_EQ(field(8), L"000000");
    EXPECT_EQ(field(9), L"0000");
}

// Each field is the number minus one, as hex with the low byte first. Receipt 0 wraps to "FFFF",
// receipt 2 gives 1 = "0100", document 300 gives 299 = 0x012B = "2B01", and document 1 gives
// "0000".
TEST_F(ReportsTest, NumbersAreTheLastOnesUsed) {
    struct Case {
        int receipt, document;
        const wchar_t *field5, *field6;
    };
    for (const Case& c : {Case{0, 1, L"FFFF", L"0000"}, Case{2, 300, L"0100", L"2B01"}}) {
        // The lambda holds c by reference; it runs inside fillNumbers during the same iteration,
        // so it sees the current case.
        script().onInfo = [&c](DeviceInfo& d) { d.cheque = ChequeState{0, 0, 0, c.receipt, c.document}; };
        EXPECT_EQ(adapter->reports().fillNumbers(), 0);
        EXPECT_EQ(adapter->answerFieldCount(), 8);
        EXPECT_EQ(field(5), c.field5);
        EXPECT_EQ(field(6), c.field6);
        EXPECT_EQ(field(7), L"0000");
    }
}

// A short serial is left-padded with zeros to 11 characters; a longer one keeps its first 11.
TEST_F(ReportsTest, SerialNumberIsElevenCharacters) {
    struct Case {
        const wchar_t *serial, *expected;
    };
    for (const Case& c : {Case{L"123456", L"00000123456"}, Case{L"123456789012", L"12345678901"}}) {
        script().serial = c.serial;
        EXPECT_EQ(adapter->reports().fillSerialNumber(), 0);
        EXPECT_EQ(field(0), L"96");
        EXPECT_EQ(field(5), c.expected);
    }
}

// The name and version are space-padded on the right to 16 characters and the serial to 11. The
// version text joins the first, second and fourth DeviceType numbers (3.1.2044) and leaves out the
// third.
TEST_F(ReportsTest, DeviceInformationWidths) {
    script().serial = L"00012345";
    script().onInfo = [](DeviceInfo& d) { d.device = DeviceType{3, 1, 0, 2044, L"LUMO"}; };
    script().fiscalization.inn = L"007712345678";
    script().fiscalization.machineNumber = L"0000004242";
    script().eklz.serialNumber = L"1122334455";
    EXPECT_EQ(adapter->reports().kkmInfo(), 0);
    EXPECT_EQ(adapter->answerFieldCount(), 12);
    EXPECT_EQ(field(5), L"LUMO            ");
    EXPECT_EQ(field(6), L"3.1.2044        ");
    EXPECT_EQ(field(7), L"00012345   ");
    EXPECT_EQ(field(8), L"0000004242");
    EXPECT_EQ(field(9), L"007712345678");
    EXPECT_EQ(field(10), L"");
    EXPECT_EQ(field(11), L"1122334455");

    // The document parameters answer 8 fields, with fields 5 to 7 all "0000" here.
    EXPECT_EQ(adapter->reports().getParamDoc(), 0);
    EXPECT_EQ(adapter->answerFieldCount(), 8);
    for (int n : {5, 6, 7}) EXPECT_EQ(field(n), L"0000");
}

// The clock is written as DDMMYY in field 5 and HHMM in field 6, each part zero-padded to two
// digits.
TEST_F(ReportsTest, DateAndTimeOfTheRegister) {
    script().onInfo = [](DeviceInfo& d) { d.status->clock = Clock{2016, 3, 5, 9, 7, 0}; };
    EXPECT_EQ(adapter->registerSettings().dateTime(), 0);
    EXPECT_EQ(field(0), L"43");
    EXPECT_EQ(field(5), L"050316");
    EXPECT_EQ(field(6), L"0907");
}

// Day and month come from fixed positions 0–1 and 2–3, and the hour and minute from 0–1 and 2–3 of
// the time text. A missing year or minute becomes 0, and a one-digit remainder is read as it
// stands ("31121" gives year 1).
TEST_F(ReportsTest, SetDateTimeReadsFixedPositions) {
    struct Case {
        const wchar_t *date, *time;
        const char *setDate, *setTime;
    };
    const Case cases[] = {
        {L"311216", L"2359", "setDate 31.12.16", "setTime 23:59:0"},
        {L"3112", L"23", "setDate 31.12.0", "setTime 23:0:0"},
        {L"31121", L"235", "setDate 31.12.1", "setTime 23:5:0"},
    };
    for (const Case& c : cases) {
        script().calls.clear();
        EXPECT_EQ(adapter->registerSettings().setDateTime(c.date, c.time), 0);
        EXPECT_EQ(script().calls, (std::vector<std::string>{c.setDate, c.setTime}));
    }
}

// A date shorter than four characters is refused with parameter code -15, and a time shorter than
// two with -14. Both give error -6, and nothing is sent to the register.
TEST_F(ReportsTest, SetDateTimeRefusesTextsWithoutDayMonthOrHour) {
    struct Case {
        const wchar_t *date, *time;
        int32_t parameterCode;
    };
    for (const Case& c : {Case{L"311", L"2359", -15}, Case{L"", L"", -15}, Case{L"311216", L"2", -14}}) {
        script().calls.clear();
        EXPECT_NE(adapter->registerSettings().setDateTime(c.date, c.time), 0);
        EXPECT_EQ(adapter->error().code(), -6);
        EXPECT_EQ(adapter->error().parameterCode(), c.parameterCode);
        EXPECT_TRUE(script().calls.empty());
    }
}

// Opening the drawer is a single driver call; when it fails with -3801, the result is 13.
TEST_F(ReportsTest, OpenDrawer) {
    EXPECT_EQ(adapter->openDrawer(), 0);
    EXPECT_EQ(script().calls, (std::vector<std::string>{"openDrawer"}));
    fail("openDrawer", -3801);
    EXPECT_EQ(adapter->openDrawer(), 13);
}

} // namespace
} // namespace adapter_test
