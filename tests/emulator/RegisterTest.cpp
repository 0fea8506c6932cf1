// The register's command layer, driven directly with the bytes the driver sends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/StringUtils.h"
#include "emulator/Register.h"
#include "emulator/Script.h"

using Orn::Emu::Bytes;
using Orn::Emu::Register;

namespace {

// Builds a mode-change command: code 0x56, the mode number, then the password in BCD as appendBcd
// writes it with width 4.
Bytes mode(int m, int password) {
    Bytes c{0x56, static_cast<uint8_t>(m)};
    Orn::Emu::appendBcd(c, password, 4);
    return c;
}

// Takes the command by value and returns the extended copy, so calls nest, as in
// withAmount(withAmount({0x57, 0x00}, price), qty).
Bytes withAmount(Bytes c, int64_t v, int n = 5) {
    Orn::Emu::appendBcd(c, v, n);
    return c;
}

// Price is in hundredths and quantity in thousandths, so sale(12345, 1500) is 123.45 x 1.500. The
// trailing 0x01 always closes the line. Flag 0x01 makes the register check the line without adding
// it to the total, as the first sale in SaleWithCheckPassPaymentsAndChange shows.
Bytes sale(int64_t price, int64_t qty, uint8_t flags = 0) {
    Bytes c = withAmount({0x52, flags}, price);
    c = withAmount(c, qty);
    c.push_back(0x01);
    return c;
}

// A discount or surcharge on the whole receipt by a percentage, in hundredths of a percent.
Bytes percentage(int64_t hundredths, bool surcharge) {
    // The amount takes width 3, so 5000 asks for 50.00 %. The last fixed byte picks a surcharge
    // (1) or a discount (0).
    return withAmount({0x43, 0x00, 0x01, 0x00, static_cast<uint8_t>(surcharge ? 1 : 0)}, hundredths, 3);
}

const Bytes kOk{0x55, 0x00};

// Each test gets a fresh model-53 register and drives it only with raw command bytes, as the
// driver would.
class Reg : public ::testing::Test {
protected:
    // The second answer byte is the error code. A reply shorter than two bytes yields 0xFF, so it
    // can never pass as success 0.
    uint8_t err(const Bytes& c) {
        Bytes a = r.execute(c);
        return a.size() >= 2 ? a[1] : 0xFF;
    }
    // Reads register n with command 0x91. a and b are two index bytes;
    // SaleWithCheckPassPaymentsAndChange uses them to pick counters such as (3, 1, 1) and (3, 1,
    // 2).
    Bytes reg(int n, int a = 0, int b = 0) {
        return r.execute({0x91, static_cast<uint8_t>(n), static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
    }
    // Every answer starts with two header bytes, so values are read from offset 2 onwards.
    int64_t regValue(int n, int a, int b, size_t from, int len) { return Orn::Emu::fromBcd(reg(n, a, b), from, len); }
    // 0x48 first brings the register back to mode 0, since ModeRules shows a direct switch between
    // two non-zero modes is refused with 102. Password 30 is accepted for modes 1 to 4. An ASSERT
    // failure here returns only from this helper, not from the test.
    void enter(int m) {
        ASSERT_EQ(err({0x48}), 0);
        ASSERT_EQ(err(mode(m, 30)), 0);
    }
    // Opens a receipt with 0x92. Type 1 is a sale and 2 a return (see ReturnNeedsCashInTheDrawer);
    // type 7 is refused with 106.
    void openSale(int type = 1) {
        enter(1);
        ASSERT_EQ(err({0x92, 0x00, static_cast<uint8_t>(type)}), 0);
    }
    // Polls the state as the driver does while a report runs; returns the mode bytes seen.
    std::vector<int> poll() {
        std::vector<int> seen;
        // Capped at ten polls, so a report that never ends cannot hang the test.
        for (int i = 0; i < 10; ++i) {
            Bytes s = r.execute({0x45});
            seen.push_back(s[1]);
            // Stops at the first mode byte whose high nibble is zero. For an X-report the sequence
            // 0x22, 0x02 stops at 0x02.
            if ((s[1] >> 4) == 0 && s[1] != 0x17) break;
        }
        return seen;
    }
    std::vector<std::string> readTape() {
        std::vector<std::string> lines;
        // 0xC3 with 0x01 reads from the first tape line and 0x00 reads the next one. Each
        // successful answer carries one line after its two header bytes.
        Bytes a = r.execute({0xC3, 0x01, 0x00, 0x00});
        while (a.size() >= 2 && a[1] == 0) {
            lines.emplace_back(a.begin() + 2, a.end());
            a = r.execute({0xC3, 0x00, 0x00, 0x00});
        }
        // Reading ends on the first non-zero error. That answer must be exactly {0x55, 24}, the
        // one this register gives past the last line.
        EXPECT_EQ(a, (Bytes{0x55, 24}));
        return lines;
    }
    static bool startsWith(const std::string& s, const std::wstring& w) {
        // Tape lines are CP1251 bytes, so the expected wide text is converted before comparing.
        std::string p = Orn::Utils::String::toCp1251(w);
        return s.compare(0, p.size(), p) == 0;
    }
    Register r{53};
};

} // namespace

TEST_F(Reg, ModeRules) {
    // Each case gives the mode to start in, the mode to enter, the password and the expected
    // error. The table shows password 30 opening every mode, 29 opening mode 3 but not mode 4
    // (140), and 31 refused for mode 1. Mode 9 is refused with 102, as is any switch made from a
    // non-zero mode.
    struct Case { int from; int to; int password; uint8_t error; } cases[] = {
        {0, 1, 30, 0}, {0, 1, 5, 0}, {0, 2, 1, 0}, {0, 3, 29, 0}, {0, 4, 30, 0},
        {0, 4, 29, 140}, {0, 3, 28, 140}, {0, 1, 31, 140}, {0, 9, 30, 102},
        {1, 2, 30, 102}, {4, 4, 30, 102},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to) + " pw " + std::to_string(c.password));
        ASSERT_EQ(err({0x48}), 0);
        if (c.from) {
            ASSERT_EQ(err(mode(c.from, 30)), 0);
        }
        EXPECT_EQ(err(mode(c.to, c.password)), c.error);
        // The third byte of the 0x45 answer is the current mode. After a refusal the register must
        // stay in the mode it came from.
        EXPECT_EQ(r.execute({0x45})[1], c.error ? c.from : c.to);
    }
    // A fresh register refuses a block that carries access password 0x1234. TableWrites shows that
    // this password works only after it has been written to table 2.
    EXPECT_EQ(Register(53).execute(0x1234, {0x45}), (Bytes{0x55, 140}));
}

TEST_F(Reg, DeviceTypeAndPrintParameters) {
    Bytes d = r.execute({0xA5});
    ASSERT_GT(d.size(), 11u);
    EXPECT_EQ(d[0], 0);
    // Byte 3 of the 0xA5 answer is the model number the register was built with.
    EXPECT_EQ(d[3], 53);
    // The name in the answer character set: capitals from 0x00, small letters from 0x80.
    Bytes name(d.begin() + 11, d.end());
    EXPECT_EQ(name, (Bytes{'L', 'u', 'm', 'o', '-', '3', '0', 0x0F, 0x12, 0x0A}));

    // Each model reports its characters per line in byte 2 of register 24, as one BCD byte. Bytes
    // 3–4 hold twelve times that value, e.g. 48 and 576 for model 53.
    struct Case { int model; int chars; } cases[] = {{53, 48}, {47, 36}, {52, 32}};
    for (const auto& c : cases) {
        Bytes p = Register(c.model).execute({0x91, 24, 0, 0});
        ASSERT_GE(p.size(), 11u);
        EXPECT_EQ(Orn::Emu::fromBcd(p, 2, 1), c.chars);
        EXPECT_EQ(Orn::Emu::fromBcd(p, 3, 2), c.chars * 12);
    }
    // Register 31 is refused with 108.
    EXPECT_EQ(reg(31), (Bytes{0x55, 108}));
}

TEST_F(Reg, TableFieldsMatchTheDriversMaps) {
    // Each case reads one field with 0x46 (table, 0, row, field) and expects the field width plus
    // the two header bytes. Model 47's 36-wide field 2 in table 3 matches its 36 characters per
    // line.
    struct Case { int model, table, row, field; size_t width; } cases[] = {
        {53, 2, 1, 1, 1}, {53, 2, 1, 23, 2}, {53, 2, 1, 53, 3}, {53, 2, 1, 57, 2}, {53, 2, 1, 98, 1},
        {53, 3, 30, 1, 4}, {53, 3, 30, 2, 57}, {47, 3, 1, 2, 36}, {52, 6, 20, 1, 48}, {53, 8, 16, 1, 2},
        {53, 9, 4, 2, 1}, {53, 12, 9, 1, 57}, {53, 13, 5, 1, 57}, {53, 14, 16, 2, 1}, {53, 4, 2, 1, 1},
    };
    for (const auto& c : cases) {
        Bytes a = Register(c.model).execute({0x46, static_cast<uint8_t>(c.table), 0, static_cast<uint8_t>(c.row),
                                             static_cast<uint8_t>(c.field)});
        EXPECT_EQ(a.size(), c.width + 2) << c.model << " " << c.table << "/" << c.row << "/" << c.field;
    }
}

TEST_F(Reg, TableWrites) {
    // The command writes 0x12 0x50 into table 8, row 1, field 1, which is two bytes wide. It is
    // refused with 102 outside mode 4.
    const Bytes write{0x50, 0x08, 0x00, 0x01, 0x01, 0x12, 0x50};
    EXPECT_EQ(err(write), 102);
    enter(4);
    // Table 99 gives 145, and rows 0 and 17 give 146, so table 8 has rows 1 to 16. Field 2 gives
    // 147, and a value one byte short gives 20.
    EXPECT_EQ(err({0x50, 99, 0, 1, 1, 0}), 145);
    EXPECT_EQ(err({0x50, 8, 0, 17, 1, 0, 0}), 146);
    EXPECT_EQ(err({0x50, 8, 0, 0, 1, 0, 0}), 146);
    EXPECT_EQ(err({0x50, 8, 0, 1, 2, 0, 0}), 147);
    EXPECT_EQ(err({0x50, 8, 0, 1, 1, 0x12}), 20);
    EXPECT_EQ(err(write), 0);
    EXPECT_EQ(r.execute({0x46, 8, 0, 1, 1}), (Bytes{0x55, 0, 0x12, 0x50}));
    // A new access password takes effect with the next block.
    EXPECT_EQ(err({0x50, 2, 0, 1, 23, 0x12, 0x34}), 0);
    EXPECT_EQ(r.execute(0x0000, {0x45}), (Bytes{0x55, 140}));
    EXPECT_EQ(r.execute(0x1234, {0x45})[1], 0x04);
}

TEST_F(Reg, ClockAndFactoryNumber) {
    // 0x64 sets the date as BCD day, month, year (31.12.24). 0x4B sets the time as hours, minutes,
    // seconds. Register 17 returns the date and then hours and minutes in bytes 2–6.
    EXPECT_EQ(err({0x64, 0x31, 0x12, 0x24}), 0);
    EXPECT_EQ(err({0x4B, 0x23, 0x59, 0x00}), 0);
    Bytes t = reg(17);
    EXPECT_EQ(Bytes(t.begin() + 2, t.begin() + 7), (Bytes{0x31, 0x12, 0x24, 0x23, 0x59}));
    // 30 February and the non-BCD day 0x1A are refused with 148. Hour 24 is refused with 149.
    EXPECT_EQ(err({0x64, 0x30, 0x02, 0x24}), 148);
    EXPECT_EQ(err({0x64, 0x1A, 0x01, 0x24}), 148);
    EXPECT_EQ(err({0x4B, 0x24, 0x00, 0x00}), 149);

    // The factory number cannot be set while the register holds one (error 158), but it can once
    // setSerialNumber has been called.
    EXPECT_EQ(err({0x61, 0x78, 0x56, 0x34, 0x12}), 158);
    r.setSerialNumber("");
    EXPECT_EQ(err({0x61, 0x78, 0x56, 0x34, 0x12}), 0);
    Bytes s = r.execute({0x3F});
    // The number was sent low byte first and comes back high byte first, both in the 0x3F answer
    // (bytes 10–13) and in register 22.
    EXPECT_EQ(Bytes(s.begin() + 10, s.begin() + 14), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(reg(22), (Bytes{0x55, 0, 0x12, 0x34, 0x56, 0x78}));
}

TEST_F(Reg, SaleWithCheckPassPaymentsAndChange) {
    openSale();
    EXPECT_EQ(err(sale(12345, 1500, 0x01)), 0);                   // checked only
    // Register 20 is the running receipt total, so the check-only line left it at zero.
    EXPECT_EQ(regValue(20, 0, 0, 2, 5), 0);
    EXPECT_EQ(err(sale(12345, 1500)), 0);                         // 185.175 rounds to 185.18
    EXPECT_EQ(regValue(20, 0, 0, 2, 5), 18518);
    EXPECT_EQ(err(withAmount({0x99, 0x00, 0x02}, 20000)), 113);   // non-cash above the total
    // Paying 85.18 with type 2 leaves 100.00 due. Bytes 2–6 of the answer are the BCD amount 00 00
    // 01 00 00, i.e. 10000, and the change in bytes 7–11 is zero.
    EXPECT_EQ(r.execute(withAmount({0x99, 0x00, 0x02}, 8518)), (Bytes{0x55, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(err(withAmount({0x99, 0x00, 0x02}, 10001)), 113);   // more than the remaining 100.00
    // Cash of 500.00 against the 100.00 still due leaves nothing to pay. The change 00 00 04 00
    // 00, i.e. 40000, sits in bytes 7–11.
    EXPECT_EQ(r.execute(withAmount({0x99, 0x00, 0x01}, 50000)),
              (Bytes{0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0}));  // change 400.00
    // The payments already cover the total, so the close command carries a zero amount.
    EXPECT_EQ(err({0x4A, 0x00, 0x01, 0, 0, 0, 0, 0}), 0);

    EXPECT_EQ(regValue(1, 1, 0, 2, 6), 18518);
    EXPECT_EQ(regValue(3, 1, 1, 2, 6), 10000);                    // cash kept: 500.00 less the change
    EXPECT_EQ(regValue(3, 1, 2, 2, 6), 8518);
    // Register 10 is the drawer and is six bytes wide: 500.00 came in and 400.00 went out as
    // change.
    EXPECT_EQ(regValue(10, 0, 0, 2, 7), 10000);
    EXPECT_EQ(regValue(6, 1, 0, 2, 2), 1);
    // Register 19: byte 3 is the open-receipt flag and bytes 4–5 are the next receipt number.
    // Bytes 6–9 are a document number, which is 2 here.
    Bytes n = reg(19);
    EXPECT_EQ(n[3], 0);                                           // receipt closed
    EXPECT_EQ(Orn::Emu::fromBcd(n, 4, 2), 2);
    EXPECT_EQ(Orn::Emu::fromBcd(n, 6, 4), 2);
    EXPECT_EQ(r.execute({0x4D}), (Bytes{0x4D, 0, 0, 0, 0, 0x01, 0, 0}));
    EXPECT_NE(r.execute({0x3F})[9] & 0x02, 0);                    // the receipt opened the shift
}

// Payments print under the names table 12 holds, as programmed.
TEST_F(Reg, PaymentNamesComeFromTable12) {
    enter(4);
    // The written value must fill the field exactly (a short value gives error 20 in TableWrites),
    // so the CP1251 name is padded with spaces to the current field width.
    Bytes name = Orn::Emu::printBytes(L"КАРТА МИР");
    Bytes current;
    ASSERT_TRUE(r.field(12, 4, 1, current));
    name.resize(current.size(), 0x20);
    Bytes write{0x50, 12, 0, 4, 1};
    write.insert(write.end(), name.begin(), name.end());
    EXPECT_EQ(err(write), 0);
    // The sale needs mode 1, which enter() reaches only from mode 0, so the register first leaves
    // mode 4.
    EXPECT_EQ(err({0x48}), 0);
    openSale();
    EXPECT_EQ(err(sale(10000, 1000)), 0);
    // The 100.00 receipt is split into 40.00 of type 3 and 60.00 of type 4, so both payment names
    // must reach the paper tape.
    EXPECT_EQ(err(withAmount({0x99, 0x00, 0x03}, 4000)), 0);
    EXPECT_EQ(err(withAmount({0x99, 0x00, 0x04}, 6000)), 0);
    EXPECT_EQ(err({0x4A, 0x00, 0x01, 0, 0, 0, 0, 0}), 0);
    auto printed = [&](const std::wstring& text) {
        for (const auto& line : r.paperTape())
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    };
    EXPECT_TRUE(printed(L"ТАРОЙ"));
    EXPECT_TRUE(printed(L"КАРТА МИР"));
    EXPECT_FALSE(printed(L"ПЛАТ. КАРТОЙ"));
}

// A percentage of the receipt is rounded to the nearest hundredth, half a hundredth up.
TEST_F(Reg, PercentageDiscountsRoundToTheNearestHundredth) {
    struct Case { const char* name; int64_t price; int64_t percent; bool surcharge; int64_t total; } cases[] = {
        {"50 % off 1.01: 0.505 gives 0.51", 101, 5000, false, 50},
        {"50 % onto 1.01: 0.505 gives 0.51", 101, 5000, true, 152},
        {"33.33 % off 3.33: 1.109889 gives 1.11", 333, 3333, false, 222},
        {"49 % off 1.01: 0.4949 gives 0.49", 101, 4900, false, 52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new register, so an earlier receipt cannot change this total.
        r = Register(53);
        openSale();
        ASSERT_EQ(err(sale(c.price, 1000)), 0);
        EXPECT_EQ(err(percentage(c.percent, c.surcharge)), 0);
        EXPECT_EQ(regValue(20, 0, 0, 2, 5), c.total);
    }
}

// Receipt numbers have four digits: after 9999 the count starts again at 1, not at 0.
TEST_F(Reg, ReceiptNumberAfter9999StartsAgainAt1) {
    auto next = [this] { return Orn::Emu::fromBcd(reg(19), 4, 2); };
    auto receipt = [this] {
        // The && chain stops at the first refused step, so the loop below reports which receipt
        // failed.
        return err({0x92, 0x00, 0x01}) == 0 && err(sale(100, 1000)) == 0 &&
               err({0x4A, 0x00, 0x01, 0, 0, 0, 0, 0}) == 0;
    };
    enter(1);
    // 9998 receipts bring the next number to 9999. The 9999th receipt then wraps it to 1.
    for (int n = 1; n < 9999; ++n)
        ASSERT_TRUE(receipt()) << n;
    EXPECT_EQ(next(), 9999);
    ASSERT_TRUE(receipt());
    EXPECT_EQ(next(), 1);
    ASSERT_TRUE(receipt());
    EXPECT_EQ(next(), 2);
}

TEST_F(Reg, OutOfOrderCommandsAreRefused) {
    enter(1);
    // Sale lines, payments, closing and cancelling (0x59) are all refused with 154 while no
    // receipt is open.
    EXPECT_EQ(err(sale(100, 1000)), 154);
    EXPECT_EQ(err(withAmount({0x99, 0x00, 0x01}, 100)), 154);
    EXPECT_EQ(err({0x4A, 0x00, 0x01, 0, 0, 0, 0, 0}), 154);
    EXPECT_EQ(err({0x59}), 154);
    EXPECT_EQ(err(withAmount({0x4F, 0x00}, 1)), 152);             // empty drawer
    EXPECT_EQ(err({0x92, 0x00, 0x07}), 106);
    ASSERT_EQ(err({0x92, 0x00, 0x01}), 0);
    // A second open gives 155, and so does a cash-in (0x49) while the receipt is open.
    EXPECT_EQ(err({0x92, 0x00, 0x01}), 155);
    EXPECT_EQ(err(withAmount({0x49, 0x00}, 100)), 155);
    EXPECT_EQ(err(withAmount(withAmount({0x57, 0x00}, 100), 1000)), 106);   // return line in a sale
    // A quantity of zero is refused with 10.
    EXPECT_EQ(err(sale(100, 0)), 10);
    EXPECT_EQ(err(sale(1000, 1000)), 0);
    // The amount 00 00 00 20 00 is 20.00, which is above the 10.00 total, so the card payment is
    // refused.
    EXPECT_EQ(err({0x4A, 0x00, 0x02, 0, 0, 0, 0x20, 0}), 113);   // card above the total
    EXPECT_EQ(err({0x48}), 0);
    // 0x48 leaves the receipt open but brings the register to mode 0, where sale lines get 102.
    EXPECT_EQ(err(sale(100, 1000)), 102);
    r.setPaperOut(true);
    EXPECT_EQ(err({0x4C, 'a'}), 103);
    // While the paper is out, printing gets 103 and the state answer carries an extra byte 0x01.
    // Status byte 9 also has bit 0x08 clear.
    EXPECT_EQ(r.execute({0x45}), (Bytes{0x55, 0x00, 0x01}));
    EXPECT_EQ(r.execute({0x3F})[9] & 0x08, 0);
}

TEST_F(Reg, ReturnNeedsCashInTheDrawer) {
    enter(1);
    ASSERT_EQ(err(withAmount({0x49, 0x00}, 5000)), 0);
    ASSERT_EQ(err({0x92, 0x00, 0x02}), 0);
    // The cash-in put 50.00 in the drawer, and the 60.00 return line is more than that.
    ASSERT_EQ(err(withAmount(withAmount({0x57, 0x00}, 6000), 1000)), 0);
    EXPECT_EQ(err({0x4A, 0x00, 0x01, 0, 0, 0, 0, 0}), 152);
    EXPECT_EQ(err({0x4A, 0x00, 0x02, 0, 0, 0, 0, 0}), 0);         // by card it goes through
    EXPECT_EQ(regValue(10, 0, 0, 2, 7), 5000);
    EXPECT_EQ(err(withAmount({0x4F, 0x00}, 5001)), 152);
    EXPECT_EQ(err(withAmount({0x4F, 0x00}, 5000)), 0);
    // The cash-out emptied the drawer, so register 5 holds the 50.00 taken out.
    EXPECT_EQ(regValue(5, 0, 0, 2, 6), 5000);
}

TEST_F(Reg, ControlTapeHoldsTheShiftsDocuments) {
    openSale();
    ASSERT_EQ(err({0x4C, 'A', 0xFC, '1'}), 0);                    // prints "A$1"
    ASSERT_EQ(err(sale(1000, 1000)), 0);
    ASSERT_EQ(err({0x4A, 0x00, 0x01, 0, 0, 0, 0, 0}), 0);
    ASSERT_EQ(err({0x92, 0x00, 0x01}), 0);
    ASSERT_EQ(err({0x59}), 0);
    ASSERT_EQ(err(withAmount({0x49, 0x00}, 100)), 0);

    std::vector<std::string> t = readTape();
    ASSERT_GE(t.size(), 8u);
    EXPECT_TRUE(startsWith(t[0], L"СМЕНА"));
    EXPECT_TRUE(startsWith(t[1], L"ЧЕК ПРОДАЖИ"));
    EXPECT_EQ(t[2], "A\xB9" "1");                                 // '$' travels as the numero sign
    // The first tape line starting with '#' is the document's number line. Its last 14 characters
    // are a date and time.
    auto number = std::find_if(t.begin(), t.end(), [](const std::string& s) { return s[0] == '#'; });
    ASSERT_NE(number, t.end());
    int day, month, year, hour, minute;
    std::string last = number->substr(number->size() - 14);
    EXPECT_EQ(std::sscanf(last.c_str(), "%2d-%2d-%2d %2d:%2d", &day, &month, &year, &hour, &minute), 5);
    EXPECT_EQ(number->compare(0, 5, "#0001"), 0);
    auto annulled = std::find_if(t.begin(), t.end(), [&](const std::string& s) { return startsWith(s, L"ЧЕК АННУЛИРОВАН"); });
    ASSERT_NE(annulled, t.end());
    // The cancelled receipt's line must sit right after its sale header and right before the
    // following cash-in.
    EXPECT_TRUE(startsWith(*(annulled - 1), L"ЧЕК ПРОДАЖИ"));
    EXPECT_TRUE(startsWith(*(annulled + 1), L"ВНЕСЕНИЕ"));
    EXPECT_EQ(t.back().compare(0, 5, "#0002"), 0);
    // Register 7 counts 1 here, after one cancelled receipt.
    EXPECT_EQ(regValue(7, 0, 0, 2, 2), 1);
}

TEST_F(Reg, NumberLineFitsOneLineOnEveryModel) {
    // The 48-, 36- and 32-character models are each checked with a new register.
    for (int model : {53, 47, 52}) {
        r = Register(model);
        std::string error;
        ASSERT_TRUE(Orn::Emu::runScript(r, "cash-in 1\n", &error)) << error;
        std::vector<std::string> t = readTape();
        // A cash-in gives four tape lines, and the last one is the number line. Its third
        // character from the end is the ':' of the time, so the time ends the line and is not cut
        // short.
        ASSERT_EQ(t.size(), 4u) << model;
        EXPECT_EQ(t[3].compare(0, 5, "#0001"), 0) << model;
        EXPECT_LE(t[3].size(), static_cast<size_t>(r.lineWidth()));
        EXPECT_EQ(t[3][t[3].size() - 3], ':') << model;
    }
}

TEST_F(Reg, ReportsEndEarlyAfterAFewPollsAndZClosesTheShift) {
    // The 60 s printing time can't run out during the test, so the reports end only through the
    // two polls allowed.
    r.setReportPolls(2);
    r.setReportTime(60000);                                       // only the polls end them in time
    openSale();
    ASSERT_EQ(err(sale(1000, 1000)), 0);
    ASSERT_EQ(err({0x4A, 0x00, 0x01, 0, 0, 0, 0, 0}), 0);
    enter(2);
    // Z-reports are refused in mode 2, the X-report's mode.
    EXPECT_EQ(err({0x5A}), 102);
    ASSERT_EQ(err({0x67, 0x01}), 0);
    EXPECT_EQ(err({0x4C, 'x'}), 118);                             // busy while printing
    EXPECT_FALSE(r.tick());
    // The first poll sees 0x22 and the second sees the report done, back in mode 2.
    EXPECT_EQ(poll(), (std::vector<int>{0x22, 0x02}));

    enter(3);
    ASSERT_EQ(err({0x5A}), 0);
    // The Z-report passes through 0x17 before it settles in mode 3.
    EXPECT_EQ(poll(), (std::vector<int>{0x23, 0x17, 0x03}));
    Bytes s = r.execute({0x3F});
    // After the Z-report, the shift-open bit is cleared, bytes 20–21 of the 0x3F answer hold shift
    // count 1, and register 1 is zeroed.
    EXPECT_EQ(s[9] & 0x02, 0);
    EXPECT_EQ(Orn::Emu::fromBcd(s, 20, 2), 1);
    EXPECT_EQ(regValue(1, 1, 0, 2, 6), 0);
    EXPECT_EQ(regValue(10, 0, 0, 2, 7), 1000);                    // the drawer is not emptied
    // The Z-report empties the tape, so the first read already gets the end answer 24.
    EXPECT_EQ(r.execute({0xC3, 0x01, 0x00, 0x00}), (Bytes{0x55, 24}));
    Bytes range = r.execute({0x63});
    ASSERT_EQ(range.size(), 12u);
    EXPECT_EQ(Orn::Emu::fromBcd(range, 8, 2), 1);
    EXPECT_EQ(Orn::Emu::fromBcd(range, 10, 2), 1);

    // The fiscal-memory dump: the total counts every chunk with its trailing byte.
    Bytes head = r.execute({0x83});
    // The expected length is big-endian in bytes 2–3. Each chunk's payload is its size minus the
    // two header bytes, and the loop stops at ten chunks so a short dump can't loop forever.
    size_t total = (head[2] << 8) | head[3], got = 0;
    for (int i = 0; i < 10 && got < total; ++i) {
        Bytes chunk = r.execute({0x84});
        ASSERT_EQ(chunk[1], 0);
        got += chunk.size() - 2;
    }
    EXPECT_EQ(got, total);
}

// A report prints in its own time: it ends whether or not anyone polls.
TEST_F(Reg, ReportsEndAfterTheirPrintingTimeUnpolled) {
    struct Case { const char* name; int mode; Bytes command; const wchar_t* title; bool closesShift; Bytes next; };
    const Case cases[] = {
        {"X, seen by tick", 2, {0x67, 0x01}, L"X-ОТЧЕТ", false, {}},
        {"Z, seen by the next command", 3, {0x5A}, L"Z-ОТЧЕТ", true, {0x48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r = Register(53);
        // A 50 ms printing time is far below the 300 ms sleep, so the report has ended by the time
        // it is checked.
        r.setReportTime(50);
        std::string error;
        ASSERT_TRUE(Orn::Emu::runScript(r, "cash-in 1", &error)) << error;   // opens the shift
        const int document = r.documentNumber();
        enter(c.mode);
        ASSERT_EQ(err(c.command), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.next.empty()) {
            // For the X-report, tick() sees the end and the register goes back to its report mode.
            EXPECT_TRUE(r.tick());
            EXPECT_EQ(r.modeByte(), c.mode);
        } else {
            // For the Z-report the next command itself must see the report finished, or it would
            // get the busy error 118.
            EXPECT_EQ(err(c.next), 0);                            // not refused as busy
        }
        // Each report counts as exactly one document.
        EXPECT_EQ(r.documentNumber(), document + 1);
        const auto& paper = r.paperTape();
        EXPECT_NE(std::find(paper.begin(), paper.end(), c.title), paper.end());
        EXPECT_EQ(r.shiftOpen(), !c.closesShift);
        EXPECT_EQ(r.lastShift(), c.closesShift ? 1 : 0);
    }
}

TEST_F(Reg, PaperOutInterruptsARunningReport) {
    // With five polls allowed, the Z-report is still running when the paper runs out.
    r.setReportPolls(5);
    enter(3);
    ASSERT_EQ(err({0x5A}), 0);
    EXPECT_EQ(r.execute({0x45})[1], 0x23);
    r.setPaperOut(true);
    // The state answer shows mode 3 with the paper flag 0x01, and not the report's 0x23.
    EXPECT_EQ(r.execute({0x45}), (Bytes{0x55, 0x03, 0x01}));
    EXPECT_EQ(Orn::Emu::fromBcd(r.execute({0x3F}), 20, 2), 0);   // the shift was not closed
}

TEST_F(Reg, ShiftOlderThanADayRefusesReceipts) {
    std::string error;
    ASSERT_TRUE(Orn::Emu::runScript(r, "open-shift\nshift-age 23\n", &error)) << error;
    openSale();
    ASSERT_EQ(err({0x59}), 0);
    // The shift goes from 23 to 24 hours old, and opening a receipt is then refused with 136.
    r.ageShift(1);
    EXPECT_EQ(err({0x92, 0x00, 0x01}), 136);
    EXPECT_FALSE(Orn::Emu::runScript(r, "sale 1\n", &error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
    EXPECT_FALSE(Orn::Emu::runScript(r, "# comment\nbogus\n", &error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
}

TEST_F(Reg, StateSurvivesSaveAndLoad) {
    std::string error;
    // Selling 10.00 and paying in 5 leaves 15.00 in the drawer.
    ASSERT_TRUE(Orn::Emu::runScript(r, "sale 10.00\ncash-in 5\n", &error)) << error;
    enter(4);
    ASSERT_EQ(err({0x50, 8, 0, 1, 1, 0x18, 0x00}), 0);
    // The process id keeps parallel test runs from sharing one state file.
    std::string path = "/tmp/norvex-emu-state-" + std::to_string(getpid());
    ASSERT_TRUE(r.save(path, &error)) << error;

    Register back(53);
    ASSERT_TRUE(back.load(path, &error)) << error;
    EXPECT_EQ(back.cashInDrawer(), 1500);
    EXPECT_EQ(back.documentNumber(), 3);
    EXPECT_TRUE(back.shiftOpen());
    EXPECT_EQ(back.controlTape(), r.controlTape());
    EXPECT_EQ(back.execute({0x46, 8, 0, 1, 1}), (Bytes{0x55, 0, 0x18, 0x00}));

    // The appended field is too wide for table 8. A load that fails must leave the register
    // untouched, so its drawer stays at 0.
    std::ofstream(path, std::ios::app) << "field 8 1 1 123456\n";   // wrong width
    Register untouched(53);
    EXPECT_FALSE(untouched.load(path, &error));
    EXPECT_EQ(untouched.cashInDrawer(), 0);
    unlink(path.c_str());
}
