/*
 * Tests the ALL link protocol against a scripted line. Each test queues pairs of an expected host
 * write and the bytes the line replies with, runs transact, and then checks the answer, the exact
 * writes, the raised code and that the lock is free again. Parameterised tables cover block
 * framing, exchanges the link must recover from, failures with their log numbers and how far the
 * exchange got, mapping of error answers, and the retry budgets counted write by write. The
 * fixture makes only the pauses cost real time, so the budgets run fast.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "ScriptedDevice.h"
#include "SleepCount.h"
#include "core/Error.h"
#include "core/Logger.h"
#include "core/Platform.h"
#include "transport/ALLProtocol.h"

using Orn::ByteBuffer;
using Orn::Fptr::ALLProtocol;

namespace {

using namespace Orn::Link;

Bytes toBytes(const ByteBuffer& b) { return b.vector(); }

// A register block around raw answer bytes, escaped, with its check byte.
Bytes registerBlock(const Bytes& answer, bool corruptCheck = false)
{
    // Builds the block the way the register would send it: every ETX or DLE is prefixed with DLE.
    // The check is the XOR of everything after STX, escapes and ETX included. For {0x4B, 0x00} it
    // is 0x4B ^ 0x00 ^ 0x03 = 0x48.
    Bytes out{STX};
    uint8_t check = 0;
    for (uint8_t b : answer) {
        if (b == ETX || b == DLE) {
            out.push_back(DLE);
            check ^= DLE;
        }
        out.push_back(b);
        check ^= b;
    }
    out.push_back(ETX);
    check ^= ETX;
    // Flipping all eight bits makes sure the check can never match by chance.
    out.push_back(corruptCheck ? static_cast<uint8_t>(check ^ 0xFF) : check);
    return out;
}

Bytes repeat(uint8_t b, int n) { return Bytes(static_cast<size_t>(n), b); }

// Runs f and returns the code it raised, 0 when it returned.
template <typename F>
int raisedCode(F&& f)
{
    // Only Orn::Exception is caught. Any other exception escapes and fails the test on its own.
    try {
        f();
    } catch (const Orn::Exception& e) {
        return e.code();
    }
    return 0;
}

// What an exchange raised: its code, and how far the exchange got as the failure tells (none
// for a refusal, whose answer arrived).
struct Raised {
    int code = 0;
    std::optional<Orn::Fptr::ExchangeEnd> end;
};

template <typename F>
Raised raised(F&& f)
{
    // ExchangeError is tried first so that its end is kept. Any other Orn::Exception reports no
    // end, which is what a refusal should look like.
    try {
        f();
    } catch (const Orn::Fptr::ExchangeError& e) {
        return Raised{e.code(), e.end()};
    } catch (const Orn::Exception& e) {
        return Raised{e.code(), std::nullopt};
    }
    return Raised{};
}

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointer stays valid after ownership moves into the link, so tests can script the
        // line and inspect its writes.
        auto d = std::make_unique<ScriptedDevice>();
        dev = d.get();
        link.setDevice(std::move(d));
        // A password of 0 makes the host block carry the two bytes 00 00, the same block FrameTest
        // expects when the key is absent.
        link.setPassword(0);
        // Only the pauses cost real time with the scripted line.
        link.setTimeout(1, 1);
        // T7 is set to 0 ms, so an ENQ collision costs no pause.
        link.setTimeout(7, 0);
    }

public:
    // Pairs are consumed in order. In the scripts an empty expected write stands where the host
    // block goes, as the expected write lists show.
    void add(const Bytes& expect, const Bytes& reply) { dev->script.push_back({expect, reply}); }

    // The register's side of a clean exchange up to its announcing ENQ.
    void lineAndBlock()
    {
        add({ENQ}, {ACK});
        // This empty expected write is the host block, and its ACK means the register has taken
        // it.
        add({}, {ACK});
    }

    ALLProtocol link;
    ScriptedDevice* dev = nullptr;
    // The one-byte command that most exchanges send.
    const ByteBuffer command{0x41};
};

// ---- framing ----

struct FrameCase {
    // Parsed into the two password bytes that follow STX. In the cases below the digits map
    // straight to hex, so "22" gives 00 22 and "0100" gives 01 00.
    const wchar_t* passwordSetting;   // nullptr: key absent
    Bytes command;
    Bytes block;
};

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, HostBlockIsByteExact)
{
    const FrameCase& c = GetParam();
    // A fresh link is used so the fixture's setPassword(0) cannot hide what configure parses.
    ALLProtocol link;
    link.setDevice(std::make_unique<ScriptedDevice>());
    Orn::Settings s;
    if (c.passwordSetting)
        s.set(L"AccessPassword", c.passwordSetting);
    link.configure(s);
    EXPECT_EQ(toBytes(link.buildBlock(ByteBuffer(c.command.data(), c.command.size()))), c.block);
}

// For the "22" case the check is 0x00 ^ 0x22 ^ 0x41 ^ 0x03 = 0x60, with STX left out. For "1003"
// the password bytes 0x10 and 0x03 are each escaped with DLE, and the escapes enter the check:
// 0x10 ^ 0x10 ^ 0x10 ^ 0x03 ^ 0x41 ^ 0x03 = 0x51.
INSTANTIATE_TEST_SUITE_P(Frames, FrameTest, ::testing::Values(
    FrameCase{L"22", {0x41}, {0x02, 0x00, 0x22, 0x41, 0x03, 0x60}},
    FrameCase{nullptr, {0x41}, {0x02, 0x00, 0x00, 0x41, 0x03, 0x42}},          // factory default
    FrameCase{L"xyz", {0x41}, {0x02, 0x00, 0x00, 0x41, 0x03, 0x42}},
    FrameCase{L"-1", {0x41}, {0x02, 0x41, 0x03, 0x42}},                          // no password bytes
    FrameCase{L"0100", {0x41}, {0x02, 0x01, 0x00, 0x41, 0x03, 0x43}},           // decimal, not octal
    FrameCase{L"12345", {0x41}, {0x02, 0x23, 0x45, 0x41, 0x03, 0x24}},          // four lowest digits
    FrameCase{L"1003", {0x41}, {0x02, 0x10, 0x10, 0x10, 0x03, 0x41, 0x03, 0x51}},
    FrameCase{L"0", {0x4B, 0x03, 0x10, 0x02},
              {0x02, 0x00, 0x00, 0x4B, 0x10, 0x03, 0x10, 0x10, 0x02, 0x03, 0x59}}));

TEST_F(ProtocolTest, OverlongHostBlockIsRefusedBeforeAnythingIsSent)
{
    // STX, two password bytes, ETX and the check byte leave 123 bytes for the escaped command.
    EXPECT_EQ(link.buildBlock(ByteBuffer(123)).size(), 128u);

    // A 124-byte plain command makes 129 bytes. So do 62 DLEs, which escape to 124. Both exceed
    // the limit by one, so the limit applies to the escaped length.
    ByteBuffer plain(124);
    ByteBuffer escapes(62);
    for (size_t i = 0; i < escapes.size(); ++i)
        escapes[i] = DLE;
    for (const ByteBuffer* cmd : {&plain, &escapes}) {
        EXPECT_EQ(raisedCode([&] { link.transact(*cmd, true, -1); }), -6);
        EXPECT_TRUE(dev->writes.empty());
    }
    // A refusal before sending must still release the lock.
    EXPECT_TRUE(lockFreeForOtherThread(link.lock()));
}

TEST_F(ProtocolTest, EmptyCommandAndClosedPortSendNothing)
{
    EXPECT_EQ(raisedCode([&] { link.transact(ByteBuffer(), true, -1); }), -6);
    // The link looks at whether the device is open before writing. Any write here would show up in
    // writes.
    dev->opened = false;
    EXPECT_EQ(raisedCode([&] { link.transact(command, true, -1); }), -11);
    EXPECT_TRUE(dev->writes.empty());
}

// ---- whole exchanges ----

TEST_F(ProtocolTest, CleanExchangeFramesTheCommandAndUnescapesTheAnswer)
{
    // The answer holds DLE and ETX, so registerBlock escapes them and transact must strip the
    // escapes.
    const Bytes answer{0x4B, 0x10, 0x03, 0x00};
    lineAndBlock();
    add({EOT}, {ENQ});
    add({ACK}, registerBlock(answer));
    add({ACK}, {EOT});
    link.setTimeout(5, 4321);
    bool heldDuringExchange = false;
    // The second write is the host block. At that point another thread must not be able to take
    // the lock.
    dev->onWrite = [&] {
        if (dev->writes.size() == 2)
            heldDuringExchange = !lockFreeForOtherThread(link.lock());
    };

    ByteBuffer got = link.transact(command, true, -1);

    EXPECT_EQ(toBytes(got), answer);
    // The order the link keeps: ENQ, block, EOT to hand over the line, ACK to the announcing ENQ,
    // and ACK to the register's block.
    const std::vector<Bytes> expected{{ENQ}, toBytes(link.buildBlock(command)), {EOT}, {ACK}, {ACK}};
    EXPECT_EQ(dev->writes, expected);
    EXPECT_EQ(dev->mismatches, 0);
    EXPECT_TRUE(heldDuringExchange);
    EXPECT_TRUE(lockFreeForOtherThread(link.lock()));
    // A negative answer timeout waits T5 for the announcement.
    EXPECT_NE(std::find(dev->timeouts.begin(), dev->timeouts.end(), 4321), dev->timeouts.end());
}

TEST_F(ProtocolTest, ExplicitAnswerTimeoutReachesTheDevice)
{
    lineAndBlock();
    add({EOT}, {ENQ});
    add({ACK}, registerBlock({0x00}));
    add({ACK}, {EOT});
    // A non-negative answer timeout is passed straight down to the device instead of T5.
    link.transact(command, true, 45000);
    EXPECT_NE(std::find(dev->timeouts.begin(), dev->timeouts.end(), 45000), dev->timeouts.end());
}

TEST_F(ProtocolTest, CommandWithoutAnswerReturnsRightAfterEot)
{
    lineAndBlock();
    // The script stops at the block's ACK. This command must therefore end after EOT without
    // waiting for an announcement.
    ByteBuffer got = link.transact(ByteBuffer{0x47, 0x01}, true, -1);
    EXPECT_TRUE(got.empty());
    const std::vector<Bytes> expected{{ENQ}, toBytes(link.buildBlock(ByteBuffer{0x47, 0x01})), {EOT}};
    EXPECT_EQ(dev->writes, expected);
    EXPECT_TRUE(lockFreeForOtherThread(link.lock()));
}

// Each exchange tells how it ended: a lost answer, then a refusal, then a line nobody takes.
TEST_F(ProtocolTest, EachExchangeTellsHowItEnded)
{
    using End = Orn::Fptr::ExchangeEnd;
    // A 1 ms T5 makes the missing announcement fail at once.
    link.setTimeout(5, 1);
    lineAndBlock();   // taken, never announced
    Raised r = raised([&] { link.transact(command, true, -1); });
    EXPECT_EQ(r.code, -20);
    EXPECT_EQ(r.end, End::AnswerLost);

    lineAndBlock();
    add({EOT}, {ENQ});
    add({ACK}, registerBlock({0x55, 0x09}));
    add({ACK}, {EOT});
    r = raised([&] { link.transact(command, true, -1); });
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.end, std::nullopt) << "a refusal: the answer arrived";

    // The script is used up here, so the line stays silent and even the first ENQ gets no reply.
    r = raised([&] { link.transact(command, true, -1); });
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.end, End::NotTaken);
}

// Register behaviours the exchange must ride out; each still ends with the answer.
struct RecoveryCase {
    const char* name;
    std::function<void(ProtocolTest&)> script;
    // Writes the host must make, in order, for the exchange to succeed.
    std::vector<Bytes> writes;   // {} stands for the host block
};

class RecoveryTest : public ProtocolTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, EndsWithTheAnswer)
{
    const Bytes answer{0x4B, 0x00};
    GetParam().script(*this);
    ByteBuffer got = link.transact(command, true, -1);
    EXPECT_EQ(toBytes(got), answer);
    std::vector<Bytes> expected = GetParam().writes;
    // Every empty entry is replaced by the host block as built now, so the cases do not depend on
    // framing details.
    for (Bytes& w : expected)
        if (w.empty())
            w = toBytes(link.buildBlock(command));
    EXPECT_EQ(dev->writes, expected);
    EXPECT_EQ(dev->mismatches, 0);
}

const Bytes kAnswer{0x4B, 0x00};

INSTANTIATE_TEST_SUITE_P(Link, RecoveryTest, ::testing::Values(
    RecoveryCase{"NakFourTimesThenAck", [](ProtocolTest& t) {
        auto& r = t;
        // Four refused ENQs fit within the budget. The fifth ENQ is answered with ACK.
        for (int i = 0; i < 4; ++i) r.add({ENQ}, {NAK});
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        r.add({ACK}, registerBlock(kAnswer));
        r.add({ACK}, {EOT});
    }, {{ENQ}, {ENQ}, {ENQ}, {ENQ}, {ENQ}, {}, {EOT}, {ACK}, {ACK}}},
    RecoveryCase{"RegisterAnswersEnqWithEnq", [](ProtocolTest& t) {
        auto& r = t;
        // An ENQ in reply to ENQ is a collision. The host pauses for T7 and sends ENQ again.
        r.add({ENQ}, {ENQ});
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        r.add({ACK}, registerBlock(kAnswer));
        r.add({ACK}, {EOT});
    }, {{ENQ}, {ENQ}, {}, {EOT}, {ACK}, {ACK}}},
    RecoveryCase{"EnqAtSecondBlockSendAnnouncesTheAnswer", [](ProtocolTest& t) {
        auto& r = t;
        r.add({ENQ}, {ACK});
        // The first block is refused. The ENQ that comes with the second send is taken as the
        // announcement, so the host ACKs it without sending EOT.
        r.add({}, {NAK});
        r.add({}, {ENQ});
        r.add({ACK}, registerBlock(kAnswer));
        r.add({ACK}, {EOT});
    }, {{ENQ}, {}, {}, {ACK}, {ACK}}},
    RecoveryCase{"EnqAtFirstBlockSendIsNotAnAnnouncement", [](ProtocolTest& t) {
        auto& r = t;
        r.add({ENQ}, {ACK});
        // An ENQ after the first block is not an announcement, so the block is sent again.
        r.add({}, {ENQ});
        r.add({}, {ACK});
        r.add({EOT}, {ENQ});
        r.add({ACK}, registerBlock(kAnswer));
        r.add({ACK}, {EOT});
    }, {{ENQ}, {}, {}, {EOT}, {ACK}, {ACK}}},
    RecoveryCase{"NinetyNineStrayBytesBeforeTheAnnouncement", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        // 99 stray bytes before the ENQ are tolerated. The 100-byte case among the failures sets
        // the limit.
        Bytes stray = repeat(0x30, 99);
        stray.push_back(ENQ);
        r.add({EOT}, stray);
        r.add({ACK}, registerBlock(kAnswer));
        r.add({ACK}, {EOT});
    }, {{ENQ}, {}, {EOT}, {ACK}, {ACK}}},
    RecoveryCase{"BadCheckByteThenGoodBlock", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        // A corrupt check draws one NAK, and the repeated block is accepted.
        r.add({ACK}, registerBlock(kAnswer, true));
        r.add({NAK}, registerBlock(kAnswer));
        r.add({ACK}, {EOT});
    }, {{ENQ}, {}, {EOT}, {ACK}, {NAK}, {ACK}}},
    RecoveryCase{"TenRepeatedEnqs", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        // Ten further ENQs after the announcement are each ACKed, which makes twelve ACKs in all
        // with the ones to the announcement and the block. Eleven fail, as in ElevenRepeatedEnqs.
        for (int i = 0; i < 10; ++i) r.add({ACK}, {ENQ});
        r.add({ACK}, registerBlock(kAnswer));
        r.add({ACK}, {EOT});
    }, {{ENQ}, {}, {EOT}, {ACK}, {ACK}, {ACK}, {ACK}, {ACK}, {ACK}, {ACK}, {ACK}, {ACK}, {ACK}, {ACK}, {ACK}}},
    RecoveryCase{"RegisterRepeatsItsBlockOnce", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        r.add({ACK}, registerBlock(kAnswer));
        // An identical repeat of the block is ACKed again and not returned twice.
        r.add({ACK}, registerBlock(kAnswer));
        r.add({ACK}, {EOT});
    }, {{ENQ}, {}, {EOT}, {ACK}, {ACK}, {ACK}}}),
    [](const ::testing::TestParamInfo<RecoveryCase>& i) { return std::string(i.param.name); });

// ---- failures: code, failure number in the log, lock left free ----

struct FailureCase {
    const char* name;
    std::function<void(ProtocolTest&)> script;
    int code;
    int failure;
    Orn::Fptr::ExchangeEnd end;   // whether the register had taken the block
    Bytes lastWrite;   // empty: not checked
};

class FailureTest : public ProtocolTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    static void SetUpTestSuite()
    {
        // Level 3 is needed for the failure record to be logged, and the logger is reloaded to
        // pick it up.
        setenv("QLM9_LOG_LVL", "3", 1);
        Logger::instance().reloadForTests();
        // Records whether the log file was there before, so TearDownTestSuite deletes only a log
        // this suite created.
        logExisted() = std::ifstream(logPath()).good();
    }
    static void TearDownTestSuite()
    {
        unsetenv("QLM9_LOG_LVL");
        Logger::instance().reloadForTests();
        if (!logExisted())
            std::remove(logPath().c_str());
    }
    static std::string logPath() { return Platform::toUtf8(Logger::instance().path()); }
    static bool& logExisted()
    {
        // A function-local static lets the two static suite hooks share the flag.
        static bool existed = false;
        return existed;
    }

    static std::string readLog()
    {
        std::ifstream f(logPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
};

TEST_P(FailureTest, RaisesLogsAndLeavesTheLock)
{
    const FailureCase& c = GetParam();
    c.script(*this);
    // Only the text the log gains during this exchange is searched, so records from earlier cases
    // cannot satisfy the check.
    const size_t logBefore = readLog().size();

    const Raised r = raised([&] { link.transact(command, true, -1); });
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.end, c.end);

    EXPECT_TRUE(lockFreeForOtherThread(link.lock()));
    EXPECT_EQ(dev->mismatches, 0);
    if (!c.lastWrite.empty()) {
        ASSERT_FALSE(dev->writes.empty());
        EXPECT_EQ(dev->writes.back(), c.lastWrite);
    }
    const std::string added = readLog().substr(logBefore);
    EXPECT_NE(added.find("failed for some reason @ " + std::to_string(c.failure)), std::string::npos) << added;
}

constexpr auto NotTaken = Orn::Fptr::ExchangeEnd::NotTaken;
constexpr auto AnswerLost = Orn::Fptr::ExchangeEnd::AnswerLost;
constexpr auto Unacknowledged = Orn::Fptr::ExchangeEnd::Unacknowledged;

INSTANTIATE_TEST_SUITE_P(Link, FailureTest, ::testing::Values(
    FailureCase{"NakToEveryEnq", [](ProtocolTest& t) {
        auto& r = t;
        // All five ENQs are refused. The host then gives up the line with EOT.
        for (int i = 0; i < 5; ++i) r.add({ENQ}, {NAK});
        r.add({EOT}, {});
    }, -1, 355, NotTaken, {EOT}},
    FailureCase{"SilentLine", [](ProtocolTest&) {}, -1, 355, NotTaken, {EOT}},
    FailureCase{"EnqCollisionsExhaustTheCycles", [](ProtocolTest& t) {
        auto& r = t;
        // 101 collisions exceed the number of ENQ cycles allowed.
        for (int i = 0; i < 101; ++i) r.add({ENQ}, {ENQ});
        r.add({EOT}, {});
    }, -1, 355, NotTaken, {EOT}},
    FailureCase{"BlockNeverAcknowledged", [](ProtocolTest& t) {
        auto& r = t;
        r.add({ENQ}, {ACK});
        // Ten refused blocks use up the send budget. The register never took the block, so the end
        // is NotTaken.
        for (int i = 0; i < 10; ++i) r.add({}, {NAK});
        r.add({EOT}, {});
    }, -1, 355, NotTaken, {EOT}},
    // Silence after a send: the register may have taken the block and its ACK been lost.
    FailureCase{"BlockNeverAnswered", [](ProtocolTest& t) {
        auto& r = t;
        r.add({ENQ}, {ACK});
        r.add({}, {NAK});
        // After one NAK, nine sends go unanswered. Silence here counts as Unacknowledged rather
        // than NotTaken.
        for (int i = 0; i < 9; ++i) r.add({}, {});
        r.add({EOT}, {});
    }, -1, 355, Unacknowledged, {EOT}},
    FailureCase{"NoAnnouncement", [](ProtocolTest& t) {
        t.lineAndBlock();
    }, -20, 247, AnswerLost, {EOT}},
    FailureCase{"HundredStrayBytesWithoutAnnouncement", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        Bytes stray = repeat(0x30, 100);
        stray.push_back(ENQ);
        // One byte more than RecoveryTest's 99 stray bytes, and the ENQ is no longer looked for.
        r.add({EOT}, stray);
    }, -20, 244, AnswerLost, {EOT}},
    FailureCase{"NoStx", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        // After the announcement is ACKed nothing arrives, so the last write is that ACK.
        r.add({EOT}, {ENQ});
    }, -20, 265, AnswerLost, {ACK}},
    FailureCase{"HundredStrayBytesWithoutStx", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        Bytes stray = repeat(0x30, 100);
        Bytes block = registerBlock(kAnswer);
        stray.insert(stray.end(), block.begin(), block.end());
        // The stray bytes before STX exceed the budget, so the valid block that follows is never
        // reached.
        r.add({ACK}, stray);
    }, -20, 262, AnswerLost, {ACK}},
    FailureCase{"ElevenRepeatedEnqs", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        for (int i = 0; i < 11; ++i) r.add({ACK}, {ENQ});
    }, -20, 338, AnswerLost, {ACK}},
    FailureCase{"ElevenBadBlocks", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        r.add({ACK}, registerBlock(kAnswer, true));
        // Eleven corrupt blocks: ten NAKs are allowed for repeats, and the eleventh ends the
        // exchange on its NAK.
        for (int i = 0; i < 10; ++i) r.add({NAK}, registerBlock(kAnswer, true));
    }, -20, 344, AnswerLost, {NAK}},
    FailureCase{"OverlongRegisterBlocks", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        // 129 data bytes: each attempt is cut at the 129th, the rest read as stray bytes.
        Bytes longBlock{STX};
        Bytes data = repeat(0x41, 129);
        longBlock.insert(longBlock.end(), data.begin(), data.end());
        Bytes all;
        // Eleven overlong attempts in a row exhaust the same budget as eleven bad blocks.
        for (int i = 0; i < 11; ++i) all.insert(all.end(), longBlock.begin(), longBlock.end());
        r.add({EOT}, {ENQ});
        r.add({ACK}, all);
    }, -20, 344, AnswerLost, {ACK}},
    FailureCase{"ElevenRepeatedBlocks", [](ProtocolTest& t) {
        auto& r = t;
        r.lineAndBlock();
        r.add({EOT}, {ENQ});
        // Twelve copies of the block are eleven repeats after the first one, one repeat more than
        // the link accepts.
        for (int i = 0; i < 12; ++i) r.add({ACK}, registerBlock(kAnswer));
    }, -20, 350, AnswerLost, {ACK}}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// ---- error answers ----

struct ErrorAnswerCase {
    Bytes command;
    Bytes answer;
    bool checkError;
    // Register error answers start with 0x55 followed by a code byte.
    int code;   // expected raise, 0 when the answer comes back unchanged
};

class ErrorAnswerTest : public ProtocolTest, public ::testing::WithParamInterface<ErrorAnswerCase> {};

TEST_P(ErrorAnswerTest, MapsOrReturns)
{
    const ErrorAnswerCase& c = GetParam();
    lineAndBlock();
    add({EOT}, {ENQ});
    add({ACK}, registerBlock(c.answer));
    add({ACK}, {EOT});
    ByteBuffer got;
    const int raised = raisedCode([&] { got = link.transact(ByteBuffer(c.command.data(), c.command.size()), c.checkError, -1); });
    EXPECT_EQ(raised, c.code);
    if (c.code == 0) {
        EXPECT_EQ(toBytes(got), c.answer);
    }
    EXPECT_TRUE(lockFreeForOtherThread(link.lock()));
}

// A code of 0 after 0x55 passes. Code 9 raises the mapped error only when checking is on and the
// command is not 0x45. A lone 0x55 with no code byte raises -15 when checked and is returned as it
// is otherwise.
INSTANTIATE_TEST_SUITE_P(Answers, ErrorAnswerTest, ::testing::Values(
    ErrorAnswerCase{{0x41}, {0x55, 0x00}, true, 0},
    ErrorAnswerCase{{0x41}, {0x55, 0x09}, true, Orn::errorFromRegisterCode(9)},
    ErrorAnswerCase{{0x45}, {0x55, 0x09}, true, 0},
    ErrorAnswerCase{{0x41}, {0x55, 0x09}, false, 0},
    ErrorAnswerCase{{0x41}, {0x55}, true, -15},                       // code byte missing
    ErrorAnswerCase{{0x41}, {0x55}, false, 0}));

TEST(ProtocolBaseTest, MissingDeviceRaises)
{
    ALLProtocol link;
    link.setDevice(nullptr);
    uint8_t b = 0;
    // Each call that needs the device raises -22 without one. configure raises -23 instead.
    EXPECT_EQ(raisedCode([&] { link.open(); }), -22);
    EXPECT_EQ(raisedCode([&] { link.close(); }), -22);
    EXPECT_EQ(raisedCode([&] { link.readByte(&b, 10, -1); }), -22);
    EXPECT_EQ(raisedCode([&] { link.writeByte(b, 10, -1); }), -22);
    EXPECT_EQ(raisedCode([&] { link.configure(Orn::Settings()); }), -23);
    EXPECT_FALSE(link.isOpen());
}

TEST(ProtocolBaseTest, TimeoutsAreSettableAndReset)
{
    ALLProtocol link;
    // Timeouts are numbered 1 to 8. Index i is stored at defaults[i - 1].
    const int defaults[8] = {500, 2000, 500, 500, 10000, 500, 500, 1000};
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(link.timeoutValue(i), defaults[i - 1]);
    link.setTimeout(8, 7);
    // Indices outside 1 to 8 change nothing, which the unchanged default for index 8 after reset
    // shows.
    link.setTimeout(9, 7);   // ignored
    link.setTimeout(0, 7);   // ignored
    EXPECT_EQ(link.timeoutValue(8), 7);
    link.resetTimeouts();
    EXPECT_EQ(link.timeoutValue(8), 1000);
}

// ---- budgets, counted ----

size_t countWrites(const std::vector<Bytes>& writes, const Bytes& w)
{
    // Counts whole writes equal to w, not single bytes inside them.
    return static_cast<size_t>(std::count(writes.begin(), writes.end(), w));
}

TEST_F(ProtocolTest, HostBlockIsSentExactlyTenTimesThenEot)
{
    add({ENQ}, {ACK});
    for (int i = 0; i < 20; ++i)
        add({}, {NAK});   // more refusals than the budget: the link must stop on its own
    EXPECT_EQ(raisedCode([&] { link.transact(command, true, -1); }), -1);
    const Bytes block = toBytes(link.buildBlock(command));
    EXPECT_EQ(countWrites(dev->writes, block), 10u);
    ASSERT_FALSE(dev->writes.empty());
    EXPECT_EQ(dev->writes.back(), Bytes{EOT});
    // One ENQ, ten blocks and one EOT: the twenty scripted NAKs are never all read.
    EXPECT_EQ(dev->writes.size(), 1u + 10u + 1u);   // ENQ, ten blocks, EOT
}

// The register's corrupt blocks: ten are answered with NAK and the eleventh try still counts;
// an eleventh corrupt one ends the exchange.
struct BadBlockCase {
    int corrupt;
    int code;
    size_t naks;
};

class BadBlockBudgetTest : public ProtocolTest, public ::testing::WithParamInterface<BadBlockCase> {};

TEST_P(BadBlockBudgetTest, CountsNaks)
{
    const BadBlockCase& c = GetParam();
    lineAndBlock();
    add({EOT}, {ENQ});
    // The first block is corrupt whenever corrupt > 0. The loop adds corrupt - 1 more, and then a
    // good block follows. With 10, ten NAKs precede the good block. With 11, the eleventh NAK ends
    // the exchange before the good block is read.
    add({ACK}, registerBlock(kAnswer, c.corrupt > 0));
    for (int i = 1; i < c.corrupt; ++i)
        add({NAK}, registerBlock(kAnswer, true));
    add({NAK}, registerBlock(kAnswer));
    add({ACK}, {EOT});
    ByteBuffer got;
    EXPECT_EQ(raisedCode([&] { got = link.transact(command, true, -1); }), c.code);
    EXPECT_EQ(countWrites(dev->writes, {NAK}), c.naks);
    if (c.code == 0) {
        EXPECT_EQ(toBytes(got), kAnswer);
        EXPECT_EQ(dev->writes.back(), Bytes{ACK});
    } else {
        EXPECT_EQ(dev->writes.back(), Bytes{NAK});   // nothing sent after the last refusal
    }
    EXPECT_EQ(dev->mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Link, BadBlockBudgetTest, ::testing::Values(
    BadBlockCase{10, 0, 10},
    BadBlockCase{11, -20, 11}));

// Pauses after a NAK to ENQ (T1) and after an ENQ collision (T7): each one real sleep, and
// none at all when the pause is 0 ms.
TEST_F(ProtocolTest, ZeroPausesMakeNoSleepCall)
{
    // The fixture is reused across both rounds, so writes are cleared. Each round appends a fresh
    // script.
    for (int pauseMs : {1, 0}) {
        dev->writes.clear();
        link.setTimeout(1, pauseMs);
        link.setTimeout(7, pauseMs);
        for (int i = 0; i < 4; ++i)
            add({ENQ}, {NAK});
        add({ENQ}, {ENQ});
        lineAndBlock();
        add({EOT}, {ENQ});
        add({ACK}, registerBlock(kAnswer));
        add({ACK}, {EOT});
        const int before = sleepCalls();
        EXPECT_EQ(toBytes(link.transact(command, true, -1)), kAnswer);
        // Four NAKs, each followed by a T1 pause, plus one collision with a T7 pause, make five
        // sleeps. With 0 ms none may happen.
        EXPECT_EQ(sleepCalls() - before, pauseMs ? 5 : 0) << "pause " << pauseMs << " ms";
    }
    EXPECT_EQ(dev->mismatches, 0);
}

} // namespace
