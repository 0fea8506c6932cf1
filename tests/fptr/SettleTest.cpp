// Settling a lost answer in the driver, against a scripted link: what the driver knew of the
// register's counters before a fiscal command, what it asks after the command's answer was
// lost, and the verdict: the command performed (the call succeeds), not performed or unknown
// (the failure stands).
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

#include "ScriptedLink.h"
#include "fptr/tavro20/Tavro20Report.h"

using Orn::Test::Bytes;
using Orn::Test::cat;
using Orn::Test::kOk;
using Orn::Test::raisedBy;
using Orn::Test::ScriptedLink;
namespace T20 = Orn::Fptr::Tavro20;

namespace {

Bytes bcd(int64_t v, int bytes) {
    Bytes b(static_cast<size_t>(bytes), 0);
    for (int i = bytes - 1; i >= 0; --i) {
        b[static_cast<size_t>(i)] = static_cast<uint8_t>((v % 10) | ((v / 10 % 10) << 4));
        v /= 100;
    }
    return b;
}

const Bytes kAskCheque{0x91, 19, 0, 0};
const Bytes kAskTotal{0x91, 20, 0, 0};
const Bytes kAskShift{0x91, 18, 0, 0};
const Bytes kAskCashIn{0x91, 4, 0, 0};
const Bytes kAskCashOut{0x91, 5, 0, 0};

// Register 19: mode, receipt type, receipt number, document number.
Bytes cheque(int state, int receipt, int document) {
    return cat(cat(Bytes{0x55, 0x00, 0x01, static_cast<uint8_t>(state)}, bcd(receipt, 2)), bcd(document, 4));
}
// Register 20: total, remainder, change.
Bytes totals(int64_t total, int64_t remainder, int64_t change) {
    return cat(cat(cat(Bytes{0x55, 0x00}, bcd(total, 5)), bcd(remainder, 5)), bcd(change, 5));
}
Bytes shift(bool open) { return Bytes{0x55, 0x00, static_cast<uint8_t>(open), 1, 2, 3, 4, 5, 6}; }
Bytes cash(int64_t sum) { return cat(Bytes{0x55, 0x00}, bcd(sum, 6)); }

Bytes sale(int64_t price, int64_t quantity, uint8_t flags = 0) {
    return cat(cat(Bytes{0x52, flags}, bcd(price, 5)), cat(bcd(quantity, 5), Bytes{0x00}));
}
Bytes payment(int64_t sum) { return cat(Bytes{0x99, 0x00, 0x01}, bcd(sum, 5)); }
Bytes cashMove(uint8_t code, int64_t sum) { return cat(Bytes{code, 0x00}, bcd(sum, 5)); }
const Bytes kClose{0x4A, 0x00, 0x01, 0, 0, 0, 0, 0};

using Exchange = std::pair<Bytes, Bytes>;

struct Case {
    const char* name;
    std::vector<Exchange> known;   // register reads before the command
    Bytes command;                 // its answer is lost
    std::vector<Exchange> asked;   // the reads that settle it
    int32_t raised;                // 0: the call succeeds
};

const Case kCases[] = {
    // lines: the receipt total moved or not
    {"a line moved the total", {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(1000, 1000, 0)}},
     sale(4550, 1000), {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(5550, 5550, 0)}}, 0},
    {"a line left the total", {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(1000, 1000, 0)}},
     sale(4550, 1000), {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(1000, 1000, 0)}}, -20},
    {"a line worth less than a kopeck tells nothing", {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(1000, 1000, 0)}},
     sale(1, 1), {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(1000, 1000, 0)}}, -20},
    {"no total known before the line", {{kAskCheque, cheque(1, 5, 10)}},
     sale(4550, 1000), {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(5550, 5550, 0)}}, -20},
    {"the receipt gone after the line", {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(1000, 1000, 0)}},
     sale(4550, 1000), {{kAskCheque, cheque(0, 6, 11)}, {kAskTotal, totals(0, 0, 0)}}, -20},
    // payments: what was paid moved by the sum or not
    {"a payment moved what was paid", {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(4550, 4550, 0)}},
     payment(5000), {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(4550, 0, 450)}}, 0},
    {"a payment left it", {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(4550, 4550, 0)}},
     payment(5000), {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(4550, 4550, 0)}}, -20},
    {"a payment of another sum", {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(4550, 4550, 0)}},
     payment(5000), {{kAskCheque, cheque(1, 5, 10)}, {kAskTotal, totals(4550, 0, 50)}}, -20},
    // the receipt's close numbers it; its open and cancel change its state
    {"a close numbered the receipt", {{kAskCheque, cheque(1, 5, 10)}}, kClose,
     {{kAskCheque, cheque(0, 6, 11)}}, 0},
    {"a close left the receipt open", {{kAskCheque, cheque(1, 5, 10)}}, kClose,
     {{kAskCheque, cheque(1, 5, 10)}}, -20},
    {"a receipt gone without a number", {{kAskCheque, cheque(1, 5, 10)}}, kClose,
     {{kAskCheque, cheque(0, 5, 10)}}, -20},
    {"a close after a short register answer", {{kAskCheque, Bytes{0x55, 0x00, 0x01, 0x01}}}, kClose,
     {{kAskCheque, cheque(0, 6, 11)}}, -20},
    {"an open receipt of the type", {{kAskCheque, cheque(0, 5, 10)}}, Bytes{0x92, 0x00, 0x02},
     {{kAskCheque, cheque(2, 5, 10)}}, 0},
    {"no receipt opened", {{kAskCheque, cheque(0, 5, 10)}}, Bytes{0x92, 0x00, 0x02},
     {{kAskCheque, cheque(0, 5, 10)}}, -20},
    {"a receipt that was open before", {{kAskCheque, cheque(2, 5, 10)}}, Bytes{0x92, 0x00, 0x02},
     {{kAskCheque, cheque(2, 5, 10)}}, -20},
    {"a cancelled receipt", {{kAskCheque, cheque(1, 5, 10)}}, Bytes{0x59}, {{kAskCheque, cheque(0, 5, 10)}}, 0},
    {"a receipt still open", {{kAskCheque, cheque(1, 5, 10)}}, Bytes{0x59}, {{kAskCheque, cheque(1, 5, 10)}}, -20},
    // cash moves: the shift's cash in or out moved by the sum
    {"cash in moved", {{kAskCashIn, cash(1000)}}, cashMove(0x49, 500), {{kAskCashIn, cash(1500)}}, 0},
    {"cash in not moved", {{kAskCashIn, cash(1000)}}, cashMove(0x49, 500), {{kAskCashIn, cash(1000)}}, -20},
    {"cash out moved", {{kAskCashOut, cash(0)}}, cashMove(0x4F, 500), {{kAskCashOut, cash(500)}}, 0},
    {"cash out of nothing tells nothing", {{kAskCashOut, cash(0)}}, cashMove(0x4F, 0), {{kAskCashOut, cash(0)}}, -20},
    // the shift
    {"a shift opened", {{kAskShift, shift(false)}}, Bytes{0x9A, 0x00}, {{kAskShift, shift(true)}}, 0},
    {"a shift still closed", {{kAskShift, shift(false)}}, Bytes{0x9A, 0x00}, {{kAskShift, shift(false)}}, -20},
    // the register refuses to tell
    {"a refused read tells nothing", {{kAskCheque, cheque(1, 5, 10)}}, kClose, {{kAskCheque, Bytes{0x55, 0x66}}}, -20},
};

TEST(Settle, EachFiscalCommandByItsCounters) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedLink drv;
        for (const Exchange& e : c.known) drv.expect(e.first, e.second);
        for (const Exchange& e : c.known) drv.command(Orn::ByteBuffer(e.first.data(), e.first.size()));
        drv.loseAnswer(c.command);
        for (const Exchange& e : c.asked) drv.expect(e.first, e.second);
        EXPECT_EQ(c.raised, raisedBy([&] { drv.command(Orn::ByteBuffer(c.command.data(), c.command.size())); }).first);
        EXPECT_TRUE(drv.finished()) << drv.remaining() << " steps left";
    }
}

// A performed payment answers what the register would have: remainder and change.
TEST(Settle, PerformedPaymentAnswersRemainderAndChange) {
    ScriptedLink drv;
    drv.expect(kAskCheque, cheque(1, 5, 10)).expect(kAskTotal, totals(4550, 4550, 0));
    drv.chequeState();
    drv.chequeTotals();
    drv.loseAnswer(payment(3000)).expect(kAskCheque, cheque(1, 5, 10)).expect(kAskTotal, totals(4550, 1550, 0));
    const Orn::Fptr::PaymentResult paid = drv.payment(0, 3000, false);
    EXPECT_EQ(1550, paid.remainder);
    EXPECT_EQ(0, paid.change);
    EXPECT_TRUE(drv.finished());
}

// Nothing to settle: a check-only pass changes nothing, a block never taken reached nothing,
// and a line that is dead leaves the outcome unknown after one try.
TEST(Settle, AsksOnlyWhenTheRegisterMayHaveActed) {
    struct Quiet {
        const char* name;
        Bytes command;
        bool taken;         // the register took the block
        bool lineAlive;     // it answers the settling read
        int32_t raised;
        size_t exchanges;   // the two reads before, the command, and what follows
    };
    const Quiet cases[] = {
        {"check-only pass", sale(4550, 1000, 0x01), true, true, -20, 3},
        {"block never taken", sale(4550, 1000), false, true, -1, 3},
        {"dead line", sale(4550, 1000), true, false, -20, 4},
    };
    for (const Quiet& q : cases) {
        SCOPED_TRACE(q.name);
        ScriptedLink drv;
        drv.expect(kAskCheque, cheque(1, 5, 10)).expect(kAskTotal, totals(1000, 1000, 0));
        drv.command(Orn::ByteBuffer(kAskCheque.data(), kAskCheque.size()));
        drv.command(Orn::ByteBuffer(kAskTotal.data(), kAskTotal.size()));
        if (q.taken) drv.loseAnswer(q.command);
        else drv.failWith(q.command, -1);
        if (!q.lineAlive) drv.failWith(kAskCheque, -1);
        EXPECT_EQ(q.raised, raisedBy([&] { drv.command(Orn::ByteBuffer(q.command.data(), q.command.size())); }).first);
        EXPECT_TRUE(drv.finished());
        EXPECT_EQ(q.exchanges, drv.sent().size()) << "no further reads";
    }
}

// Since the call began, whether the register took a command that changes a counter, or may have:
// a read, a check-only pass, a print and a block never taken do not count; a command answered,
// one whose answer was lost and one whose block went unacknowledged do.
TEST(Settle, TellsAFiscalCommandOfTheCallTaken) {
    const Bytes cashIn = cashMove(0x49, 1000);
    const struct {
        const char* name;
        void (*script)(ScriptedLink&, const Bytes&);
        bool taken;
    } cases[] = {
        {"a read", [](ScriptedLink& d, const Bytes&) { d.expect(kAskCheque, cheque(0, 5, 10)); }, false},
        {"a check-only pass", [](ScriptedLink& d, const Bytes&) { d.expect(sale(100, 1000, 0x01), kOk); }, false},
        {"a print", [](ScriptedLink& d, const Bytes&) { d.expect({0x4C, 0x41}, kOk); }, false},
        {"a cash-in never taken", [](ScriptedLink& d, const Bytes& c) { d.failWith(c, -1); }, false},
        {"a cash-in answered", [](ScriptedLink& d, const Bytes& c) { d.expect(c, kOk); }, true},
        {"a cash-in whose answer was lost",
         [](ScriptedLink& d, const Bytes& c) { d.loseAnswer(c).failWith(kAskCashIn, -1); }, true},
        {"a cash-in never acknowledged",
         [](ScriptedLink& d, const Bytes& c) { d.leaveUnacknowledged(c).failWith(kAskCashIn, -1); }, true},
    };
    const std::vector<Bytes> sent = {kAskCheque, sale(100, 1000, 0x01), {0x4C, 0x41}, cashIn, cashIn, cashIn, cashIn};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ScriptedLink drv;
        drv.expect({0x49, 0x00, 0, 0, 0, 0x10, 0x00}, kOk);
        drv.command(Orn::ByteBuffer{0x49, 0x00, 0, 0, 0, 0x10, 0x00});
        EXPECT_TRUE(drv.fiscalCommandTaken()) << "an earlier call's";
        drv.beginCall();
        cases[i].script(drv, cashIn);
        raisedBy([&] { drv.command(Orn::ByteBuffer(sent[i].data(), sent[i].size())); });
        EXPECT_EQ(drv.fiscalCommandTaken(), cases[i].taken);
        EXPECT_TRUE(drv.finished());
    }
}

// The counters follow the answers the driver gets anyway: a refusal changes nothing, an open
// receipt starts from a zero total, a performed line leaves the total unknown until read.
TEST(Settle, CountersFollowTheAnswers) {
    ScriptedLink drv;
    auto send = [&](const Bytes& c) { drv.command(Orn::ByteBuffer(c.data(), c.size())); };
    drv.expect(kAskCheque, cheque(0, 5, 10));
    send(kAskCheque);
    drv.expect({0x92, 0x00, 0x01}, Bytes{0x55, 0x9B});
    EXPECT_NE(0, raisedBy([&] { send({0x92, 0x00, 0x01}); }).first);
    EXPECT_EQ(0, drv.counters().chequeState.value_or(-1)) << "a refusal changes nothing";
    drv.expect({0x92, 0x00, 0x01}, kOk);
    send({0x92, 0x00, 0x01});
    EXPECT_EQ(1, drv.counters().chequeState.value_or(-1));
    EXPECT_EQ(0, drv.counters().total.value_or(-1));
    drv.expect(sale(100, 1000, 0x01), kOk);
    send(sale(100, 1000, 0x01));
    EXPECT_EQ(0, drv.counters().total.value_or(-1)) << "a check-only pass changes nothing";
    drv.expect(sale(100, 1000), kOk);
    send(sale(100, 1000));
    EXPECT_FALSE(drv.counters().total.has_value());
    EXPECT_EQ(10, drv.counters().documentNumber.value_or(-1));
    drv.expect({0x5A}, kOk);
    send({0x5A});
    EXPECT_FALSE(drv.counters().documentNumber.has_value()) << "a report may change anything";
}

// A report whose answer was lost is waited for as usual, then settled by the document number.
TEST(Settle, LostReportIsWaitedForThenSettled) {
    const T20::ReportSleep previous = T20::setReportSleepForTests([](uint32_t) {});
    for (int document : {11, 10}) {
        SCOPED_TRACE(document);
        ScriptedLink drv;
        drv.expect(kAskCheque, cheque(0, 5, 10));
        drv.chequeState();
        drv.loseAnswer({0x67, 0x01})
            .expect({0x45}, Bytes{0x55, 0x22, 0x00})
            .expect({0x45}, Bytes{0x55, 0x02, 0x00})
            .expect(kAskCheque, cheque(0, 5, document));
        EXPECT_EQ(document == 11 ? 0 : -20, raisedBy([&] { drv.report(2, 0, false); }).first);
        EXPECT_TRUE(drv.finished());
    }
    T20::setReportSleepForTests(previous);
}

} // namespace
