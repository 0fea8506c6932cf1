// Fiscal documents and free text over the scripted driver: the line buffer, header rows
// around the receipt, titled copies, the purchase flag, and closing whatever happens.
#include <string>
#include <vector>

#include "AdapterFixture.h"

namespace adapter_test {
namespace {

using namespace Orn::Fptr;  // parameter slot names

using Orn::Fptr::Norvex::DocumentLine;
using Orn::Fptr::Norvex::kNoHeaderRowLimit;

// The calls that put something on paper or change the receipt, in order.
std::vector<std::string> paperAndReceipt() {
    // Keeps calls that start with one of the prefixes, in journal order, so register reads, state
    // and mode calls drop out. No prefix starts another one ("printText" is not a prefix of
    // "printFormattedText"), so each call is kept at most once.
    std::vector<std::string> out;
    for (const std::string& c : script().calls)
        for (const char* prefix : {"printText", "printFormattedText", "openCheque", "registration", "closeCheque",
                                   "cancelCheque", "printLastCopy"})
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

class DocumentTest : public AdapterTest {
protected:
    // Clears the journal after the base setup so each test sees only the calls it causes.
    void SetUp() override {
        AdapterTest::SetUp();
        script().calls.clear();
    }
    // Only the text of each buffered row; attributes are dropped.
    std::vector<std::wstring> rows() const {
        std::vector<std::wstring> out;
        for (const DocumentLine& l : adapter->documents().documentBuffer()) out.push_back(l.text);
        return out;
    }
    // Asserts the open succeeded, then clears the journal so the test's expectations start after
    // openCheque and the reads around it.
    void openDoc(int32_t type, int32_t payType, double total, int32_t printouts) {
        ASSERT_EQ(0, adapter->documents().openFiscalDoc(type, payType, total, printouts));
        script().calls.clear();
    }
};

struct Placement {
    int32_t row, column;
    const wchar_t* text;
};
struct AddStringCase {
    const char* name;
    std::vector<Placement> placements;
    std::vector<std::wstring> rows;
};

// Each AddStringCase runs on a fresh fixture, so the buffer starts empty for every case.
class AddStringTest : public DocumentTest, public ::testing::WithParamInterface<AddStringCase> {};

TEST_P(AddStringTest, PlacesTextAtRowAndColumn) {
    const AddStringCase& c = GetParam();
    // The casts turn -1 and -3 into huge unsigned values; that case still expects 0 and no rows,
    // unlike the far-out row test further down, which expects an error.
    for (const Placement& p : c.placements)
        EXPECT_EQ(0, adapter->documents().addString(static_cast<uint32_t>(p.row), static_cast<uint32_t>(p.column), 0, p.text));
    EXPECT_EQ(c.rows, rows());
    EXPECT_TRUE(script().calls.empty());  // the buffer never talks to the register
}

// Worked expectations: column 5 on an empty row gives five spaces then "ab"; "XYZ" written at
// column 4 over "abcde" replaces "e" and extends the row to "abcdXYZ".
INSTANTIATE_TEST_SUITE_P(
    Cases, AddStringTest,
    ::testing::Values(
        AddStringCase{"RowsBelowAreCreatedEmpty", {{2, 0, L"x"}}, {L"", L"", L"x"}},
        AddStringCase{"ColumnOnAnEmptyRow", {{0, 5, L"ab"}}, {L"     ab"}},
        AddStringCase{"ColumnPastTheEndKeepsTrailingSpaces", {{0, 0, L"abcde"}, {0, 8, L"xy"}},
                      {L"abcde   xy  "}},
        AddStringCase{"LaterTextOverwrites", {{0, 0, L"abcdef"}, {0, 2, L"XY"}}, {L"abXYef"}},
        AddStringCase{"OverwriteRunningPastTheEnd", {{0, 0, L"abcde"}, {0, 4, L"XYZ"}}, {L"abcdXYZ"}},
        AddStringCase{"EmptyTextPastTheEndOnlyPads", {{0, 5, L""}}, {L"    "}},
        AddStringCase{"NegativeRowOrColumnChangesNothing", {{-1, 0, L"a"}, {0, -3, L"b"}}, {}}),
    [](const ::testing::TestParamInfo<AddStringCase>& info) { return std::string(info.param.name); });

// Both strings share row 0, so one row exists; its attribute is the one from the last addString,
// 0x02, not 0x10.
TEST_F(DocumentTest, TheLastAttributeOnARowWins) {
    adapter->documents().addString(0, 0, 0x10, L"ab");
    adapter->documents().addString(0, 3, 0x02, L"cd");
    ASSERT_EQ(1u, adapter->documents().documentBuffer().size());
    EXPECT_EQ(0x02, adapter->documents().documentBuffer()[0].attribute);
}

// Row 0x7FFFFFF0 would need billions of rows, so addString refuses it with error code -22 and
// returns non-zero.
TEST_F(DocumentTest, RowFarOutIsReportedInsteadOfExhaustingMemory) {
    EXPECT_NE(0, adapter->documents().addString(0x7FFFFFF0u, 0, 0, L"x"));
    EXPECT_EQ(-22, adapter->error().code());
}

// After a reset, each limit keeps the smaller value: 7, then 4, then 9 leaves 4. Passing
// kNoHeaderRowLimit resets it again.
TEST_F(DocumentTest, LimitHeaderRowsKeepsTheSmallestRowUntilReset) {
    adapter->documents().limitHeaderRows(kNoHeaderRowLimit);
    adapter->documents().limitHeaderRows(7);
    adapter->documents().limitHeaderRows(4);
    adapter->documents().limitHeaderRows(9);
    EXPECT_EQ(4u, adapter->documents().currentHeaderRowLimit());
    adapter->documents().limitHeaderRows(kNoHeaderRowLimit);
    EXPECT_EQ(kNoHeaderRowLimit, adapter->documents().currentHeaderRowLimit());
}

// checkState 1 makes the driver report a receipt still open, so opening cancels it first. The
// total 12.5 is then kept in Summ, which reads back as "12.500000".
TEST_F(DocumentTest, OpeningCancelsAReceiptLeftOpenAndEmptiesTheBuffer) {
    adapter->documents().addString(0, 0, 0, L"old");
    script().checkState = 1;
    ASSERT_EQ(0, adapter->documents().openFiscalDoc(0, 1, 12.5, 1));
    EXPECT_EQ(1u, script().count("cancelCheque"));
    EXPECT_TRUE(adapter->documents().isFiscalDocOpened());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(L"12.500000", adapter->registerReadings().summ.toText());
}

// With limit 4, rows 2 and 3 print before openCheque and rows 4 and 5 after it. Rows 0 and 1 exist
// only as empty padding and print nothing. Row 5 at column 1 keeps its leading space. The price
// 1999 is 19.99 in hundredths.
TEST_F(DocumentTest, RowsBeforeThePositionFieldsPrintBeforeTheReceiptOpens) {
    script().checkState = 1;
    openDoc(0, 0, 19.99, 1);
    adapter->documents().addString(2, 0, 0, L"row2");
    adapter->documents().addString(3, 0, 0x10, L"row3");
    adapter->documents().limitHeaderRows(kNoHeaderRowLimit);
    adapter->documents().limitHeaderRows(4);
    adapter->documents().addString(4, 0, 0, L"row4");
    adapter->documents().addString(5, 1, 0, L"row5");
    ASSERT_EQ(0, adapter->documents().closeFiscalDoc(true));
    const std::vector<std::string> expected{
        "printText \"row2\"", "printText \"row3\"", "openCheque 0 1", "printText \"row4\"",
        "printText \" row5\"", "registration 1 1999 1 flags=0 \"\"", "closeCheque 0 0"};
    EXPECT_EQ(expected, paperAndReceipt());
    EXPECT_EQ(L"73", adapter->answerFieldText(0));
    EXPECT_FALSE(adapter->documents().isFiscalDocOpened());
}

TEST_F(DocumentTest, PrintFormatStringSelectsTheHeightFromTheAttribute) {
    // The attribute decides the receipt height: 0x10 and 0x7F give 1, 0x00 and 0x2F give 3.
    const struct { int8_t attribute; int height; } cases[] = {{0x10, 1}, {0x00, 3}, {0x2F, 3}, {0x7F, 1}};
    for (const auto& c : cases) {
        // printFormatString clears the check-only flag, so it is set again on each pass.
        adapter->setTextFieldsCheckOnly(true);
        ASSERT_EQ(0, adapter->printFormatString(c.attribute, L"t"));
        EXPECT_EQ(c.height, adapter->currentTextFormat().receipt.height) << int(c.attribute);
        EXPECT_FALSE(adapter->textFieldsCheckOnly());
    }
}

// Three printouts give the receipt plus two copies. Each copy prints the title, the rows under the
// limit ("HEAD"), then printLastCopy. The 10-character title is centred in 20 columns with five
// spaces on each side. bit1 is set only while the title prints and is false afterwards.
TEST_F(DocumentTest, CopiesAreHeadedByACentredTitleAndTheHeaderRows) {
    script().checkState = 1;
    script().charLineLength = 20;
    openDoc(0, 0, 5.0, 3);
    adapter->documents().addString(0, 0, 0, L"HEAD");
    adapter->documents().limitHeaderRows(kNoHeaderRowLimit);
    adapter->documents().limitHeaderRows(1);
    adapter->documents().addString(1, 0, 0, L"BODY");
    ASSERT_EQ(0, adapter->documents().closeFiscalDoc(true));
    const std::string copy = "printFormattedText \"     КОПИЯ ЧЕКА     \" 91=true";
    const std::vector<std::string> expected{
        "printText \"HEAD\"", "openCheque 0 1", "printText \"BODY\"", "registration 1 500 1 flags=0 \"\"",
        "closeCheque 0 0", copy, "printText \"HEAD\"", "printLastCopy", copy, "printText \"HEAD\"",
        "printLastCopy"};
    EXPECT_EQ(expected, paperAndReceipt());
    EXPECT_FALSE(adapter->currentTextFormat().attributes.bit1);
}

TEST_F(DocumentTest, PurchaseFlagFollowsThePaymentTypeForNonSaleDocuments) {
    // Type 4 takes the purchase flag 2 from typeClose: typeClose 0 clears it (2 to 0), typeClose 1
    // sets it (0 to 2). Type 1 with typeClose 3 adds it to 1, giving 3. Type 0 leaves the flags as
    // they were.
    const struct { int32_t type, typeClose, flagsBefore, flagsSent; } cases[] = {
        {4, 0, 2, 0}, {4, 1, 0, 2}, {1, 3, 1, 3}, {0, 1, 0, 0}, {0, 0, 2, 2}};
    for (const auto& c : cases) {
        adapter->setRegistrationFlags(c.flagsBefore);
        openDoc(c.type, c.typeClose, 1.0, 1);
        ASSERT_EQ(0, adapter->documents().closeFiscalDoc(true));
        EXPECT_EQ(c.flagsSent, adapter->currentRegistrationFlags()) << c.type << " " << c.typeClose;
        EXPECT_EQ(1u, script().count("closeCheque 0 " + std::to_string(c.typeClose)));
    }
}

// The total is checked before any driver call, so even with checkState 2 the journal stays empty.
// The return is 65535, and the error carries code -6 with parameter code -9.
TEST_F(DocumentTest, NegativeTotalIsRefusedBeforeTheRegisterIsAsked) {
    script().checkState = 2;
    EXPECT_EQ(65535, adapter->documents().openFiscalDoc(1, 0, -12.34, 1));
    EXPECT_EQ(-6, adapter->error().code());
    EXPECT_EQ(-9, adapter->error().parameterCode());  // "Ошибка в Summ"
    EXPECT_TRUE(script().calls.empty());
    EXPECT_FALSE(adapter->documents().isFiscalDocOpened());
}

TEST_F(DocumentTest, TheTotalRegisteredIsTheOneTheDocumentWasOpenedWith) {
    // A cash move while the document is assembled reads the drawer into parameter Summ.
    script().checkState = 1;
    // Register 10 is the drawer read by moveCash. The registration still carries 100, the 1.0 the
    // document was opened with.
    script().registers[10] = -5;
    openDoc(0, 0, 1.0, 1);
    ASSERT_EQ(0, adapter->receipts().moveCash(0, 2.0, L""));
    ASSERT_EQ(0, adapter->documents().closeFiscalDoc(true));
    EXPECT_EQ(1u, script().count("registration 1 100 1 flags=0 \"\""));
}

TEST_F(DocumentTest, FreeFieldsOnlyArePrintedOnceAfterTheReceiptOpens) {
    // Until a position field sets a limit, every row belongs to the body.
    EXPECT_EQ(0u, adapter->documents().currentHeaderRowLimit());
    script().checkState = 1;
    // Ten columns equal the title's length, so the copy title gets no padding.
    script().charLineLength = 10;   // the copy title's width
    // Two printouts give one copy. With no limit set, no row counts as a header row, so the copy
    // reprints no rows.
    openDoc(0, 0, 5.0, 2);
    adapter->documents().addString(0, 0, 0, L"FIRST");
    adapter->documents().addString(1, 0, 0, L"SECOND");
    ASSERT_EQ(0, adapter->documents().closeFiscalDoc(true));
    const std::vector<std::string> expected{
        "openCheque 0 1", "printText \"FIRST\"", "printText \"SECOND\"", "registration 1 500 1 flags=0 \"\"",
        "closeCheque 0 0", "printFormattedText \"КОПИЯ ЧЕКА\" 91=true", "printLastCopy"};
    EXPECT_EQ(expected, paperAndReceipt());
}

TEST_F(DocumentTest, AnnullingOpensThenCancelsAndAnswersThePreviousReceiptNumber) {
    // field5 is the previous receipt number as the answer gives it: 178 gives "B100", 1 gives
    // "0000", and 0 gives "FFFF".
    const struct { int64_t checkNumber; const wchar_t* field5; } cases[] = {
        {178, L"B100"}, {1, L"0000"}, {0, L"FFFF"}};
    for (const auto& c : cases) {
        script().checkNumber = c.checkNumber;
        openDoc(5, 0, 3.0, 2);
        adapter->documents().addString(0, 0, 0, L"never printed");
        // Passing false cancels instead of closing, so the buffered row never reaches paper and
        // the buffer is emptied.
        ASSERT_EQ(0, adapter->documents().closeFiscalDoc(false));
        EXPECT_EQ((std::vector<std::string>{"openCheque 0 5", "cancelCheque"}), paperAndReceipt());
        EXPECT_FALSE(adapter->documents().isFiscalDocOpened());
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(6, adapter->answerFieldCount());
        EXPECT_EQ(c.field5, adapter->answerFieldText(5));
    }
}

TEST_F(DocumentTest, FailedPrintStillClosesTheDocument) {
    openDoc(0, 0, 1.0, 2);
    adapter->documents().addString(0, 0, 0, L"x");
    // Makes every closeCheque throw a register error with code -3831.
    fail("closeCheque", -3831);
    // The failure returns 3, yet the document is closed and the buffer emptied. The copies are
    // skipped because closeCheque never finished.
    EXPECT_EQ(3, adapter->documents().closeFiscalDoc(true));
    EXPECT_FALSE(adapter->documents().isFiscalDocOpened());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(0u, script().count("printLastCopy"));
    EXPECT_EQ(L"10", adapter->answerFieldText(0));  // the receipt opening's fields, not the document's
}

TEST_F(DocumentTest, PrintStringSkipsControlLinesButPrintsEmptyOnes) {
    // A line starting with a tab is dropped without a driver call. An empty line still prints as
    // an empty printText.
    EXPECT_EQ(0, adapter->printString(L"\tindented"));
    EXPECT_TRUE(paperAndReceipt().empty());
    EXPECT_EQ(0, adapter->printString(L""));
    EXPECT_EQ(0, adapter->printString(L"текст"));
    EXPECT_EQ((std::vector<std::string>{"printText \"\"", "printText \"текст\""}), paperAndReceipt());
}

TEST_F(DocumentTest, CutFeedsTheGivenLinesFirst) {
    // Zero or negative counts feed nothing; 3 feeds three empty lines. Every case ends with a
    // partial cut.
    const struct { int32_t lines; size_t feeds; } cases[] = {{0, 0}, {-2, 0}, {3, 3}};
    for (const auto& c : cases) {
        script().calls.clear();
        ASSERT_EQ(0, adapter->cut(c.lines));
        EXPECT_EQ(std::vector<std::string>(c.feeds, "printText \"\""), paperAndReceipt());
        EXPECT_EQ("cut partial", script().calls.back());
    }
}

TEST_F(DocumentTest, FooterAndCaptionRunInTheirModes) {
    // The footer prints in mode 2, then the adapter returns to mode 0, with a state read after
    // each mode change. The answer's first field is "00".
    ASSERT_EQ(0, adapter->closeNonFiscalDoc());
    EXPECT_EQ(L"00", adapter->answerFieldText(0));
    EXPECT_EQ((std::vector<std::string>{"setMode 2", "state", "printFooter", "setMode 0", "state"}),
              script().callsFrom("setMode 2"));
    script().calls.clear();
    // setCaption runs in mode 4 and leaves it with resetMode rather than setMode 0.
    ASSERT_EQ(0, adapter->registerSettings().setCaption(118, L"Ivanov"));
    EXPECT_EQ((std::vector<std::string>{"setMode 4", "state", "setCaption 118 Ivanov", "resetMode", "state"}),
              script().calls);
}

TEST_F(DocumentTest, AccessorsKeepTheLastErrorAndReturnTheCurrentText) {
    script().captionText = L"Кассир";
    EXPECT_EQ(L"Кассир", adapter->cashier());
    // serialNumber falls back to this stored text when the register 22 read fails, and it keeps
    // that read's error code.
    adapter->registerReadings().serialNumber.setText(L"00012345");
    fail("getRegister 22,0,0", -3807);
    EXPECT_EQ(L"00012345", adapter->serialNumber());
    EXPECT_EQ(-3807, adapter->error().code());
    // When the caption read fails, cashier gives an empty string.
    fail("caption", -3831);
    EXPECT_EQ(L"", adapter->cashier());
    // date() is eight characters with '-' at index 2; time() has ':' at index 2.
    const std::wstring d = adapter->date();
    EXPECT_EQ(8u, d.size());
    EXPECT_EQ(L'-', d[2]);
    EXPECT_EQ(L':', adapter->time()[2]);
}

} // namespace
} // namespace adapter_test
