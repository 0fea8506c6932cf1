// The document journal over the scripted driver: the shift documents are filed under, cutting
// the control tape into documents, and the control-tape copies with their headings.
#include <algorithm>

#include "core/StringUtils.h"
#include "JournalFixture.h"

namespace adapter_test {
namespace {

using namespace Orn::Fptr::Norvex;

// A shift line as it appears on the tape. The cutting cases show that lines before the first title
// are never stored.
const wchar_t* const kShiftOpenedLine = L"СМЕНА 0042 ОТКРЫТА";
const wchar_t* const kSale = L"ЧЕК ПРОДАЖИ";

class JournalTapeTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        // With shift 41 last and still open, the current shift works out to 42, as the
        // CurrentShiftNumber cases show.
        script().flags = 0x09;   // bit 0 set: documents are filed under the shift
        script().shiftNumber = 41;
        script().shiftOpened = true;
        ASSERT_EQ(open(), 0);   // prepares the journal's tables
        // Calls are cleared after open(), so counts in the tests see only the calls made by the
        // operation under test.
        script().calls.clear();
    }
    // What went to the paper from the first control-tape heading on.
    static std::vector<std::wstring> copyPrinted() {
        // Gives everything from the first control-tape heading on. If the heading was never
        // printed, find returns end and the result is empty.
        const auto& p = script().printed;
        auto it = std::find(p.begin(), p.end(), std::wstring(L"КОНТРОЛЬНАЯ ЛЕНТА"));
        return std::vector<std::wstring>(it, p.end());
    }
};

// An open shift gives the last number plus one. A closed shift gives the last number. A last
// number of 9999 gives 0, and so does flags with bit 0 clear.
TEST_F(JournalTapeTest, CurrentShiftNumber) {
    struct Case {
        int flags;
        int last;
        bool open;
        int32_t expected;
    };
    const Case cases[] = {
        {0x09, 9999, true, 0},   // the four-digit count starts again
        {0x09, 41, true, 42},
        {0x09, 41, false, 41},
        {0x08, 41, true, 0},     // bit 0 clear
    };
    for (const Case& c : cases) {
        script().flags = c.flags;
        script().shiftNumber = c.last;
        script().shiftOpened = c.open;
        EXPECT_EQ(adapter->journal().currentShiftNumber(), c.expected) << c.last << (c.open ? " open" : " closed");
    }
}

// The shift line is dropped, and each number line closes a document. "#0007" gives number 7, and
// "09-12-26 14:05" is stored as "2026-12-09 14:05:00" under shift 42.
TEST_F(JournalTapeTest, SixLineTapeGivesTwoDatedDocumentsWithoutTheShiftLine) {
    script().tape = {kShiftOpenedLine, kSale, L"ТОВАР 1        =100.00", L"#0007 ККМ 00012345 ИНН 000000000000 09-12-26 14:05",
                     kSale, L"#0008 ККМ 00012345   09-12-26 14:07"};
    adapter->journal().update();
    EXPECT_EQ(rows(), (std::vector<JournalRow>{
                          {7, 42, utf8(L"ЧЕК ПРОДАЖИ\nТОВАР 1        =100.00\n#0007 ККМ 00012345 ИНН 000000000000 09-12-26 14:05\n"),
                           "2026-12-09 14:05:00"},
                          {8, 42, utf8(L"ЧЕК ПРОДАЖИ\n#0008 ККМ 00012345   09-12-26 14:07\n"), "2026-12-09 14:07:00"},
                      }));
    // The register is asked for the shift once per document, and the tape is read in mode 2.
    EXPECT_EQ(script().count("beginReport 41"), 1u);
    // The call right after mode 2 is set is the report for shift 41.
    EXPECT_EQ(script().callsFrom("setMode 2").at(1), "beginReport 41");
}

// cutJournal is called with 2025 for every case. The expected values show a two-digit year of 25
// becoming 2025 and 99 becoming 2099.
TEST_F(JournalTapeTest, CuttingTheTape) {
    struct Case {
        const char* what;
        std::vector<std::wstring> lines;
        std::vector<JournalDocument> expected;
    };
    const Case cases[] = {
        {"annulled receipt is dropped; what follows is kept under the last number",
         {kSale, L"#0003 ККМ 1 01-02-25 09:00", kSale, L"ТОВАР", L"ЧЕК АННУЛИРОВАН", L"ПОСЛЕ", L"ВНЕСЕНИЕ",
          L"#0005 ККМ 1 01-02-25 09:10"},
         {{3, L"2025-02-01 09:00", L"ЧЕК ПРОДАЖИ\n#0003 ККМ 1 01-02-25 09:00\n"},
          {3, L"2025-02-01 09:00", L"ПОСЛЕ\n"},
          {5, L"2025-02-01 09:10", L"ВНЕСЕНИЕ\n#0005 ККМ 1 01-02-25 09:10\n"}}},
        {"document without a number line takes the previous number and time",
         {L"ВЫПЛАТА", L"ТЕКСТ", L"ЧЕК ВОЗВРАТА ПРОДАЖИ", L"#12 01-02-25 09:00", L"ЧЕК ПОКУПКИ", L"ТЕКСТ"},
         {{0, L"", L"ВЫПЛАТА\nТЕКСТ\n"},
          {12, L"2025-02-01 09:00", L"ЧЕК ВОЗВРАТА ПРОДАЖИ\n#12 01-02-25 09:00\n"},
          {12, L"2025-02-01 09:00", L"ЧЕК ПОКУПКИ\nТЕКСТ\n"}}},
        {"unreadable number lines keep the previous time",
         {kSale, L"#0001 01-02-25 09:00", kSale, L"#0002", kSale, L"#0003 32-13-25x 9:00", kSale,
          L"#0004 ККМ 01-02 09:00"},
         {{1, L"2025-02-01 09:00", L"ЧЕК ПРОДАЖИ\n#0001 01-02-25 09:00\n"},
          {2, L"2025-02-01 09:00", L"ЧЕК ПРОДАЖИ\n#0002\n"},
          {3, L"2025-02-01 09:00", L"ЧЕК ПРОДАЖИ\n#0003 32-13-25x 9:00\n"},
          {4, L"2025-02-01 09:00", L"ЧЕК ПРОДАЖИ\n#0004 ККМ 01-02 09:00\n"}}},
        {"a title only counts at the start of a line; empty lines stay",
         {L"ЧЕК ВОЗВРАТА ПОКУПКИ", L"", L" ЧЕК ПРОДАЖИ", L"#9 31-12-99 23:59"},
         {{9, L"2099-12-31 23:59", L"ЧЕК ВОЗВРАТА ПОКУПКИ\n\n ЧЕК ПРОДАЖИ\n#9 31-12-99 23:59\n"}}},
        {"nothing before the first title is stored", {kShiftOpenedLine, kSale, L"ЧЕК АННУЛИРОВАН"}, {}},
    };
    // A document without its own number line takes the last number and time seen. Before any
    // number line, that is number 0 with an empty time.
    for (const Case& c : cases) {
        const std::vector<JournalDocument> got = cutJournal(c.lines, 2025);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].number, c.expected[i].number) << c.what << " #" << i;
            EXPECT_EQ(got[i].timestamp, c.expected[i].timestamp) << c.what << " #" << i;
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.what << " #" << i;
        }
    }
}

// The byte with no character comes out as U+FFFD. The line is not cut short, and the lines after
// it still belong to document 6.
TEST_F(JournalTapeTest, LineWithAByteWithoutACharacterIsStoredWholeWithTheLinesAfterIt) {
    // The line as the driver reads it from the register: "ТОВАР", the byte 0x98, "1".
    const std::wstring goods = Orn::Utils::String::fromCp1251("\xD2\xCE\xC2\xC0\xD0 \x98 1");
    script().tape = {kSale, goods, L"=100.00", L"#0006 01-02-25 09:00"};
    adapter->journal().update();
    EXPECT_EQ(rows(), (std::vector<JournalRow>{{6, 42, utf8(L"ЧЕК ПРОДАЖИ\nТОВАР \uFFFD 1\n=100.00\n#0006 01-02-25 09:00\n"),
                                               "2025-02-01 09:00:00"}}));
}

// The payout has no number line, so it takes number 4 in shift 42. It replaces the sale's row,
// leaving one row that keeps the sale's time.
TEST_F(JournalTapeTest, DocumentWithoutNumberLineReplacesThePreviousRowOfItsShift) {
    script().tape = {kSale, L"#0004 01-02-25 09:00", L"ВЫПЛАТА", L"СУММА"};
    adapter->journal().update();
    EXPECT_EQ(rows(), (std::vector<JournalRow>{{4, 42, utf8(L"ВЫПЛАТА\nСУММА\n"), "2025-02-01 09:00:00"}}));
}

// The row stored under shift 41 is not printed. Asking for the current shift reads the tape first
// and prints shift 42's document under its heading, with one footer.
TEST_F(JournalTapeTest, CopyOfTheCurrentShiftRefreshesTheJournalFirst) {
    store(1, 41, utf8(L"СТАРАЯ СМЕНА\n"));
    script().tape = {kSale, L"#0001 01-02-25 09:00"};
    EXPECT_EQ(adapter->journal().printByShift(-1), 0);
    EXPECT_EQ(copyPrinted(), (std::vector<std::wstring>{L"КОНТРОЛЬНАЯ ЛЕНТА", L"Смена №42", L"ЧЕК ПРОДАЖИ",
                                                         L"#0001 01-02-25 09:00"}));
    EXPECT_EQ(script().count("printFooter"), 1u);
}

// A given shift is printed from the journal alone, without reading the tape. The text is split on
// line feeds, which gives the two empty lines.
TEST_F(JournalTapeTest, CopyOfAGivenShiftPrintsOnlyWhatTheJournalHolds) {
    store(1, 41, utf8(L"ДОКУМЕНТ 1\n\n\nКОНЕЦ\n"));
    script().tape = {kSale, L"#0002 01-02-25 09:00"};
    EXPECT_EQ(adapter->journal().printByShift(41), 0);
    EXPECT_EQ(script().count("beginReport 41"), 0u);
    // Empty lines between line feeds are printed; the final line feed adds none.
    EXPECT_EQ(copyPrinted(),
              (std::vector<std::wstring>{L"КОНТРОЛЬНАЯ ЛЕНТА", L"Смена №41", L"ДОКУМЕНТ 1", L"", L"", L"КОНЕЦ"}));
}

// Number 5 gives A5 and B5. The range 3..7 gives A5, B5 and B7. Each copy prints the heading line
// and its own heading before the document lines.
TEST_F(JournalTapeTest, CopiesByNumberTakeEveryShiftUnderTheirHeading) {
    store(5, 40, "A5\n");
    store(5, 41, "B5\n");
    store(7, 41, "B7\n");
    store(9, 41, "B9\n");
    struct Case {
        int32_t first, last;
        std::wstring heading;
        size_t lines;
    };
    for (const Case& c : {Case{5, -1, L"Документ №5", 2}, Case{3, 7, L"Документы с №3 по №7", 3}}) {
        script().printed.clear();
        script().calls.clear();
        EXPECT_EQ(adapter->journal().printByNumber(c.first, c.last), 0);
        EXPECT_EQ(script().count("beginReport 41"), 1u);   // always refreshed first
        const std::vector<std::wstring> printed = copyPrinted();
        ASSERT_EQ(printed.size(), 2 + c.lines);
        EXPECT_EQ(printed[1], c.heading);
    }
}

// The tape report fails with -3801. The copy answers 13, prints nothing from the control-tape
// heading on, and prints no footer.
TEST_F(JournalTapeTest, TapeThatCannotBeReadEndsTheCopyAfterTheHeader) {
    fail("beginReport", -3801);
    EXPECT_EQ(adapter->journal().printByNumber(1, -1), 13);
    EXPECT_TRUE(copyPrinted().empty());
    EXPECT_EQ(script().count("printFooter"), 0u);
}

// A journal path that cannot be opened still prints both heading lines. A later report reaches the
// driver as usual.
TEST_F(JournalTapeTest, JournalThatCannotBeOpenedPrintsHeadingsOnly) {
    setJournalPathForTests(L"/nonexistent-norvex-dir/norvex_tavro.db");
    script().tape = {kSale, L"#0001 01-02-25 09:00"};
    EXPECT_EQ(adapter->journal().printByShift(-1), 0);
    EXPECT_EQ(copyPrinted(), (std::vector<std::wstring>{L"КОНТРОЛЬНАЯ ЛЕНТА", L"Смена №42"}));
    EXPECT_EQ(adapter->reports().report(1), 0);
    EXPECT_EQ(script().calls.back(), "report 1");
}

} // namespace
} // namespace adapter_test
