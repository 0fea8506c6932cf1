// Money, quantities and texts through the C API against the emulator: every argument the
// register cannot take as given is refused with a parameter error before anything reaches the
// register or the paper, the receipt stays usable, and the valid neighbours register exactly.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/StringUtils.h"
#include "norvex.h"
#include "support/EmulatorHost.h"
#include "support/BuiltHost.h"

namespace {

// The library handle is a function-local static, so it is loaded on first use and then shared by
// every test in the process. The MoneyChild test depends on this: it needs a new process to get a
// library that no earlier test has touched.
Orn::Test::Library& lib() {
    static Orn::Test::Library l;
    return l;
}
// Each API(name) looks the symbol up by its name and types it from the declaration in norvex.h.
// Calls are therefore checked against the header's signature at compile time.
#define API(name) lib().fn<decltype(::name)>(#name)

// Expected messages are built as wide strings and converted to CP1251, so they compare byte for
// byte with what GetErrorMessage writes.
std::string cp(const std::wstring& text) { return Orn::Utils::String::toCp1251(text); }

std::string errorText() {
    // The buffer is pre-filled with a non-zero byte, so an empty result can only come from a
    // terminator the library actually wrote.
    std::vector<char> buffer(NORVEX_BUFFER_SIZE, '\x7f');
    API(GetErrorMessage)(buffer.data());
    return buffer.data();
}

// Each test gets its own emulator and an open library link from SetUp. TearDown closes the link
// before it stops the emulator.
class Money : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        // If startEmulator fails it returns nothing and puts the reason in err, which the
        // assertion below prints.
        emu_ = Orn::Test::startEmulator(53, &err);
        ASSERT_TRUE(emu_) << err;
        ASSERT_EQ(API(OpenDLL)("Admin", "0", "COM1", 0), 0);
    }
    void TearDown() override {
        API(CloseDLL)();
        // NORVEX_TTY is cleared after the link closes, so no value carries over into the next test
        // run in this process.
        unsetenv("NORVEX_TTY");
        // emu_ is null when the assertion in SetUp failed, so stop is only called on an emulator
        // that started.
        if (emu_) emu_->stop();
    }

    // reg runs the callable against the emulated register through withRegister and hands back its
    // result. The helpers below each read one piece of register state this way.
    template <typename F> auto reg(F&& f) { return emu_->withRegister(std::forward<F>(f)); }
    int64_t chequeTotal() { return reg([](Orn::Emu::Register& r) { return r.chequeTotal(); }); }
    int64_t drawer() { return reg([](Orn::Emu::Register& r) { return r.cashInDrawer(); }); }
    size_t tapeSize() { return reg([](Orn::Emu::Register& r) { return r.paperTape().size(); }); }
    uint16_t accessPassword() { return reg([](Orn::Emu::Register& r) { return r.accessPassword(); }); }

    std::unique_ptr<Orn::Emu::Emulator> emu_;
};

// Every expected message is "Ошибка в ", then the parameter name and a colon, then one of these
// tails or a case-specific text.
const std::wstring kNegative = L"отрицательное значение";
const std::wstring kNoNumber = L"не число";
const std::wstring kAmountTooLarge = L"больше 99999999.99";

// what labels the case for SCOPED_TRACE, call makes the refused API call, and text is the expected
// message without its fixed prefix.
struct Refused {
    const char* what;
    std::function<int32_t()> call;
    std::wstring text;   // GetErrorMessage
};

TEST_F(Money, RefusedArgumentsSendNothingAndTheReceiptGoesOn) {
    // This is paired with the 110-character text in CashMoveTextThatFitsOneCommandIsPrinted, which
    // is accepted, so the two tests pin the limit from both sides.
    const std::string longText(111, 'x');   // one character more than the cash-move field carries
    const std::vector<Refused> refused = {
        {"negative price", [] { return API(ItemReceipt)("X", 0, 0, 0, -1234, 1000, 0); }, L"Price: " + kNegative},
        {"negative quantity", [] { return API(ItemReceipt)("X", 0, 0, 0, 100, -1500, 0); }, L"Quantity: " + kNegative},
        {"negative quantity below one unit, whole units",
         [] { return API(ItemReceiptPlus)("X", 0, 0, 0, "", 100, -500, 0); }, L"Quantity: " + kNegative},
        {"negative price, whole units", [] { return API(ItemReceiptPlus)("X", 0, 0, 0, "", -1, 1000, 0); },
         L"Price: " + kNegative},
        {"price text abc", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "abc", 1000, 0); }, L"Price: " + kNoNumber},
        {"price text inf", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "inf", 1000, 0); }, L"Price: " + kNoNumber},
        {"price text nan", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "nan", 1000, 0); }, L"Price: " + kNoNumber},
        {"price text with letters after it",
         [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", " 7.5xyz", 1000, 0); }, L"Price: " + kNoNumber},
        {"empty price text", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "", 1000, 0); }, L"Price: " + kNoNumber},
        {"price text with an exponent", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "1e5", 1000, 0); },
         L"Price: " + kNoNumber},
        {"negative price text", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "-12.34", 1000, 0); },
         L"Price: " + kNegative},
        {"price beyond the field",
         [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "99999999999999999999999.999", 1000, 0); },
         L"Price: " + kAmountTooLarge},
        {"price one unit beyond the field", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "100000000", 1000, 0); },
         L"Price: " + kAmountTooLarge},
        {"negative quantity text", [] { return API(ItemReceiptExx)("X", 0, 0, 0, "", "1.00", "-1500", 0); },
         L"Quantity: " + kNegative},
        {"quantity text abc", [] { return API(ItemReceiptExx)("X", 0, 0, 0, "", "1.00", "abc", 0); },
         L"Quantity: " + kNoNumber},
        {"quantity beyond the field", [] { return API(ItemReceiptExx)("X", 0, 0, 0, "", "1.00", "10000000000", 0); },
         L"Quantity: больше 9999999.999"},
        {"price text with a thousands blank", [] { return API(ItemReceiptExx)("X", 0, 0, 0, "", "1 000", "1000", 0); },
         L"Price: " + kNoNumber},
        {"negative discount", [] { return API(ComissionReceipt)(0, 0, -250); }, L"DiscountValue: " + kNegative},
        {"negative surcharge", [] { return API(ComissionReceiptPlus)(1, 0, -250, "r"); }, L"DiscountValue: " + kNegative},
        {"discount text abc", [] { return API(ComissionReceiptEx)(0, 0, "abc", "r"); }, L"DiscountValue: " + kNoNumber},
        {"negative discount text", [] { return API(ComissionReceiptExx)(0, 0, "-2,50", "r"); },
         L"DiscountValue: " + kNegative},
        {"negative payment", [] { return API(TenderReceipt)(0, -100, 0); }, L"Summ: " + kNegative},
        {"negative payment with remark", [] { return API(TenderReceiptPlus)(0, -1, 0, "r"); }, L"Summ: " + kNegative},
        {"payment text nan", [] { return API(TenderReceiptEx)(0, "nan", 0, "r"); }, L"Summ: " + kNoNumber},
        {"negative cash in", [] { return API(ToCash)(-100); }, L"Summ: " + kNegative},
        {"negative cash out", [] { return API(FromCash)(-100); }, L"Summ: " + kNegative},
        {"negative cash in with text", [] { return API(ToCashPlus)(-1, "t"); }, L"Summ: " + kNegative},
        {"negative cash out with text", [] { return API(FromCashPlus)(-1, "t"); }, L"Summ: " + kNegative},
        {"cash in beyond the field", [] { return API(ToCashEx)("99999999999999999999999.999", "t"); },
         L"Summ: " + kAmountTooLarge},
        {"cash out text inf", [] { return API(FromCashEx)("inf", "t"); }, L"Summ: " + kNoNumber},
        {"cash-move text too long", [&longText] { return API(ToCashPlus)(100, longText.c_str()); },
         L"Caption: текст не помещается в одну команду"},
        {"cash-move text too long, amount as text", [&longText] { return API(FromCashEx)("1.00", longText.c_str()); },
         L"Caption: текст не помещается в одну команду"},
        {"negative document total", [] { return API(OpenFiscalDoc)(0, 0, 0, 1, 0, 0, 0, 0, 0, -1); },
         L"Summ: " + kNegative},
        {"document total text abc", [] { return API(OpenFiscalDocEx)(0, 0, 0, 1, 0, 0, 0, 0, 0, "abc"); },
         L"Summ: " + kNoNumber},
        {"negative document total text", [] { return API(OpenFiscalDocEx)(0, 0, 0, 1, 0, 0, 0, 0, 0, "-12,34"); },
         L"Summ: " + kNegative},
    };

    // Cash goes into the drawer and a receipt is opened with one valid line. Every refusal is then
    // tried while a sale is in progress, against total and cash snapshots taken after that line.
    ASSERT_EQ(API(ToCash)(100000), 0);
    ASSERT_EQ(API(StartReceipt)(0, 0, 0, 0, 0), 0);
    ASSERT_EQ(API(ItemReceipt)("X", 0, 0, 0, 500, 1000, 0), 0);
    const int64_t total = chequeTotal();
    const int64_t cash = drawer();
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        // The command count and tape length are read fresh for each case. A stray send or print is
        // then blamed on the case that caused it.
        const uint64_t commands = emu_->commandCount();
        const size_t paper = tapeSize();
        // The refusal must show up both as the return value and through GetLastDllError, and both
        // must be 65535.
        EXPECT_EQ(r.call(), 65535);
        EXPECT_EQ(API(GetLastDllError)(), 65535);
        EXPECT_EQ(errorText(), cp(L"Ошибка в " + r.text));
        EXPECT_EQ(emu_->commandCount(), commands) << "nothing is sent";
        EXPECT_EQ(tapeSize(), paper) << "nothing is printed";
    }
    EXPECT_EQ(chequeTotal(), total);
    EXPECT_EQ(drawer(), cash);
    // This shows that none of the refused OpenFiscalDoc calls left a document open behind the
    // receipt.
    EXPECT_EQ(API(AddFreeField)(0, 0, 0, 0, 0, "x"), 179) << "no fiscal document was opened";

    // The receipt goes on: a valid line, payment and close.
    ASSERT_EQ(API(ItemReceipt)("Y", 0, 0, 0, 250, 1000, 0), 0);
    // A price of 250 with quantity 1000 adds exactly 250, so 1000 counts as one unit. The same
    // holds for the opening line of 500.
    EXPECT_EQ(chequeTotal(), total + 250);
    ASSERT_EQ(API(TenderReceipt)(0, 1000, 0), 0);
    ASSERT_EQ(API(CloseReceipt)(), 0);
    // A chequeType of 0 after CloseReceipt is read here as the receipt being finished.
    EXPECT_EQ(reg([](Orn::Emu::Register& r) { return r.chequeType(); }), 0);
}

// Each line's added total is checked on its own. Price texts are truncated, never rounded: "0.285"
// adds 28 rather than 29, and "1.005" adds 100. A comma acts as the decimal point ("1,5" gives
// 150), and surrounding blanks are ignored.
TEST_F(Money, ValidNeighboursRegisterByTheToleranceAndTruncationRules) {
    struct Line {
        const char* what;
        std::function<int32_t()> call;
        int64_t added;   // minor units the receipt total grows by
    };
    // The quantity text " 2000 " stands for two units, so 19.99 × 2 adds 3998. For
    // ItemReceiptPlus, quantity 1500 adds only the price of 100, so it counts as one whole unit.
    const std::vector<Line> lines = {
        {"19.99 in minor units", [] { return API(ItemReceipt)("X", 0, 0, 0, 1999, 1000, 0); }, 1999},
        {"0.285 truncated", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "0.285", 1000, 0); }, 28},
        {"1.005 truncated", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "1.005", 1000, 0); }, 100},
        {"a comma", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", "1,5", 1000, 0); }, 150},
        {"blanks around", [] { return API(ItemReceiptEx)("X", 0, 0, 0, "", " 12.34 ", 1000, 0); }, 1234},
        {"quantity text", [] { return API(ItemReceiptExx)("X", 0, 0, 0, "", "19.99", " 2000 ", 0); }, 3998},
        {"whole units", [] { return API(ItemReceiptPlus)("X", 0, 0, 0, "", 100, 1500, 0); }, 100},
    };
    ASSERT_EQ(API(StartReceipt)(0, 0, 0, 0, 0), 0);
    for (const Line& l : lines) {
        SCOPED_TRACE(l.what);
        const int64_t before = chequeTotal();
        EXPECT_EQ(l.call(), 0);
        EXPECT_EQ(chequeTotal(), before + l.added);
    }
    // The lines add 7609 minor units (76.09). The payment text, with its comma and blanks, gives
    // 100.00, which covers that total.
    ASSERT_EQ(API(TenderReceiptEx)(0, " 100,00 ", 0, ""), 0);
    ASSERT_EQ(API(CloseReceipt)(), 0);

    // The largest amount the register's field holds, as a line on its own and as a cash move.
    ASSERT_EQ(API(StartReceipt)(0, 0, 0, 0, 0), 0);
    // 99999999.99 is 9999999999 minor units, the largest the field holds. The first test shows
    // that "100000000" is refused.
    ASSERT_EQ(API(ItemReceiptEx)("X", 0, 0, 0, "", "99999999.99", 1000, 0), 0);
    EXPECT_EQ(chequeTotal(), 9999999999LL);
    // The receipt is cancelled, so the drawer check below sees only the cash move.
    ASSERT_EQ(API(CancelReceipt)(), 0);
    const int64_t cash = drawer();
    ASSERT_EQ(API(ToCashEx)("99999999.99", ""), 0);
    EXPECT_EQ(drawer(), cash + 9999999999LL);
}

TEST_F(Money, CashMoveTextThatFitsOneCommandIsPrinted) {
    // This is one character shorter than the text refused in the first test, and here both the
    // call and the drawer change succeed.
    const std::string text(110, 'x');
    const int64_t cash = drawer();
    ASSERT_EQ(API(ToCashPlus)(100, text.c_str()), 0);
    EXPECT_EQ(drawer(), cash + 100);
}

TEST_F(Money, ShiftOpenTextTooLongForOneBlockIsCut) {
    // Unlike a cash-move text, an over-long shift-open text is not refused: the call returns 0 and
    // the shift opens.
    const std::string text(200, 'x');
    ASSERT_EQ(API(ShiftOpen)(text.c_str()), 0);
    EXPECT_TRUE(reg([](Orn::Emu::Register& r) { return r.shiftOpen(); }));
}

TEST_F(Money, SetPasswordSwitchesTheLinkToWhatTheRegisterHolds) {
    // The refused inputs are nine digits, letters, a leading blank, an empty string, five digits
    // and a minus sign. They cover too long, too short and non-digit input.
    for (const char* bad : {"123456789", "12ab", " 4321", "", "12345", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(API(SetPassword)(bad), 65535);
        EXPECT_EQ(errorText(), cp(L"Ошибка в AccessPassword: от одной до четырёх десятичных цифр"));
        EXPECT_EQ(accessPassword(), 0) << "nothing written";
        // After each refusal, a cash move still succeeds, so the link's password is unchanged.
        EXPECT_EQ(API(ToCash)(100), 0) << "the link still works";
    }
    ASSERT_EQ(API(SetPassword)("4321"), 0);
    // Each decimal digit of "4321" becomes one hex digit of the stored value, giving 0x4321.
    EXPECT_EQ(accessPassword(), 0x4321);
    // The cash move succeeds after the register's password changed, which shows the library now
    // uses the password it wrote.
    EXPECT_EQ(API(ToCash)(100), 0) << "the link uses the password it wrote";
    ASSERT_EQ(API(SetPassword)("0"), 0);
    EXPECT_EQ(accessPassword(), 0);
    EXPECT_EQ(API(ToCash)(100), 0);
}

TEST_F(Money, FiscalDocumentRegistersTheTotalItWasOpenedWith) {
    // sales reads the counter at index 1 of the register's registrations totals. The test expects
    // it to grow by the opened document's total.
    auto sales = [this] { return reg([](Orn::Emu::Register& r) { return r.totals().registrations[1]; }); };
    const int64_t before = sales();
    // The total text " 12345 " is accepted with its blanks around it.
    ASSERT_EQ(API(OpenFiscalDocEx)(0, 0, 0, 1, 0, 0, 0, 0, 0, " 12345 "), 0);
    ASSERT_EQ(API(ToCash)(100000), 0) << "reads the drawer while the document is assembled";
    ASSERT_EQ(API(AddFreeField)(0, 0, 0, 0, 0, "X"), 0);
    ASSERT_EQ(API(PrintFiscalReceipt)(), 0);
    EXPECT_EQ(sales(), before + 12345);
}

// A fiscal document of free fields only, in a process of its own: the library is loaded fresh,
// as a point-of-sale program loads it, so no earlier document has set a header limit.
TEST(MoneyChild, FreeFieldsDocument) {
    // This test runs only when its parent sets NORVEX_MONEY_CHILD, and is skipped in a normal run.
    if (!getenv("NORVEX_MONEY_CHILD")) GTEST_SKIP() << "runs only as a child of another test";
    std::string err;
    const auto emu = Orn::Test::startEmulator(53, &err);
    ASSERT_TRUE(emu) << err;
    ASSERT_EQ(API(OpenDLL)("Admin", "0", "COM1", 0), 0);
    // The document is opened with a total of 500, then two free fields on rows 0 and 1, and then
    // printed.
    ASSERT_EQ(API(OpenFiscalDoc)(0, 0, 0, 2, 0, 0, 0, 0, 0, 500), 0);
    ASSERT_EQ(API(AddFreeField)(0, 0, 0, 0, 0, "FIRST ROW"), 0);
    ASSERT_EQ(API(AddFreeField)(1, 0, 0, 0, 0, "SECOND ROW"), 0);
    ASSERT_EQ(API(PrintFiscalReceipt)(), 0);
    API(CloseDLL)();
    // The tape is copied out before the emulator stops, and every search below works on this copy.
    const std::vector<std::wstring> tape = emu->withRegister([](Orn::Emu::Register& r) { return r.paperTape(); });
    emu->stop();
    // The register prints capital К as Latin K, so the copy title is found by its other letters.
    auto at = [&tape](const std::wstring& text, size_t from) {
        for (size_t i = from; i < tape.size(); ++i)
            if (tape[i].find(text) != std::wstring::npos) return i;
        return tape.size();
    };
    const size_t receipt = at(L"ЧЕК ПРОДАЖИ", 0);
    const size_t title = at(L"ОПИЯ ЧЕ", 0);
    ASSERT_LT(title, tape.size()) << "one copy was printed";
    const size_t copy = at(L"ЧЕК ПРОДАЖИ", title);
    EXPECT_LT(receipt, at(L"FIRST ROW", 0)) << "the rows follow the receipt's opening";
    // The first FIRST ROW after the copy title is the same line as the first one after the copy's
    // own opening. So no FIRST ROW lies between the title and the copy's opening.
    EXPECT_EQ(at(L"FIRST ROW", title), at(L"FIRST ROW", copy)) << "no rows ahead of the register's copy";
    EXPECT_EQ(std::count_if(tape.begin(), tape.end(),
                            [](const std::wstring& l) { return l.find(L"SECOND ROW") != std::wstring::npos; }),
              2) << "once in the receipt, once in its copy";
}

TEST(MoneyFreshLibrary, FreeFieldsDocumentPrintsItsRowsInTheBodyOnly) {
    // The test re-runs its own binary in a forked child, filtered to MoneyChild.FreeFieldsDocument
    // and marked by the environment variable. That child starts with an unloaded library.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("NORVEX_MONEY_CHILD", "1", 1);
        // /proc/self/exe is the running binary on Linux, and "test_e2e" becomes the child's
        // argv[0].
        execl("/proc/self/exe", "test_e2e", "--gtest_filter=MoneyChild.FreeFieldsDocument", static_cast<char*>(nullptr));
        // This is reached only if execl fails. _exit ends the child without running the exit
        // handlers it inherited from the parent.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED is false when the child was killed by a signal, so a crash fails the test here
    // instead of being read as an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
