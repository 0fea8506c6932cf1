// Receipt commands of the register driver, byte for byte against a scripted link.
#include <gtest/gtest.h>

#include <functional>

#include "ScriptedLink.h"

using Orn::Test::Bytes;
using Orn::Test::cat;
using Orn::Test::kOk;
using Orn::Test::ScriptedLink;
using Orn::Test::raisedBy;
using namespace Orn::Fptr;

namespace {


// A printed line of the given width: 0x4C and the ASCII text padded with spaces.
Bytes printed(const std::string& text, size_t width) {
    // Text beyond the width is dropped.
    Bytes b(1 + width, ' ');
    b[0] = 0x4C;
    for (size_t i = 0; i < text.size() && i < width; ++i) b[1 + i] = static_cast<uint8_t>(text[i]);
    return b;
}

struct RegistrationTest : ::testing::Test {
    ScriptedLink drv;
    // 10 wide, broken at spaces, left aligned.
    TextLayout layout{10, 1, 0};
    // Parameter 64 is 0 and the name is Milk.
    Line line(int type, int64_t price, double quantity, int department = 0) const {
        return Line{type, price, quantity, department, 0, L"Milk"};
    }
};

// registration sends the command with flags 1 as a check, prints the name padded to the line, then
// sends the command again with flags 0. Price 12345 fills five BCD bytes, quantity 1.5 goes as
// 1500 thousandths (0x15 0x00), and department 3 follows.
TEST_F(RegistrationTest, SaleWithDepartmentChecksPrintsNameThenRegisters) {
    const Bytes tail{0x00, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x00, 0x15, 0x00, 0x03};
    drv.expect(cat({0x52, 0x01}, tail), kOk)
        .expect(printed("Milk", 10), kOk)
        .expect(cat({0x52, 0x00}, tail), kOk);
    drv.registration(line(1, 12345, 1.5, 3), layout);
    EXPECT_TRUE(drv.finished());
    for (const auto& s : drv.sent()) {
        EXPECT_TRUE(s.check);
        EXPECT_EQ(-1, s.timeout);
    }
}

// Types 0 to 6 map to 0x4E, 0x52, 0x57, 0x41, 0x52, 0x57, 0x41. Parameter 64 is ORed into both
// passes for types 1, 3 and 4, but not for 6. The department byte follows only for types 0, 1 and
// 4 with a department of 0 or more; 123 goes out as 0x23.
TEST_F(RegistrationTest, CommandByTypeFlagsAndDepartment) {
    struct Case {
        int type;
        int flags64;     // parameter 64, -1 for empty
        int department;  // parameter 23
        uint8_t code;
        uint8_t checkFlags, realFlags;
        bool departmentByte;
    };
    const Case cases[] = {
        {0, -1, 7, 0x4E, 1, 0, true},  {1, 2, 7, 0x52, 3, 2, true},  {2, -1, 7, 0x57, 1, 0, false},
        {3, 3, 7, 0x41, 3, 3, false},  {4, 1, 7, 0x52, 1, 1, true},  {5, -1, 7, 0x57, 1, 0, false},
        {6, 4, 7, 0x41, 1, 0, false},  {1, -1, -1, 0x52, 1, 0, false}, {1, -1, 123, 0x52, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " department " << c.department);
        ScriptedLink link;
        link.answerAny(kOk).answerAny(kOk).answerAny(kOk);
        link.registration(Line{c.type, 1, 1.0, c.department, std::max(0, c.flags64), L"X"}, TextLayout{10, 0, 0});
        auto cmds = link.commands();
        ASSERT_EQ(3u, cmds.size());
        // Price 1 and quantity 1.0 as 1000 thousandths.
        Bytes body{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00};
        if (c.departmentByte) body.push_back(c.department == 123 ? 0x23 : static_cast<uint8_t>(c.department));
        EXPECT_EQ(cat({c.code, c.checkFlags}, body), cmds[0]);
        EXPECT_EQ(0x4C, cmds[1][0]);
        EXPECT_EQ(cat({c.code, c.realFlags}, body), cmds[2]);
    }
}

// A refused check pass raises and stops, so neither the name nor the real pass is sent.
TEST_F(RegistrationTest, RefusedCheckPassPrintsNothing) {
    drv.answerAny({0x55, 0x66});
    auto raised = raisedBy([&] { drv.registration(line(1, 100, 1.0), layout); });
    EXPECT_EQ(Orn::errorFromRegisterCode(0x66), raised.first);
    EXPECT_NE(0, raised.first);
    EXPECT_EQ(1u, drv.sent().size());
}

// A name too wide for mode 0 raises -6 twice over after the check pass, which is the only command
// sent.
TEST_F(RegistrationTest, NameWiderThanLineWithoutWrapRaisesNameError) {
    Line milk = line(1, 100, 1.0);
    milk.name = L"Condensed milk";
    drv.answerAny(kOk);
    EXPECT_EQ(std::make_pair(-6, -6), raisedBy([&] { drv.registration(milk, TextLayout{10, 0, 0}); }));
    EXPECT_EQ(1u, drv.sent().size());
}

// A receipt state without a registration command (7, or anything outside 0 to 6) is refused
// before anything is sent: no name is printed for a line that is not registered.
TEST_F(RegistrationTest, UnknownTypeIsRefusedBeforeTheNameIsPrinted) {
    for (int type : {7, -1, 8}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(std::make_pair(-6, -80), raisedBy([&] { drv.registration(line(type, 100, 1.0), layout); }));
        EXPECT_TRUE(drv.sent().empty());
    }
}

// 0.2999999 times 1000 rounds to 300 rather than being cut to 299, and department -1 adds no byte.
TEST_F(RegistrationTest, QuantityRoundsWithinTolerance) {
    drv.answerAny(kOk).answerAny(kOk).answerAny(kOk);
    drv.registration(line(2, 0, 0.2999999, -1), layout);   // 300 thousandths, not 299
    EXPECT_EQ((Bytes{0x57, 0x01, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x03, 0x00}), drv.commands()[0]);
}

// openCheque sends its flag and type as given. closeCheque sends the type plus one, so
// closeCheque(3, false) is 0x4A 0x00 0x04. Every one of these uses timeout 20000.
TEST(ChequeCommands, OpenAndCloseUseTheLongTimeout) {
    ScriptedLink drv;
    drv.expect({0x92, 0x01, 0x01}, kOk).expect({0x4A, 0x01, 0x01, 0, 0, 0, 0, 0}, kOk)
        .expect({0x4A, 0x00, 0x04, 0, 0, 0, 0, 0}, kOk);
    drv.openCheque(1, true);
    drv.closeCheque(0, true);
    drv.closeCheque(3, false);
    EXPECT_TRUE(drv.finished());
    for (const auto& s : drv.sent()) EXPECT_EQ(20000, s.timeout);
}

// The type goes out plus one, then the amount in five BCD bytes: 100000 as 00 00 10 00 00. The
// answer holds the remainder in bytes 2 to 6 (1234) and the change in bytes 7 to 11 (500).
TEST(ChequeCommands, PaymentSendsTypeFromOneAndReadsRemainderAndChange) {
    ScriptedLink drv;
    drv.expect({0x99, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00},
               {0x55, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x05, 0x00});
    PaymentResult paid = drv.payment(0, 100000, false);
    EXPECT_EQ(1234, paid.remainder);
    EXPECT_EQ(500, paid.change);

    // A short answer leaves nothing to read past its end: the missing digits are zeros.
    drv.expect({0x99, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, {0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07});
    paid = drv.payment(2, 1, true);
    EXPECT_EQ(7, paid.remainder);
    EXPECT_EQ(0, paid.change);
}

// Kind 0 carries 1050 in five BCD bytes and kind 1 in three. Any other kind sends nothing and
// returns false.
TEST(ChequeCommands, DiscountByKind) {
    struct Case {
        int kind;
        Bytes command;   // empty: nothing sent, false
    };
    const Case cases[] = {
        {0, {0x43, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x50}},
        {1, {0x43, 0x01, 0x01, 0x00, 0x01, 0x00, 0x10, 0x50}},
        {2, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ScriptedLink drv;
        if (!c.command.empty()) drv.expect(c.command, kOk);
        EXPECT_EQ(!c.command.empty(), drv.discount(c.kind, 1, 1050, true));
        EXPECT_EQ(c.command.empty() ? 0u : 1u, drv.sent().size());
    }
}

// Direction 0 reads register 4 and sends 0x49, while 1 and 2 read register 5 and send 0x4F. The
// register read uses the 45000 timeout.
TEST(CashCommands, MoveCashReadsTheMatchingRegisterFirst) {
    for (int direction : {0, 1, 2}) {
        SCOPED_TRACE(direction);
        ScriptedLink drv;
        const uint8_t reg = direction == 0 ? 4 : 5;
        const uint8_t code = direction == 0 ? 0x49 : 0x4F;
        drv.expect({0x91, reg, 0x00, 0x00}, {0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})
            .expect({code, 0x01, 0x00, 0x00, 0x01, 0x23, 0x45}, kOk);
        drv.moveCash(direction, 12345, true);
        EXPECT_TRUE(drv.finished());
        EXPECT_EQ(45000, drv.sent()[0].timeout);
    }
}

TEST(CashCommands, RefusedRegisterReadMovesNoCash) {
    ScriptedLink drv;
    drv.expect({0x91, 0x05, 0x00, 0x00}, {0x55, 0x66});
    EXPECT_NE(0, raisedBy([&] { drv.moveCash(1, 100, false); }).first);
    EXPECT_EQ(1u, drv.sent().size());
}

// The answer must be exactly eight bytes: 0x4D and seven BCD bytes, giving 1234567. Nine, seven or
// no bytes raise -15.
TEST(CashCommands, SummNeedsExactlyEightBytes) {
    ScriptedLink drv;
    drv.expect({0x4D}, {0x4D, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67});
    EXPECT_EQ(1234567, drv.summ());
    for (const Bytes& bad : {Bytes{0x4D, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes{0x4D, 0, 0, 0, 0, 0, 0}, Bytes{}}) {
        drv.expect({0x4D}, bad);
        EXPECT_EQ(-15, raisedBy([&] { drv.summ(); }).first);
    }
}

// summTax sends the flag, 2 and 4, then 9876 in five BCD bytes. openSession sends the flag, then
// the encoded text.
TEST(OtherReceiptCommands, SendTheirBytes) {
    struct Case {
        const char* name;
        std::function<void(ScriptedLink&)> run;
        Bytes command;
    };
    const Case cases[] = {
        {"cancelCheque", [](ScriptedLink& d) { d.cancelCheque(); }, {0x59}},
        {"printLastCopy", [](ScriptedLink& d) { d.printLastCopy(); }, {0x95}},
        {"resetLastDiscount", [](ScriptedLink& d) { d.resetLastDiscount(); }, {0x78}},
        {"beginDocument", [](ScriptedLink& d) { d.beginDocument(); }, {0xB0, 0x00, 0x04}},
        {"summTax", [](ScriptedLink& d) { d.summTax(9876, 2, 4, true); }, {0xB8, 0x01, 0x02, 0x04, 0x00, 0x00, 0x00, 0x98, 0x76}},
        {"openSession", [](ScriptedLink& d) { d.openSession(L"Ab", true); }, {0x9A, 0x01, 0x41, 0x62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink drv;
        drv.expect(c.command, kOk);
        c.run(drv);
        EXPECT_TRUE(drv.finished());
    }
}

TEST(OtherReceiptCommands, OpenSessionTextIsCutToWhatOneBlockCarries) {
    // The block is STX, the password (escaped), 0x9A, flags, the text, ETX and the check byte,
    // at most 128 bytes; a cut text ends with a zero byte.
    struct Case {
        size_t length;
        int32_t password;    // BCD; 0x1010 needs an escape byte for each of its two bytes
        size_t sentChars;
        bool zero;
    };
    const Case cases[] = {
        {121, 0, 121, false}, {122, 0, 120, true}, {125, 0, 120, true}, {200, 0, 120, true},
        {119, 0x1010, 119, false}, {120, 0x1010, 118, true},
    };
    // With password 0 the frame adds STX, two password bytes, the code, the flags, ETX and the
    // check byte, 8 in all, so 120 characters fit. Longer text is cut to 120 and a zero is added.
    // Password 0x1010 costs two escapes, so only 118 fit.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " characters, password " + std::to_string(c.password));
        ScriptedLink drv;
        drv.setPassword(c.password);
        drv.answerAny(kOk);
        drv.openSession(std::wstring(c.length, L'a'), false);
        const Bytes cmd = drv.commands().at(0);
        ASSERT_EQ(2 + c.sentChars + (c.zero ? 1 : 0), cmd.size());
        EXPECT_EQ('a', cmd[1 + c.sentChars]);
        if (c.zero) {
            EXPECT_EQ(0x00, cmd.back());
        }
        // buildBlock frames the command as it would be sent, so the 128-byte limit can be checked.
        EXPECT_LE(drv.buildBlock(Orn::ByteBuffer(cmd.data(), cmd.size())).size(), 128u);
    }
}

} // namespace
