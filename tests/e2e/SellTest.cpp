// Selling through the C API against the emulator: receipts with discounts and payments,
// returns and cancellations, cash in and out, non-fiscal texts, fiscal and free documents and
// barcodes. After each, the register's paper tape, counters and control tape must show exactly
// what was asked, and the answer fields and result codes must say the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/StringUtils.h"
#include "emulator/Emulator.h"
#include "emulator/Script.h"
#include "support/BuiltHost.h"

namespace {

using Orn::Test::Library;
using Tape = std::vector<std::wstring>;

// A single Library serves every test in the process and is built on first use. State the library
// keeps between OpenDLL and CloseDLL calls therefore carries from test to test.
Library& lib() {
    static Library l;
    return l;
}

// Texts cross the API in code page 1251 (OpenDLL's flag 0).
std::string cp1251(const std::wstring& text) { return Orn::Utils::String::toCp1251(text); }
// Reads up to the first zero byte, which is why the answer buffers below start zero-filled.
std::wstring fromCp1251(const char* text) { return Orn::Utils::String::fromCp1251(text); }

int32_t call0(const char* name) { return lib().call<int32_t>(name); }

// Each test gets its own emulator with the library opened on its device. The tapes are marked
// right after opening, so checks see only what the test itself made the register print.
class Sell : public ::testing::Test {
protected:
    void SetUp() override {
        emu_ = std::make_unique<Orn::Emu::Emulator>(53);
        std::string err;
        ASSERT_TRUE(emu_->start(&err)) << err;
        ASSERT_EQ(0, Orn::Test::openOnDevice(lib(), emu_->devicePath()));
        // Lines the register wrote while the library opened are left out of printed() and
        // journal().
        mark();
    }
    void TearDown() override {
        // Runs even after a failed assertion, so the library is closed and the emulator stopped
        // before the next test opens a new one.
        call0("CloseDLL");
        unsetenv("NORVEX_TTY");
        emu_->stop();
    }

    // Remembers where the tapes end now; printed() and journal() give what came after.
    void mark() {
        paperMark_ = paper().size();
        // withRegister runs the lambda on the emulator's register and hands back its result. Here
        // that result is the control tape's current length.
        journalMark_ = emu_->withRegister([](Orn::Emu::Register& r) { return r.controlTape().size(); });
    }
    Tape paper() {
        return emu_->withRegister([](Orn::Emu::Register& r) { return r.paperTape(); });
    }
    Tape printed() {
        const Tape all = paper();
        // std::min keeps the slice start inside the tape. A tape shorter than the mark gives an
        // empty result rather than an iterator past the end.
        return Tape(all.begin() + static_cast<std::ptrdiff_t>(std::min(paperMark_, all.size())), all.end());
    }
    Tape journal() {
        const Tape all = emu_->withRegister([](Orn::Emu::Register& r) { return r.controlTape(); });
        return Tape(all.begin() + static_cast<std::ptrdiff_t>(std::min(journalMark_, all.size())), all.end());
    }

    // The zero-filled buffer of NORVEX_BUFFER_SIZE bytes receives field n in code page 1251, which
    // is converted back to wide text.
    static std::wstring field(int n) {
        std::vector<char> buf(NORVEX_BUFFER_SIZE, 0);
        lib().call<char*, uint8_t, char*>("GetFldStr", static_cast<uint8_t>(n), buf.data());
        return fromCp1251(buf.data());
    }
    // Asks for the count first, then reads fields 0 to count − 1. A count of zero gives an empty
    // vector.
    static std::vector<std::wstring> fields() {
        std::vector<std::wstring> out;
        const int32_t n = call0("GetFldsCount");
        for (int i = 0; i < n; ++i) out.push_back(field(i));
        return out;
    }
    static std::wstring errorMessage() {
        std::vector<char> buf(NORVEX_BUFFER_SIZE, 0);
        lib().call<char*, char*>("GetErrorMessage", buf.data());
        return fromCp1251(buf.data());
    }

    // The receipt exports, with the caller's units.
    static int32_t startReceipt(int type) {
        // The four trailing arguments are passed as zero; only the receipt type varies.
        return lib().call<int32_t, uint8_t, int32_t, int32_t, int32_t, int32_t>("StartReceipt",
                                                                                static_cast<uint8_t>(type), 0, 0, 0, 0);
    }
    // The price is in kopecks and the quantity in thousandths. For example, 4550 and 2000 print as
    // "2.000 X 45.50" with a line amount of 91.00.
    static int32_t item(const std::wstring& name, int32_t price, int32_t thousandths) {
        const std::string n = cp1251(name);
        return lib().call<int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(
            "ItemReceipt", n.c_str(), 0, 0, 0, price, thousandths, 0);
    }
    static int32_t commission(int kind, int32_t amount) {
        // Kind 0 is a surcharge, which the register counts as a negative discount.
        return lib().call<int32_t, uint8_t, int32_t, int32_t>("ComissionReceipt", static_cast<uint8_t>(kind), 0,
                                                             amount);
    }
    static int32_t tender(int type, int32_t amount) {
        // Amount in kopecks; the last argument is always 0.
        return lib().call<int32_t, uint8_t, int32_t, int32_t>("TenderReceipt", static_cast<uint8_t>(type), amount, 0);
    }

    std::unique_ptr<Orn::Emu::Emulator> emu_;
    size_t paperMark_ = 0;
    size_t journalMark_ = 0;
};

// The lines from the first one equal to `first` to the end; empty when there is none.
Tape fromLine(const Tape& t, const std::wstring& first) {
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == first) return Tape(t.begin() + static_cast<std::ptrdiff_t>(i), t.end());
    return Tape();
}

// When s is shorter than head, compare sees fewer characters than head holds and reports a
// difference, so the result is false.
bool startsWith(const std::wstring& s, const std::wstring& head) { return s.compare(0, head.size(), head) == 0; }

// A line of the register's width with the label on the left and "=amount" on the right.
std::wstring amountLine(const std::wstring& label, const std::wstring& amount) {
    const std::wstring right = L"=" + amount;
    // Pads to the 48-character line. For example, "ИТОГ" (4) plus "=252.63" (7) leaves 37 spaces.
    // Label and amount together must fit in 48.
    return label + std::wstring(48 - label.size() - right.size(), L' ') + right;
}
std::wstring nameLine(const std::wstring& name) { return name + std::wstring(48 - name.size(), L' '); }

// The number line closes every document: "#NNNN ККМ <factory number> ... date time".
void expectNumberLine(const std::wstring& line, int document) {
    wchar_t head[32];
    // For document 1 the line must start "#0001 ККМ 00012345 ". Only that head and the
    // 48-character length are checked; the date and time that follow are not.
    std::swprintf(head, 32, L"#%04d ККМ 00012345 ", document);
    EXPECT_TRUE(startsWith(line, head)) << cp1251(line);
    EXPECT_EQ(48u, line.size());
}

// Adds access to the register's shift totals and drawer balance, a way to act on the register
// behind the library's back, and the cash-out and float-field exports.
class SellTotals : public Sell {
protected:
    Orn::Emu::ShiftTotals totals() {
        return emu_->withRegister([](Orn::Emu::Register& r) { return r.totals(); });
    }
    int64_t drawer() {
        return emu_->withRegister([](Orn::Emu::Register& r) { return r.cashInDrawer(); });
    }
    void script(const std::string& text) {
        std::string err;
        // Runs a script of register actions directly on the emulator, bypassing the library.
        // mark() then leaves its printout out of the test's tapes.
        ASSERT_TRUE(emu_->withRegister([&](Orn::Emu::Register& r) { return Orn::Emu::runScript(r, text, &err); }))
            << err;
        mark();
    }
    static int32_t fromCash(int32_t amount) { return lib().call<int32_t, int32_t>("FromCash", amount); }
    static double floatField(int n) { return lib().call<double, uint8_t>("GetFldFloat", static_cast<uint8_t>(n)); }
};

// Worked sums: 2 × 45.50 = 91.00, plus 89.90, plus 0.5 × 123.45 = 61.725 shown as 61.73, gives
// 242.63. The 10.00 surcharge brings it to 252.63. The card pays 100.00 and leaves 152.63 due.
// Cash of 200.00 then gives 47.37 in change.
TEST_F(SellTotals, SaleOfThreeLinesWithSurchargeTwoPaymentsAndChange) {
    ASSERT_EQ(0, startReceipt(0));
    EXPECT_EQ(6, call0("GetFldsCount"));
    EXPECT_EQ(L"10", field(0));
    EXPECT_EQ(L"0000", field(3));

    ASSERT_EQ(0, item(L"Хлеб", 4550, 2000));
    EXPECT_EQ(L"11", field(0));
    EXPECT_EQ(L"45.500000", field(5));
    EXPECT_DOUBLE_EQ(91.0, floatField(6));
    ASSERT_EQ(0, item(L"Молоко", 8990, 1000));
    ASSERT_EQ(0, item(L"Сыр", 12345, 500));
    EXPECT_DOUBLE_EQ(242.63, floatField(6));

    ASSERT_EQ(0, commission(0, 1000));  // kind 0: a surcharge
    EXPECT_EQ(8, call0("GetFldsCount"));
    EXPECT_EQ(L"15", field(0));
    EXPECT_DOUBLE_EQ(252.63, floatField(7));

    ASSERT_EQ(0, tender(2, 10000));  // card
    EXPECT_EQ(L"13", field(0));
    EXPECT_EQ(L"152.630000", field(5));
    EXPECT_EQ(L"0.000000", field(6));
    ASSERT_EQ(0, tender(0, 20000));  // cash
    EXPECT_EQ(L"0.000000", field(5));
    EXPECT_EQ(L"47.370000", field(6));

    ASSERT_EQ(0, call0("CloseReceipt"));
    EXPECT_EQ(5, call0("GetFldsCount"));
    EXPECT_EQ(L"14", field(0));

    const Tape expected{L"ЧЕК ПРОДАЖИ",
                        nameLine(L"Хлеб"),
                        L"  2.000 X 45.50",
                        amountLine(L"", L"91.00"),
                        nameLine(L"Молоко"),
                        amountLine(L"", L"89.90"),
                        nameLine(L"Сыр"),
                        L"  0.500 X 123.45",
                        amountLine(L"", L"61.73"),
                        amountLine(L"НАДБАВКА", L"10.00"),
                        amountLine(L"ИТОГ", L"252.63"),
                        amountLine(L"ПЛАТ. КАРТОЙ", L"100.00"),
                        amountLine(L"НАЛИЧНЫМИ", L"200.00"),
                        amountLine(L"СДАЧА", L"47.37")};
    Tape receipt = fromLine(printed(), L"ЧЕК ПРОДАЖИ");
    // One more line than expected: the number line that closes the receipt.
    ASSERT_EQ(expected.size() + 1, receipt.size());
    expectNumberLine(receipt.back(), 1);
    receipt.pop_back();
    EXPECT_EQ(expected, receipt);
    // The header went out once, ahead of the receipt.
    const Tape all = printed();
    EXPECT_EQ(1, std::count(all.begin(), all.end(), L"ДОБРО ПОЖАЛОВАТЬ!"));
    // std::find returns end() when a line is missing. Because the count check above requires
    // exactly one header line, this comparison orders two real positions.
    EXPECT_LT(std::find(all.begin(), all.end(), L"ДОБРО ПОЖАЛОВАТЬ!"), std::find(all.begin(), all.end(), L"ЧЕК ПРОДАЖИ"));

    const Tape control = journal();
    // Two more lines than the receipt: "СМЕНА 0001 ОТКРЫТА" in front, written by the first receipt
    // of the shift, and the number line at the end.
    ASSERT_EQ(expected.size() + 2, control.size());
    EXPECT_EQ(L"СМЕНА 0001 ОТКРЫТА", control.front());
    EXPECT_EQ(expected, Tape(control.begin() + 1, control.end() - 1));

    const Orn::Emu::ShiftTotals t = totals();
    EXPECT_EQ(1, t.receipts[1]);
    EXPECT_EQ(24263, t.registrations[1]);
    EXPECT_EQ(-1000, t.discounts[1]);  // surcharges count negative
    // API payment type 2 lands in the register's type 4, per the mapping in the fiscal document
    // test below.
    EXPECT_EQ(10000, t.payments[1][4]);
    EXPECT_EQ(15263, t.payments[1][1]);
    // Only cash stays in the drawer: 200.00 paid minus 47.37 change is 152.63, the same as
    // payments[1][1].
    EXPECT_EQ(15263, drawer());
}

// The script puts 500.00 in the drawer first. The 150.00 return comes out of it, leaving 35000
// kopecks.
TEST_F(SellTotals, ReturnPaysOutOfTheDrawer) {
    script("cash-in 500");
    ASSERT_EQ(0, startReceipt(1));
    ASSERT_EQ(0, item(L"Чай", 15000, 1000));
    ASSERT_EQ(0, tender(0, 15000));
    ASSERT_EQ(0, call0("CloseReceipt"));

    Tape receipt = fromLine(printed(), L"ЧЕК ВОЗВРАТА ПРОДАЖИ");
    const Tape expected{L"ЧЕК ВОЗВРАТА ПРОДАЖИ", nameLine(L"Чай"), amountLine(L"", L"150.00"),
                        amountLine(L"ИТОГ", L"150.00"), amountLine(L"НАЛИЧНЫМИ", L"150.00")};
    ASSERT_EQ(expected.size() + 1, receipt.size());
    receipt.pop_back();
    EXPECT_EQ(expected, receipt);
    Tape control = journal();
    // Here the control tape holds the return and its number line, with no shift-opening line ahead
    // of them.
    ASSERT_EQ(expected.size() + 1, control.size());
    control.pop_back();
    EXPECT_EQ(expected, control);
    EXPECT_EQ(1, totals().receipts[2]);
    EXPECT_EQ(15000, totals().registrations[2]);
    EXPECT_EQ(35000, drawer());
}

TEST_F(SellTotals, CancelledReceiptLeavesNoSaleAndLateCallsAreRefused) {
    ASSERT_EQ(0, startReceipt(0));
    ASSERT_EQ(0, item(L"Халва", 25000, 1000));
    ASSERT_EQ(0, call0("CancelReceipt"));
    EXPECT_EQ(L"17", field(0));
    EXPECT_EQ(5, call0("GetFldsCount"));

    const Tape expected{L"ЧЕК ПРОДАЖИ", nameLine(L"Халва"), amountLine(L"", L"250.00"), L"ЧЕК АННУЛИРОВАН"};
    EXPECT_EQ(expected, fromLine(printed(), L"ЧЕК ПРОДАЖИ"));
    EXPECT_EQ(expected, fromLine(journal(), L"ЧЕК ПРОДАЖИ"));
    EXPECT_EQ(1, totals().annulled);
    EXPECT_EQ(0, totals().receipts[1]);
    EXPECT_EQ(0, drawer());

    // With no receipt open the register refuses what needs one; the fields stay as they were.
    mark();
    // Aggregate initialisation evaluates its initialisers left to right, so the four calls run in
    // the order listed.
    const struct { const char* what; int32_t result; } late[] = {
        {"CancelReceipt", call0("CancelReceipt")},
        {"CloseReceipt", call0("CloseReceipt")},
        {"ItemReceipt", item(L"Халва", 100, 1000)},
        {"TenderReceipt", tender(0, 100)},
    };
    // Each refusal returns 13. GetLastDllError and GetErrorMessage then report that same code and
    // its text.
    for (const auto& l : late) EXPECT_EQ(13, l.result) << l.what;
    EXPECT_EQ(13, call0("GetLastDllError"));
    EXPECT_EQ(L"Чек закрыт - операция невозможна", errorMessage());
    // Still "17", left by the CancelReceipt above, because refused calls do not replace the answer
    // fields.
    EXPECT_EQ(L"17", field(0));
    EXPECT_TRUE(fromLine(printed(), L"ЧЕК ПРОДАЖИ").empty());
}

// Field 5 is the drawer before the operation and field 6 the drawer after. Putting in 500.00 takes
// it from 0 to 500.00, and taking out 120.00 takes it from 500.00 to 380.00.
TEST_F(SellTotals, CashInAndOutReportTheDrawerBeforeAndAfter) {
    const std::string text = cp1251(L"Размен");
    ASSERT_EQ(0, (lib().call<int32_t, int32_t, const char*>("ToCashPlus", 50000, text.c_str())));
    EXPECT_EQ(7, call0("GetFldsCount"));
    EXPECT_EQ(L"32", field(0));
    EXPECT_DOUBLE_EQ(0.0, floatField(5));
    EXPECT_DOUBLE_EQ(500.0, floatField(6));

    ASSERT_EQ(0, fromCash(12000));
    EXPECT_EQ(L"33", field(0));
    EXPECT_DOUBLE_EQ(500.0, floatField(5));
    EXPECT_DOUBLE_EQ(380.0, floatField(6));

    const Tape paper = printed();
    const Tape in = fromLine(paper, L"ВНЕСЕНИЕ");
    ASSERT_GE(in.size(), 3u);
    EXPECT_EQ(amountLine(L"", L"500.00"), in[1]);
    expectNumberLine(in[2], 1);
    const Tape out = fromLine(paper, L"ВЫПЛАТА");
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(amountLine(L"", L"120.00"), out[1]);
    expectNumberLine(out[2], 2);
    // The caller's text "Размен" is printed ahead of the ВНЕСЕНИЕ title.
    EXPECT_LT(std::find(paper.begin(), paper.end(), L"Размен"), std::find(paper.begin(), paper.end(), L"ВНЕСЕНИЕ"));

    const Tape control = journal();
    EXPECT_EQ(3u, fromLine(control, L"ВЫПЛАТА").size());
    // fromLine runs to the end of the tape. From ВНЕСЕНИЕ it therefore takes its own three lines
    // plus the three of ВЫПЛАТА after it, six in all.
    EXPECT_EQ(6u, fromLine(control, L"ВНЕСЕНИЕ").size());
    EXPECT_EQ(50000, totals().cashIn);
    EXPECT_EQ(12000, totals().cashOut);
    EXPECT_EQ(38000, drawer());

    // More than the drawer holds: refused by the register, nothing printed.
    mark();
    // 100000 is more than the 38000 in the drawer, so the register refuses with 18 and the balance
    // stays put.
    EXPECT_EQ(18, fromCash(100000));
    EXPECT_EQ(L"В ККМ нет денег для выплаты", errorMessage());
    EXPECT_TRUE(fromLine(printed(), L"ВЫПЛАТА").empty());
    EXPECT_EQ(38000, drawer());
}



// --- documents -------------------------------------------------------------------------------

class SellDocuments : public SellTotals {
protected:
    static int32_t text1(const char* name, const std::wstring& text) {
        const std::string t = cp1251(text);
        return lib().call<int32_t, const char*>(name, t.c_str());
    }
    static int32_t text2(const char* name, const std::wstring& text, int32_t n) {
        const std::string t = cp1251(text);
        return lib().call<int32_t, const char*, int32_t>(name, t.c_str(), n);
    }
    // The third argument, the five after the copy count, and the four trailing receipt arguments
    // are zeros. Only the receipt type, payment type, copies and total vary.
    static int32_t openFiscalDoc(int type, int payType, int copies, int32_t total) {
        return lib().call<int32_t, uint8_t, uint8_t, int32_t, uint8_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t>("OpenFiscalDoc", static_cast<uint8_t>(type), static_cast<uint8_t>(payType), 0,
                                   static_cast<uint8_t>(copies), 0, 0, 0, 0, 0, total);
    }
    static int32_t freeField(int row, int column, const std::wstring& text) {
        const std::string t = cp1251(text);
        return lib().call<int32_t, uint16_t, uint16_t, int8_t, int32_t, int32_t, const char*>(
            "AddFreeField", static_cast<uint16_t>(row), static_cast<uint16_t>(column), 0, 0, 0, t.c_str());
    }
    // The seven standard fields, each on a row and column of its own.
    static int32_t posFields(const int (&rc)[7][2]) {
        using U = uint16_t;
        using A = int8_t;
        // AddPosField takes seven (row, column, 0) triples, 21 arguments in all, so the call goes
        // through a function of that exact signature.
        auto f = lib().fn<int32_t(U, U, A, U, U, A, U, U, A, U, U, A, U, U, A, U, U, A, U, U, A)>("AddPosField");
        return f(U(rc[0][0]), U(rc[0][1]), 0, U(rc[1][0]), U(rc[1][1]), 0, U(rc[2][0]), U(rc[2][1]), 0,
                 U(rc[3][0]), U(rc[3][1]), 0, U(rc[4][0]), U(rc[4][1]), 0, U(rc[5][0]), U(rc[5][1]), 0,
                 U(rc[6][0]), U(rc[6][1]), 0);
    }
    // The two zeros sit between the text flag and the height, and after the height.
    static int32_t barcode(int type, int textFlag, int height, const char* data) {
        return lib().call<int32_t, uint8_t, uint8_t, int32_t, uint8_t, int32_t, const char*>(
            "BarcodeReceipt", static_cast<uint8_t>(type), static_cast<uint8_t>(textFlag), 0,
            static_cast<uint8_t>(height), 0, data);
    }
};

// What the register, with its tables as they are now, prints for all seven header lines or
// for its footer: taken on a copy, so the register itself is not touched.
Tape registerPrints(Orn::Emu::Emulator& emu, uint8_t command) {
    return emu.withRegister([command](Orn::Emu::Register& live) {
        Orn::Emu::Register copy = live;
        const size_t before = copy.paperTape().size();
        // Set on the copy only: the live register keeps its own value in that field.
        copy.setField(2, 1, 36, Orn::Emu::Bytes{0x07});
        copy.execute(Orn::Emu::Bytes{command});
        // Only the lines the command added after `before` are returned.
        return Tape(copy.paperTape().begin() + static_cast<std::ptrdiff_t>(before), copy.paperTape().end());
    });
}
Tape operator+(Tape a, const Tape& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The register's character table sends К as a Latin K, and Ё as Е.
std::wstring asPrinted(std::wstring s) {
    for (wchar_t& c : s) {
        if (c == L'К') c = L'K';
        if (c == L'ё') c = L'е';
    }
    return s;
}

// The expected printout is the register's own header output (command 0x6C), the one line, then its
// footer (0x73). Nothing reaches the control tape or the receipt counters.
TEST_F(SellDocuments, NonFiscalReceiptPrintsBetweenHeaderAndFooterOnly) {
    ASSERT_EQ(0, call0("StartReceiptNF"));
    ASSERT_EQ(0, text1("LineReceiptNF", L"Строка один"));
    EXPECT_EQ(L"51", field(0));
    // A line starting with a tab is accepted with result 0 but never printed.
    ASSERT_EQ(0, text1("LineReceiptNF", L"\tуправляющая строка"));  // skipped
    ASSERT_EQ(0, call0("CloseReceiptNF"));
    EXPECT_EQ(L"52", field(0));
    EXPECT_EQ(registerPrints(*emu_, 0x6C) + Tape{nameLine(L"Строка один")} + registerPrints(*emu_, 0x73), printed());
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(0, totals().receipts[1]);
}

TEST_F(SellDocuments, FiscalDocumentWithPositionAndFreeFieldsPrintedTwice) {
    // 179 means no fiscal document is open yet. A second OpenFiscalDoc while one is open gets 180.
    EXPECT_EQ(179, freeField(0, 0, L"раньше времени"));
    ASSERT_EQ(0, openFiscalDoc(0, 0, 2, 15050));
    EXPECT_EQ(180, openFiscalDoc(0, 0, 1, 100));
    ASSERT_EQ(0, freeField(0, 0, L"ООО Ромашка"));
    ASSERT_EQ(0, freeField(1, 4, L"Счёт 15"));
    // Row and column for each of the seven standard fields, in the order AddPosField takes them.
    const int rc[7][2] = {{3, 0}, {3, 20}, {4, 0}, {4, 12}, {5, 0}, {6, 0}, {7, 30}};
    ASSERT_EQ(0, posFields(rc));
    ASSERT_EQ(0, freeField(7, 0, L"ИТОГО:"));
    ASSERT_EQ(0, freeField(9, 0, L"Спасибо"));
    // Read before printing, so the date on the tape can be compared with it.
    const std::time_t now = std::time(nullptr);
    ASSERT_EQ(0, call0("PrintFiscalReceipt"));
    EXPECT_EQ(6, call0("GetFldsCount"));
    EXPECT_EQ(L"73", field(0));
    EXPECT_EQ(L"0100", field(5));  // the number of the receipt just printed
    // The document closed with the first print, so a second one is refused with 179.
    EXPECT_EQ(179, call0("PrintFiscalReceipt"));

    wchar_t date[16];
    std::wcsftime(date, 16, L"%d-%m-%y", std::localtime(&now));
    // Column 4 shows as four leading spaces, and ё prints as е.
    const Tape header{nameLine(L"ООО Ромашка"), nameLine(L"    Счет 15"), nameLine(L"")};
    const Tape body{nameLine(std::wstring(L"00012345") + std::wstring(12, L' ') + L"1"),
                    L"",  // date and time, checked below
                    nameLine(L"007701234567"),
                    nameLine(L"Admin"),
                    nameLine(L"ИТОГО:" + std::wstring(24, L' ') + L"150.50"),
                    nameLine(L""),
                    nameLine(L"Спасибо"),
                    nameLine(L""),  // the one registration line carries no name
                    amountLine(L"", L"150.50"),
                    amountLine(L"ИТОГ", L"150.50"),
                    amountLine(L"НАЛИЧНЫМИ", L"150.50")};

    Tape paper = printed();
    // Worked count: 3 header + 2 + 11 body + 1 number line form the first printout. Then come 1
    // copy title + 3 header + 2 + 11 body + 1 number line, 35 lines in all.
    ASSERT_EQ(header.size() + 2 + body.size() + 1 + 1 + header.size() + 1 + 1 + body.size() + 1, paper.size());
    auto at = paper.begin();
    auto take = [&](size_t n) {
        Tape part(at, at + static_cast<std::ptrdiff_t>(n));
        at += static_cast<std::ptrdiff_t>(n);
        return part;
    };
    auto expectBody = [&](Tape part) {
        // The date takes eight characters and is followed by four spaces, which puts the time's
        // colon at index 14. The line is cleared afterwards so the rest of the body compares
        // exactly.
        EXPECT_TRUE(startsWith(part[1], std::wstring(date) + L"    ")) << cp1251(part[1]);
        EXPECT_EQ(L':', part[1][14]);
        part[1].clear();
        EXPECT_EQ(body, part);
    };
    EXPECT_EQ(header, take(header.size()));  // rows above the first position field come first
    EXPECT_EQ((Tape{L"СМЕНА 0001 ОТКРЫТА", L"ЧЕК ПРОДАЖИ"}), take(2));
    expectBody(take(body.size()));
    expectNumberLine(take(1)[0], 1);
    // The second printout: the title, the header rows again, then the register's copy.
    EXPECT_EQ(Tape{asPrinted(std::wstring(19, L' ') + L"КОПИЯ ЧЕКА" + std::wstring(19, L' '))}, take(1));
    EXPECT_EQ(header, take(header.size()));
    EXPECT_EQ((Tape{L"КОПИЯ", L"ЧЕК ПРОДАЖИ"}), take(2));
    expectBody(take(body.size()));
    expectNumberLine(take(1)[0], 1);

    const Tape control = journal();
    // Only one copy goes to the control tape: the shift line, the title, eleven body lines and the
    // number line make 14.
    ASSERT_EQ(2 + body.size() + 1, control.size());
    EXPECT_EQ(L"ЧЕК ПРОДАЖИ", control[1]);
    expectBody(Tape(control.begin() + 2, control.end() - 1));
    EXPECT_EQ(1, totals().receipts[1]);
    EXPECT_EQ(15050, totals().registrations[1]);
    EXPECT_EQ(15050, drawer());
}

// Field 2 of the status fields: its second byte is 03 exactly while a fiscal document is open.
TEST_F(SellDocuments, FieldTwoShowsTheOpenFiscalDocument) {
    ASSERT_EQ(0, call0("GetStatus"));
    const std::wstring before = field(2);
    ASSERT_EQ(4u, before.size());
    EXPECT_EQ(L"00", before.substr(2));
    ASSERT_EQ(0, openFiscalDoc(0, 0, 1, 100));
    ASSERT_EQ(0, call0("GetStatus"));
    // The first byte of field 2 stays as it was, and the second changes from 00 to 03.
    EXPECT_EQ(before.substr(0, 2) + L"03", field(2));
    ASSERT_EQ(0, freeField(0, 0, L"x"));
    ASSERT_EQ(0, call0("CloseFreeDoc"));
    ASSERT_EQ(0, call0("GetStatus"));
    EXPECT_EQ(L"00", field(2).substr(2));   // the annulled receipt opened the shift: first byte moves
}

// The payment type a fiscal document closes with: 2 becomes 3 for every receipt type, and
// purchases and purchase returns (receipt types 4 and 5) always pay with type 0. The register
// counts sales as its receipt type 1, returns as 2, purchases as 4 and purchase returns as 5,
// and payment type p as its type p + 1 (3 as 4).
TEST_F(SellDocuments, PaymentTypeOfAFiscalDocumentFollowsItsReceiptType) {
    // Puts 1000.00 in the drawer so that purchases, which pay out, have cash to draw on.
    ASSERT_EQ(0, (lib().call<int32_t, int32_t>("ToCash", 100000)));   // purchases pay out of the drawer
    struct Case {
        int receiptType, payType;
        int registerCheque, registerPay;
    } cases[] = {
        {4, 2, 4, 1}, {4, 1, 4, 1}, {5, 2, 5, 1}, {5, 1, 5, 1},   // types 4 and 5: always 0
        {1, 2, 2, 4}, {0, 1, 1, 2}, {0, 0, 1, 1},                  // others: only 2 -> 3
        {0, 3, 1, 4}, {1, 3, 2, 4},                                // 3, the last of the API's types
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("receipt type " + std::to_string(c.receiptType) + ", payment type " + std::to_string(c.payType));
        const Orn::Emu::ShiftTotals before = totals();
        ASSERT_EQ(0, openFiscalDoc(c.receiptType, c.payType, 1, 1000));
        ASSERT_EQ(0, freeField(0, 0, L"x"));
        ASSERT_EQ(0, call0("PrintFiscalReceipt"));
        const Orn::Emu::ShiftTotals after = totals();
        // In the register's row for this receipt type, only the expected payment slot grows, by
        // exactly the 1000 of the document; the other three slots stay unchanged.
        for (int pay = 1; pay <= 4; ++pay)
            EXPECT_EQ(pay == c.registerPay ? 1000 : 0,
                      after.payments[c.registerCheque][pay] - before.payments[c.registerCheque][pay])
                << "register payment type " << pay;
    }
}

TEST_F(SellDocuments, AnnulledFiscalDocumentCancelsItsReceipt) {
    ASSERT_EQ(0, openFiscalDoc(0, 0, 1, 5000));
    ASSERT_EQ(0, freeField(0, 0, L"не будет"));
    ASSERT_EQ(0, call0("CloseFreeDoc"));
    EXPECT_EQ(L"73", field(0));
    // CloseFreeDoc ended the document, so free fields are refused again with 179.
    EXPECT_EQ(179, freeField(0, 0, L"после"));
    EXPECT_EQ((Tape{L"ЧЕК ПРОДАЖИ", L"ЧЕК АННУЛИРОВАН"}), fromLine(printed(), L"ЧЕК ПРОДАЖИ"));
    EXPECT_EQ(1, totals().annulled);
    EXPECT_EQ(0, totals().receipts[1]);
}

TEST_F(SellDocuments, FreeDocumentWithCut) {
    ASSERT_EQ(0, call0("OpenFDoc"));
    EXPECT_EQ(L"70", field(0));
    // Traced from the tape: PrintFDoc keeps the first 5 characters ("Текст"), while FreeDoc skips
    // the first 5 ("12345abc" prints "abc").
    ASSERT_EQ(0, text2("PrintFDoc", L"Текст документа", 5));
    ASSERT_EQ(0, text2("FreeDoc", L"12345abc", 5));
    ASSERT_EQ(0, call0("CloseFDoc"));
    // CloseFDoc leaves "00" in field 0; FreeDocCutPlus sets it back to "70".
    EXPECT_EQ(L"00", field(0));
    ASSERT_EQ(0, (lib().call<int32_t, uint8_t>("FreeDocCutPlus", 2)));
    EXPECT_EQ(L"70", field(0));
    const Tape expected = registerPrints(*emu_, 0x6C) + Tape{nameLine(L"Текст"), nameLine(L"abc")} +
                          registerPrints(*emu_, 0x73) + Tape{L"", L"", L"✂ - - - - - - - - -"};
    EXPECT_EQ(expected, printed());
    EXPECT_TRUE(journal().empty());
}

TEST_F(SellDocuments, BarcodeIsPrintedCentredInsideTheReceipt) {
    ASSERT_EQ(0, startReceipt(0));
    ASSERT_EQ(0, item(L"Халва", 10000, 1000));
    // Marks after the item line, so printed() holds only the barcode picture.
    mark();
    ASSERT_EQ(0, barcode(2, 0, 8, "4006381333931"));  // EAN-13 without its digits
    EXPECT_EQ(5, call0("GetFldsCount"));
    EXPECT_EQ(L"1A", field(0));
    const Tape art = printed();
    ASSERT_FALSE(art.empty());
    // Every row of the picture starts at the same indent and holds only bars and gaps.
    const size_t indent = art[0].find_first_not_of(L' ');
    size_t right = 0;
    for (const std::wstring& row : art) {
        EXPECT_EQ(row.find_first_not_of(L' '), indent);
        EXPECT_EQ(std::wstring::npos, row.find_first_not_of(L" █"));
        right = std::max(right, row.size());
    }
    // Two dots a character on a line of 576 dots: the bars sit in its middle, quiet zones aside.
    const double middle = (static_cast<double>(indent) + static_cast<double>(right)) / 2.0;
    // 576 dots at two dots a character make a 288-character line, whose middle is 144. A tolerance
    // of four characters allows for uneven quiet zones.
    EXPECT_NEAR(144.0, middle, 4.0);
    EXPECT_GT(right - indent, 40u);

    // A barcode wider than the line fails before anything is printed.
    mark();
    // 36 characters of barcode type 4 with its text do not fit on the line. The call fails with
    // 65535, nothing is printed, and the receipt can still be paid and closed.
    EXPECT_EQ(65535, barcode(4, 1, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
    EXPECT_EQ(L"Размер картинки слишком большой", errorMessage());
    EXPECT_TRUE(printed().empty());
    ASSERT_EQ(0, tender(0, 10000));
    ASSERT_EQ(0, call0("CloseReceipt"));
    EXPECT_EQ(1, totals().receipts[1]);
}

} // namespace
