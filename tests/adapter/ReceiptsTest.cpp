// Receipt operations over the scripted driver: money in minor units, receipt types, sign
// bytes, answer fields, cash movement, header printing and barcodes.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "AdapterFixture.h"

namespace adapter_test {
namespace {

using namespace Orn::Fptr;  // parameter slot names

// The calls after the given one, without the mode polls of updateMode.
std::vector<std::string> stepsFrom(const std::string& first) {
    // The "state" polls are dropped, so step lists depend only on the operation's own calls.
    std::vector<std::string> out;
    for (const std::string& c : script().callsFrom(first))
        if (c != "state") out.push_back(c);
    return out;
}

// True when the exact call text was recorded at least once.
bool called(const std::string& call) { return script().count(call) != 0; }

class ReceiptTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        // Calls made during setup are cleared, so each test sees only its own operation.
        script().checkState = 1;
        script().calls.clear();
    }
    // The text of answer field n as the adapter holds it after the last operation.
    std::wstring field(int n) const { return adapter->answerFieldText(n); }
};

// A price with the minor-unit amount the driver is expected to receive, written as text.
struct MoneyCase {
    double price;
    const char* minorUnits;
};

class MoneyRuleTest : public ReceiptTest, public ::testing::WithParamInterface<MoneyCase> {};

// 19.99 × 100 comes out as 1998.999… in a double, and the tolerance lifts it to 1999. 0.285 gives
// 28.4999… and is truncated to 28. The quantity and name appear in the call, but the remark does
// not.
TEST_P(MoneyRuleTest, PriceReachesTheDriverTruncatedAfterTheToleranceWithoutSign) {
    const MoneyCase c = GetParam();
    ASSERT_EQ(0, adapter->receipts().registration(L"Хлеб", c.price, 1.5, L"remark"));
    EXPECT_TRUE(called(std::string("registration 1 ") + c.minorUnits + " 1.5 flags=0 \"Хлеб\""))
        << script().calls.back();
}

INSTANTIATE_TEST_SUITE_P(Cases, MoneyRuleTest,
                         ::testing::Values(MoneyCase{19.99, "1999"},   // 1998 without the tolerance
                                           MoneyCase{0.285, "28"},     // truncated, not rounded
                                           MoneyCase{1.005, "100"},
                                           MoneyCase{99999999.99, "9999999999"},  // the largest that fits
                                           MoneyCase{123.45, "12345"}));

// What the register cannot take is refused as a parameter error before the driver is called.
struct Refusal {
    // The case's name, the call that should be refused, and the parameter code expected in the
    // error.
    const char* what;
    int32_t (*call)(Orn::Fptr::Norvex::Norvex&);
    int32_t parameterCode;
};

class RefusalTest : public ReceiptTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, NothingReachesTheDriver) {
    const Refusal& r = GetParam();
    script().calls.clear();
    // Every refusal answers 65535 and sets error -6, carrying the offending parameter's code.
    EXPECT_EQ(65535, r.call(*adapter));
    EXPECT_EQ(-6, adapter->error().code());
    EXPECT_EQ(r.parameterCode, adapter->error().parameterCode());
    // The text names the parameter, then the fault.
    const std::wstring parameter = Orn::parameterErrorText(r.parameterCode) + L": ";
    EXPECT_EQ(parameter, adapter->error().description().substr(0, parameter.size()));
    // The message is only built when the expectation fails, so front() is read only when calls is
    // not empty.
    EXPECT_TRUE(script().calls.empty()) << script().calls.front();
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Adapter = Orn::Fptr::Norvex::Norvex;

// Each case's name becomes its test name. 110 characters of cash text are accepted, and 111 are
// refused. Passwords must be 1 to 4 digits with no letters or blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        Refusal{"NegativePrice", [](Adapter& a) { return a.receipts().registration(L"x", -12.34, 1.0, L""); }, -5},
        Refusal{"PriceNaN", [](Adapter& a) { return a.receipts().registration(L"x", kNaN, 1.0, L""); }, -5},
        Refusal{"PriceInfinite", [](Adapter& a) { return a.receipts().registration(L"x", kInf, 1.0, L""); }, -5},
        Refusal{"PriceBeyondTheField", [](Adapter& a) { return a.receipts().registration(L"x", 1e8, 1.0, L""); }, -5},
        Refusal{"PriceBeyondInt64", [](Adapter& a) { return a.receipts().registration(L"x", 1e300, 1.0, L""); }, -5},
        Refusal{"NegativeQuantity", [](Adapter& a) { return a.receipts().registration(L"x", 1.0, -1.5, L""); }, -7},
        Refusal{"QuantityNaN", [](Adapter& a) { return a.receipts().registration(L"x", 1.0, kNaN, L""); }, -7},
        Refusal{"QuantityBeyondTheField", [](Adapter& a) { return a.receipts().registration(L"x", 1.0, 1e7, L""); }, -7},
        Refusal{"NegativeDiscount", [](Adapter& a) { return a.receipts().discount(0, -2.5, L""); }, -112},
        Refusal{"NegativeSurcharge", [](Adapter& a) { return a.receipts().discount(1, -2.5, L""); }, -112},
        Refusal{"NegativePayment", [](Adapter& a) { return a.receipts().payment(0, -1.0, L""); }, -9},
        Refusal{"PaymentNaN", [](Adapter& a) { return a.receipts().payment(0, kNaN, L""); }, -9},
        Refusal{"NegativeCashIn", [](Adapter& a) { return a.receipts().moveCash(0, -1.0, L""); }, -9},
        Refusal{"NegativeCashOut", [](Adapter& a) { return a.receipts().moveCash(1, -1.0, L""); }, -9},
        Refusal{"CashBeyondTheField", [](Adapter& a) { return a.receipts().moveCash(0, 1e23, L""); }, -9},
        Refusal{"CashTextTooLong", [](Adapter& a) { return a.receipts().moveCash(0, 1.0, std::wstring(111, L'x')); }, -3},
        Refusal{"NegativeDocumentTotal", [](Adapter& a) { return a.documents().openFiscalDoc(0, 0, -1.0, 1); }, -9},
        Refusal{"PasswordTooLong", [](Adapter& a) { return a.registerSettings().setCaption(121, L"123456789"); }, -60},
        Refusal{"PasswordWithLetters", [](Adapter& a) { return a.registerSettings().setCaption(121, L"12ab"); }, -60},
        Refusal{"PasswordWithABlank", [](Adapter& a) { return a.registerSettings().setCaption(121, L" 4321"); }, -60},
        Refusal{"PasswordEmpty", [](Adapter& a) { return a.registerSettings().setCaption(121, L""); }, -60}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

TEST_F(ReceiptTest, CashTextThatFitsOneCommandIsSent) {
    const std::wstring text(110, L'x');
    // 110 characters go out in a single addTextField call.
    ASSERT_EQ(0, adapter->receipts().moveCash(0, 1.0, text));
    EXPECT_TRUE(called("addTextField \"" + std::string(110, 'x') + "\""));
}

TEST_F(ReceiptTest, PasswordOfUpToFourDigitsIsWritten) {
    for (const std::string password : {"0", "0030", "9999"}) {
        script().calls.clear();
        // Each password reaches the driver as written, with leading zeros kept, as "0030" shows.
        EXPECT_EQ(0, adapter->registerSettings().setCaption(121, std::wstring(password.begin(), password.end())));
        EXPECT_EQ(1u, script().count("setCaption 121 " + password));
    }
}

// The calls run in this order: info, the registration, a read of register 20, then info. Field 0
// is the code 11, field 5 the price and field 6 register 20's value, each with six decimals.
TEST_F(ReceiptTest, RegistrationReadsTheStateFirstAndAnswersWithPriceAndTotal) {
    script().registers[20] = 250.5;
    ASSERT_EQ(0, adapter->receipts().registration(L"Молоко", 19.99, 2.0, L""));
    EXPECT_EQ((std::vector<std::string>{"info", "registration 1 1999 2 flags=0 \"Молоко\"", "getRegister 20,0,0",
                                        "info"}),
              stepsFrom("info"));
    EXPECT_EQ(7, adapter->answerFieldCount());
    EXPECT_EQ(L"11", field(0));
    EXPECT_EQ(L"19.990000", field(5));
    EXPECT_EQ(L"250.500000", field(6));
}

TEST_F(ReceiptTest, OpenChequeMapsTheCallersTypes) {
    // Caller types 0, 1, 2, 4 and 5 become register types 1, 2, 2, 4 and 5; 1 and 2 share type 2.
    const struct { int32_t type; int registerType; } cases[] = {{0, 1}, {1, 2}, {2, 2}, {4, 4}, {5, 5}};
    script().checkNumber = 177;
    for (const auto& c : cases) {
        script().calls.clear();
        ASSERT_EQ(0, adapter->receipts().openCheque(c.type)) << c.type;
        EXPECT_EQ((std::vector<std::string>{"setMode 1", "openCheque 0 " + std::to_string(c.registerType), "info"}),
                  stepsFrom("setMode 1"));
        EXPECT_EQ(6, adapter->answerFieldCount());
        EXPECT_EQ(L"10", field(0));
        // The check number 177 is 0xB1. Written low byte first, that gives "B1" followed by "00".
        EXPECT_EQ(L"B100", field(5));  // low byte first
    }
}

TEST_F(ReceiptTest, OpenChequeRefusesUnsupportedTypesWithoutTouchingTheRegister) {
    // Types 3, 6 and 200 are refused, and so is -1. Each answers 6 with the unsupported-type code
    // and makes no driver call.
    for (int32_t type : {3, 6, 200, -1}) {
        script().calls.clear();
        EXPECT_EQ(6, adapter->receipts().openCheque(type)) << type;
        EXPECT_EQ(Orn::Fptr::Norvex::kErrorChequeTypeUnsupported, adapter->error().code());
        EXPECT_TRUE(script().calls.empty()) << type;
    }
}

TEST_F(ReceiptTest, DiscountKindChoosesTheSignByteOfAnAmount) {
    // Kind 0 sends sign byte 1, and any other kind, 1 or -5, sends 0. The amount 10.0 goes out as
    // 1000.
    const struct { int32_t kind; int sign; } cases[] = {{0, 1}, {1, 0}, {-5, 0}};
    script().registers[20] = 90;
    for (const auto& c : cases) {
        script().calls.clear();
        ASSERT_EQ(0, adapter->receipts().discount(c.kind, 10.0, L"note"));
        EXPECT_EQ((std::vector<std::string>{"discount 0 0 " + std::to_string(c.sign) + " 1000", "getRegister 20,0,0",
                                            "info"}),
                  stepsFrom("discount 0 0 " + std::to_string(c.sign) + " 1000"));
        // A discount answers eight fields. Fields 5 and 6 are empty, and field 7 holds register
        // 20.
        ASSERT_EQ(8, adapter->answerFieldCount());
        EXPECT_EQ(L"15", field(0));
        EXPECT_EQ(L"", field(5));
        EXPECT_EQ(L"", field(6));
        EXPECT_EQ(L"90.000000", field(7));
    }
}

// The driver's minor units are divided by 100. A remainder of 150 answers "1.500000", and change
// of 2550 answers "25.500000".
TEST_F(ReceiptTest, PaymentAnswersRemainderAndChangeInCurrencyUnits) {
    script().remainder = 150;
    ASSERT_EQ(0, adapter->receipts().payment(3, 12.5, L""));
    EXPECT_TRUE(called("payment 0 3 1250"));  // the type goes through unchanged
    EXPECT_EQ(L"13", field(0));
    EXPECT_EQ(L"1.500000", field(5));
    EXPECT_EQ(L"0.000000", field(6));

    script().remainder = 0;
    script().change = 2550;
    ASSERT_EQ(0, adapter->receipts().payment(0, 100.0, L""));
    EXPECT_EQ(L"0.000000", field(5));
    EXPECT_EQ(L"25.500000", field(6));
}

// Closing sends "closeCheque 0 0" and answers five fields with code 14. Cancelling answers code
// 17.
TEST_F(ReceiptTest, CloseAndCancelAnswerWithTheirCodes) {
    ASSERT_EQ(0, adapter->receipts().closeCheque());
    EXPECT_TRUE(called("closeCheque 0 0"));
    EXPECT_EQ(L"14", field(0));
    EXPECT_EQ(5, adapter->answerFieldCount());
    ASSERT_EQ(0, adapter->receipts().cancelCheque());
    EXPECT_TRUE(called("cancelCheque"));
    EXPECT_EQ(L"17", field(0));
}

TEST_F(ReceiptTest, RegisterRefusalStopsBeforeTheAnswerFields) {
    ASSERT_EQ(0, adapter->receipts().closeCheque());
    // The driver's -3822 becomes the return value 21. No register read follows, and the answer
    // fields stay as closeCheque left them.
    fail("registration", -3822);  // mapped to 21
    EXPECT_EQ(21, adapter->receipts().registration(L"x", 1.0, 1.0, L""));
    EXPECT_FALSE(called("getRegister 20,0,0"));
    EXPECT_EQ(L"14", field(0));  // still the previous operation's fields
}

TEST_F(ReceiptTest, MoveCashPrintsTheHeaderThenMovesBetweenTwoDrawerReadings) {
    script().registers[10] = 500;
    // Direction 0 answers code 32. Any other direction, 1 or 7, answers 33 and is passed to the
    // driver unchanged.
    const struct { int32_t direction; const wchar_t* code; } cases[] = {{0, L"32"}, {1, L"33"}, {7, L"33"}};
    for (const auto& c : cases) {
        script().calls.clear();
        ASSERT_EQ(0, adapter->receipts().moveCash(c.direction, 15.0, L"размен"));
        // The drawer register 10 is read before and after the move. The script leaves it at 500,
        // so fields 5 and 6 both show 500.
        const std::vector<std::string> steps = stepsFrom("getRegister 10,0,0");
        const std::vector<std::string> expected{"getRegister 10,0,0", "addTextField \"размен\"", "setMode 1",
                                                "moveCash " + std::to_string(c.direction) + " 0 1500",
                                                "getRegister 10,0,0", "info"};
        EXPECT_EQ(expected, steps);
        EXPECT_TRUE(called("printHeader"));
        EXPECT_LT(std::find(script().calls.begin(), script().calls.end(), "printHeader"),
                  std::find(script().calls.begin(), script().calls.end(), "getRegister 10,0,0"));
        ASSERT_EQ(7, adapter->answerFieldCount());
        EXPECT_EQ(c.code, field(0));
        EXPECT_EQ(L"500.000000", field(5));
        EXPECT_EQ(L"500.000000", field(6));
    }
}

// A header that fails is not the operation's failure. The cash still moves and the error code
// stays 0.
TEST_F(ReceiptTest, MoveCashSucceedsWhenOnlyTheHeaderFailed) {
    fail("printHeader", -3807);  // "Нет бумаги" for the header alone
    EXPECT_EQ(0, adapter->receipts().moveCash(0, 10.0, L""));
    EXPECT_TRUE(called("moveCash 0 0 1000"));
    EXPECT_EQ(0, adapter->error().code());
}

// Value 66 is read, then 66 and 284 are each set to 7 in their own mode-4 and mode-0 pair. Option
// 51 is cleared around printHeader and set back to the 1 it held. Then 66 and 284 are written as 1
// and the mode is reset.
TEST_F(ReceiptTest, PrintHeaderSetsSevenLinesPrintsWithoutCutAndRestoresEverything) {
    script().values[66] = 1;
    script().values[51] = 1;
    ASSERT_EQ(0, adapter->printHeader());
    const std::vector<std::string> expected{
        "setMode 4", "value 66",
        "setMode 4", "setValue 66=7", "setMode 0", "setMode 4", "setValue 284=7", "setMode 0",
        "setMode 4", "value 51", "setValue 51=0", "printHeader", "setValue 51=1",
        "setMode 4", "setValue 66=1", "setMode 0", "setMode 4", "setValue 284=1", "setMode 0",
        "resetMode"};
    EXPECT_EQ(expected, stepsFrom("setMode 4"));
}

// When 66 already holds 7, nothing is printed and option 51 is not touched. 66 and 284 are still
// written as 1 afterwards.
TEST_F(ReceiptTest, PrintHeaderWithSevenLinesAlreadySetPrintsNothing) {
    script().values[66] = 7;
    ASSERT_EQ(0, adapter->printHeader());
    EXPECT_FALSE(called("printHeader"));
    EXPECT_FALSE(called("setValue 51=0"));
    EXPECT_TRUE(called("setValue 66=1"));
    EXPECT_TRUE(called("setValue 284=1"));
}

// After the failed print, option 51 is still set back to 1. The header's own error is the one
// reported.
TEST_F(ReceiptTest, PrintHeaderFailureRestoresTheCutOptionAndReportsTheHeaderError) {
    script().values[51] = 1;
    fail("printHeader", -3807);
    EXPECT_EQ(65535, adapter->printHeader());
    EXPECT_EQ(-3807, adapter->error().code());
    EXPECT_EQ((std::vector<std::string>{"printHeader", "setValue 51=1"}), stepsFrom("printHeader"));
}

// A refused restore (-3831) does not replace the header's error -3807.
TEST_F(ReceiptTest, PrintHeaderReportsTheHeaderErrorEvenWhenTheRestoreIsRefused) {
    script().values[51] = 1;
    fail("printHeader", -3807);
    fail("setValue 51=1", -3831);
    EXPECT_EQ(65535, adapter->printHeader());
    EXPECT_EQ(-3807, adapter->error().code());
}

// The picture is centred on the line: with a 384-pixel line, the offset is (384 − width) / 2. The
// answer has five fields with code 1A.
TEST_F(ReceiptTest, BarcodeIsPrintedCentredOnTheLine) {
    script().pixelLineLength = 384;
    ASSERT_EQ(0, adapter->receipts().printBarcode(2, L"4006381333931", 40, 1));  // EAN-13
    const std::string call = script().calls.back();
    ASSERT_EQ(0u, call.rfind("printPicture ", 0)) << call;
    int offset = 0, width = 0;
    ASSERT_EQ(2, std::sscanf(call.c_str(), "printPicture %d %d", &offset, &width));
    EXPECT_GT(width, 0);
    EXPECT_EQ((384 - width) / 2, offset);
    EXPECT_EQ(L"1A", field(0));
    EXPECT_EQ(5, adapter->answerFieldCount());
}

// With a 40-pixel line, the EAN-8 picture does not fit. The call answers 65535 with error -3931
// before printPicture is sent.
TEST_F(ReceiptTest, BarcodeWiderThanTheLineFailsBeforeAnythingIsPrinted) {
    script().pixelLineLength = 40;
    EXPECT_EQ(65535, adapter->receipts().printBarcode(3, L"40170725", 40, 0));  // EAN-8
    EXPECT_EQ(-3931, adapter->error().code());
    EXPECT_FALSE(called("printPicture"));
}

TEST_F(ReceiptTest, BarcodeRendererRefusalsBecomeTheLastError) {
    script().pixelLineLength = 384;
    // A wrong check digit gives -28, and a missing one gives -27; neither reaches the printer.
    const struct { int32_t type; const wchar_t* data; int32_t error; } cases[] = {
        {2, L"4006381333932", -28},  // wrong check digit
        {2, L"400638133393", -27},   // check digit missing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(65535, adapter->receipts().printBarcode(c.type, c.data, 40, 1));
        EXPECT_EQ(c.error, adapter->error().code());
    }
    EXPECT_FALSE(called("printPicture"));
}

// Types 1, 5 and -1 answer 0, with a single info call and no picture. The fields still hold
// closeCheque's code 14.
TEST_F(ReceiptTest, UnsupportedBarcodeTypesReturnZeroAndLeaveTheFields) {
    ASSERT_EQ(0, adapter->receipts().closeCheque());
    for (int32_t type : {1, 5, -1}) {
        script().calls.clear();
        EXPECT_EQ(0, adapter->receipts().printBarcode(type, L"123", 40, 1));
        EXPECT_EQ((std::vector<std::string>{"info"}), script().calls);
        EXPECT_EQ(L"14", field(0));
    }
}

// The total is formatted from the adapter's own reading without any driver call. An empty reading
// gives "0.00", and "1234.5" gives "1234.50".
TEST_F(ReceiptTest, SummFormatsTheTotalWithTwoDecimals) {
    EXPECT_EQ(L"0.00", adapter->summ());
    adapter->registerReadings().summ.setText(L"1234.5");
    EXPECT_EQ(L"1234.50", adapter->summ());
    EXPECT_TRUE(script().calls.empty());
}

} // namespace
} // namespace adapter_test
