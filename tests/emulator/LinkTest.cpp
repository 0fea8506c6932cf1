// The register's side of the link over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "emulator/Emulator.h"
#include "emulator/LinkHost.h"

using linkhost::Bytes;
using linkhost::Host;

namespace {

class Link : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(emu.start(&err)) << err;
        host.reset(new Host(emu.devicePath()));
        ASSERT_TRUE(host->ok());
    }
    Orn::Emu::Emulator emu{53};
    std::unique_ptr<Host> host;
};

const Bytes kEnterReg{0x56, 0x01, 0x00, 0x00, 0x00, 0x30};

} // namespace

TEST_F(Link, AnswersStateAndEscapesAnswerBytes) {
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x00, 0x00}));
    // Mode byte 0x03 must travel escaped in the answer; the host helper unescapes it.
    ASSERT_EQ(host->transact({0x56, 0x03, 0x00, 0x00, 0x00, 0x30}), (Bytes{0x55, 0x00}));
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x03, 0x00}));
}

TEST_F(Link, WrongAccessPasswordIsRefused) {
    EXPECT_EQ(host->transact({0x45}, 0x1234), (Bytes{0x55, 140}));
    EXPECT_EQ(host->transact({0x45}, 0x0000), (Bytes{0x55, 0x00, 0x00}));
}

TEST_F(Link, BadCheckByteIsAnsweredWithNakAndTheBlockCanBeResent) {
    host->send(linkhost::ENQ);
    ASSERT_EQ(host->readByte(500), linkhost::ACK);
    Bytes payload{0x00, 0x00, 0x45};
    host->send(linkhost::frame(payload, true));
    EXPECT_EQ(host->readByte(500), linkhost::NAK);
    host->send(linkhost::frame(payload));
    EXPECT_EQ(host->readByte(500), linkhost::ACK);
    host->send(linkhost::EOT);
    EXPECT_EQ(host->readByte(2000), linkhost::ENQ);
    EXPECT_EQ(emu.commandCount(), 1u);
}

TEST_F(Link, CommandBytesNeedingEscapesArriveIntact) {
    // Field write in programming mode with the data bytes DLE and ETX, read back unchanged.
    ASSERT_EQ(host->transact({0x56, 0x04, 0x00, 0x00, 0x00, 0x30}), (Bytes{0x55, 0x00}));
    ASSERT_EQ(host->transact({0x50, 0x02, 0x00, 0x01, 0x17, 0x10, 0x03}), (Bytes{0x55, 0x00}));
    EXPECT_EQ(host->transact({0x46, 0x02, 0x00, 0x01, 0x17}, 0x1003), (Bytes{0x55, 0x00, 0x10, 0x03}));
    EXPECT_EQ(host->transact({0x45}, 0x0000), (Bytes{0x55, 140}));
}

TEST_F(Link, CorruptedAnswerIsRepeatedAfterTheHostsNak) {
    emu.corruptAnswers(1);
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x00, 0x00}));
    EXPECT_EQ(host->nakCount(), 1);
}

TEST_F(Link, LineFaults) {
    emu.nakEnq(5);
    host->transact({0x45});
    EXPECT_TRUE(host->failed());
    EXPECT_EQ(emu.commandCount(), 0u);

    emu.ignoreEnq(2);   // fewer than the host's five tries
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x00, 0x00}));

    emu.dropAnswers(1);
    host->transact({0x45}, 0, 800);
    EXPECT_TRUE(host->failed());
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x00, 0x00}));

    emu.nakBlocks(1);
    host->transact({0x45});
    EXPECT_TRUE(host->failed());   // this small host does not resend a refused block
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x00, 0x00}));
}

namespace {

// What the host sees of one exchange under an answer fault; answer: as sent, or as the trace
// keeps the lost one.
enum class Seen { Answered, Lost, Dropped };
struct Step {
    Bytes command;
    Seen seen;
    Bytes answer;
};
struct AnswerFaultCase {
    const char* name;
    bool lose;      // lose-answers, else drop-answers
    int command;
    std::vector<Step> steps;
};

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kOk{0x55, 0x00};
const Bytes kClose{0x4A, 0x00, 0x01, 0, 0, 0, 0, 0};
const Bytes kCheckClose{0x4A, 0x01, 0x01, 0, 0, 0, 0, 0};
// A sale receipt up to its close, whose check-only pass a fault for 0x4A must let through.
const std::vector<Step> kUpToClose{
    {kEnterReg, Seen::Answered, kOk},
    {{0x92, 0x00, 0x01}, Seen::Answered, kOk},
    {{0x52, 0x00, 0, 0, 0, 0x10, 0, 0, 0, 0, 0x10, 0, 0x01}, Seen::Answered, kOk},
    {kCheckClose, Seen::Answered, kOk},
    {{0x45}, Seen::Answered, {0x55, 0x01, 0x00}},
};

} // namespace

TEST(AnswerFaults, HitTheExchangesTheyAreMeantFor) {
    const AnswerFaultCase cases[] = {
        // The lost answer's command was executed: the mode byte shows it. Beep has no answer to lose.
        {"lose any", true, -1,
         {{{0x47}, Seen::Answered, {}}, {kEnterReg, Seen::Lost, kOk}, {{0x45}, Seen::Answered, {0x55, 0x01, 0x00}}}},
        // The receipt closed although its answer was lost: closing again finds none open.
        {"lose close", true, 0x4A, kUpToClose + std::vector<Step>{{kClose, Seen::Lost, kOk},
                                                                  {kClose, Seen::Answered, {0x55, 154}}}},
        // A dropped close was never executed: closing again works.
        {"drop close", false, 0x4A, kUpToClose + std::vector<Step>{{kClose, Seen::Dropped, {}},
                                                                   {kClose, Seen::Answered, kOk}}},
    };
    for (const AnswerFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Orn::Emu::Emulator e{53};
        std::string err;
        ASSERT_TRUE(e.start(&err)) << err;
        Host h(e.devicePath());
        ASSERT_TRUE(h.ok());
        if (c.lose) e.loseAnswers(1, c.command);
        else e.dropAnswers(1, c.command);
        uint64_t executed = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (s.seen == Seen::Answered) {
                EXPECT_EQ(h.transact(s.command), s.answer);
                EXPECT_FALSE(h.failed());
            } else if (s.seen == Seen::Lost) {
                EXPECT_TRUE(h.answerLost(s.command));
            } else {
                ASSERT_TRUE(h.request(s.command));
                EXPECT_EQ(h.readByte(800), -1);   // not even announced
            }
            if (s.seen != Seen::Dropped) ++executed;
            // A beep's host does not wait for the register; give it time to catch up.
            for (int waited = 0; waited < 2000 && e.commandCount() < executed; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(e.commandCount(), executed);
            if (s.seen == Seen::Answered) continue;
            const Orn::Emu::TraceEntry t = e.trace(1).at(0);
            EXPECT_EQ(t.command, s.command);
            EXPECT_EQ(t.answer, s.answer);
            EXPECT_EQ(t.fault, s.seen == Seen::Lost ? "answer lost" : "answer dropped");
        }
        const Orn::Emu::Faults f = e.faults();
        EXPECT_EQ(f.loseAnswers + f.dropAnswers, 0);
    }
}

TEST_F(Link, AfterTheLastLostAnswerTheLineIsDeadUntilItIsRestored) {
    emu.loseAnswers(2, -1, true);
    EXPECT_TRUE(host->answerLost({0x45}));
    EXPECT_TRUE(host->answerLost(kEnterReg));
    for (int i = 0; i < 3; ++i) {
        host->send(linkhost::ENQ);
        EXPECT_EQ(host->readByte(300), -1) << i;
    }
    EXPECT_EQ(emu.commandCount(), 2u);
    emu.ignoreEnq(0);
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x01, 0x00}));

    // The line may carry a few more exchanges first: the register's, say, while it prints.
    emu.loseAnswers(1, -1, true, 2);
    EXPECT_TRUE(host->answerLost({0x45}));
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x01, 0x00}));
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x01, 0x00}));
    host->send(linkhost::ENQ);
    EXPECT_EQ(host->readByte(300), -1) << "dead after the two";
    EXPECT_EQ(emu.commandCount(), 6u);
    emu.ignoreEnq(0);
}

// The line dies in the middle of the second exchange: its block reaches the register, which
// performs it, but neither its ACK nor anything else comes back, and the next two line requests
// go unanswered; then the line is back.
TEST_F(Link, TheLineDiesAfterABlockAndComesBack) {
    const Bytes state{0x55, 0x00, 0x00};
    emu.lineDead(2, 2);
    EXPECT_EQ(emu.faults().lineDead, 2);
    EXPECT_EQ(host->transact({0x45}), state);
    EXPECT_FALSE(host->request({0x45})) << "the line request granted, the block never acknowledged";
    EXPECT_EQ(host->readByte(300), -1) << "nor its answer announced";
    EXPECT_EQ(emu.commandCount(), 2u) << "the block was performed";
    for (int i = 0; i < 2; ++i) {
        host->send(linkhost::ENQ);
        EXPECT_EQ(host->readByte(300), -1) << i;
    }
    EXPECT_EQ(emu.faults().lineDead, 0);
    EXPECT_EQ(host->transact({0x45}), state);
    std::vector<std::string> faults;
    for (const Orn::Emu::TraceEntry& e : emu.trace(4)) faults.insert(faults.begin(), e.fault);
    EXPECT_EQ(faults, (std::vector<std::string>{"line dead after the block", "line request ignored",
                                                "line request ignored", ""}));
}

// The printer finishes a report with no one polling; the serving loop notices and tells watchers.
TEST_F(Link, AReportEndsWhileTheLineIsIdle) {
    emu.withRegister([](Orn::Emu::Register& r) {
        r.setReportTime(50);
        r.execute({0x56, 0x02, 0x00, 0x00, 0x00, 0x30});
        r.execute({0x67, 0x01});
    });
    const uint64_t before = emu.changes();
    for (int waited = 0; waited < 5000 && emu.changes() == before; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(emu.changes(), before);
    EXPECT_EQ(emu.withRegister([](Orn::Emu::Register& r) { return r.modeByte(); }), 0x02);
    EXPECT_EQ(emu.commandCount(), 0u);
}

TEST_F(Link, BeepHasNoAnswer) {
    EXPECT_TRUE(host->transact({0x47}).empty());
    EXPECT_FALSE(host->failed());
    // Nothing follows on the line; the next exchange works at once.
    EXPECT_EQ(host->readByte(300), -1);
    EXPECT_EQ(host->transact({0x45}), (Bytes{0x55, 0x00, 0x00}));
}

TEST_F(Link, StatusAnswerLayout) {
    ASSERT_EQ(host->transact(kEnterReg), (Bytes{0x55, 0x00}));
    std::time_t before = std::time(nullptr);
    Bytes s = host->transact({0x3F});
    ASSERT_GE(s.size(), 23u);
    EXPECT_EQ(s[0], 0x44);
    auto bcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 15); };
    std::tm t{};
    t.tm_year = 100 + bcd(s[3]); t.tm_mon = bcd(s[4]) - 1; t.tm_mday = bcd(s[5]);
    t.tm_hour = bcd(s[6]); t.tm_min = bcd(s[7]); t.tm_sec = bcd(s[8]); t.tm_isdst = -1;
    EXPECT_LE(std::abs(std::difftime(std::mktime(&t), before)), 5.0);
    EXPECT_EQ(s[9] & 0x02, 0);                                   // shift closed
    EXPECT_EQ((Bytes{s[10], s[11], s[12], s[13]}), (Bytes{0x00, 0x01, 0x23, 0x45}));
    EXPECT_EQ(s[14], 53);
    EXPECT_EQ(s[17], 0x01);
    EXPECT_EQ((Bytes{s[20], s[21]}), (Bytes{0x00, 0x00}));
    EXPECT_EQ(s[22], 0);
}

TEST_F(Link, SymlinkPointsAtTheDevice) {
    std::string link = "/tmp/norvex-emu-test-link-" + std::to_string(getpid());
    std::string err;
    ASSERT_TRUE(emu.createLink(link, &err)) << err;
    Host viaLink(link);
    ASSERT_TRUE(viaLink.ok());
    host.reset();
    EXPECT_EQ(viaLink.transact({0x45}), (Bytes{0x55, 0x00, 0x00}));
    emu.stop();
    EXPECT_NE(access(link.c_str(), F_OK), 0);
}

// --baud: every byte of the exchange, both ways, takes the line's time (10 bits at 1200 baud is
// 8.33 ms). The exchange's 20 bytes take about 20 byte times; the bound is generous (half of
// that, where an unpaced line takes a millisecond) since how the host's bytes overlap the
// register's pacing depends on the machine's load.
TEST(PacedLink, EveryByteTakesTheLinesTime) {
    Orn::Emu::Emulator emu{53};
    emu.setLineRate(1200);
    std::string err;
    ASSERT_TRUE(emu.start(&err)) << err;
    Host host(emu.devicePath());
    ASSERT_TRUE(host.ok());
    const auto start = std::chrono::steady_clock::now();
    // Host: ENQ, STX 00 00 45 ETX check, EOT, ACK, ACK. Register: ACK, ACK, ENQ, STX 55 00 00 ETX check, EOT.
    EXPECT_EQ(host.transact({0x45}), (Bytes{0x55, 0x00, 0x00}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 10 * 10.0 / 1200);
    EXPECT_LT(seconds, 20.0);
}

// --baud also holds the line at its speed: what the host sends at another speed is garbage to
// the register. The speed is the one the host set on its side of the pseudo-terminal.
TEST(HeldLink, AnswersOnlyAtTheHeldSpeed) {
    Orn::Emu::Emulator emu{53};
    ASSERT_TRUE(emu.holdSpeed(9600));
    std::string err;
    ASSERT_TRUE(emu.start(&err)) << err;
    Host host(emu.devicePath());
    ASSERT_TRUE(host.ok());
    struct Case {
        speed_t speed;
        bool answers;
    };
    for (const Case c : {Case{B115200, false}, Case{B9600, true}, Case{B57600, false}, Case{B1200, false},
                         Case{B9600, true}}) {
        host.setSpeed(c.speed);
        host.send(linkhost::ENQ);
        EXPECT_EQ(host.readByte(300) == linkhost::ACK, c.answers) << "speed code " << c.speed;
        if (c.answers) {   // the line is granted: finish the exchange
            host.send(linkhost::frame({0x00, 0x00, 0x45}));
            EXPECT_EQ(host.readByte(500), linkhost::ACK);
            host.send(linkhost::EOT);
            EXPECT_EQ(host.readByte(2000), linkhost::ENQ);
            host.send(linkhost::ACK);
            Bytes answer;
            ASSERT_EQ(host.readByte(2000), linkhost::STX);
            EXPECT_TRUE(host.readBlock(answer));
            host.send(linkhost::ACK);
            EXPECT_EQ(host.readByte(500), linkhost::EOT);
        }
    }
    EXPECT_EQ(emu.commandCount(), 2u);

    // A whole exchange sent at another speed leaves nothing behind for the next one.
    host.setSpeed(B38400);
    host.send(linkhost::ENQ);
    host.send(linkhost::frame({0x00, 0x00, 0x56, 0x01, 0x00, 0x00, 0x00, 0x30}));
    host.send(linkhost::EOT);
    EXPECT_EQ(host.readByte(300), -1);
    host.setSpeed(B9600);
    EXPECT_EQ(host.transact({0x45}), (Bytes{0x55, 0x00, 0x00}));   // still mode 0
    EXPECT_EQ(emu.commandCount(), 3u);
}

TEST(HeldLink, OnlySpeedsATerminalHasAreHeldAndNoneByDefault) {
    Orn::Emu::Emulator emu{53};
    EXPECT_FALSE(emu.holdSpeed(14400));
    EXPECT_TRUE(emu.holdSpeed(0));
    std::string err;
    ASSERT_TRUE(emu.start(&err)) << err;
    Host host(emu.devicePath());
    ASSERT_TRUE(host.ok());
    for (speed_t s : {B1200, B115200}) {
        host.setSpeed(s);
        EXPECT_EQ(host.transact({0x45}), (Bytes{0x55, 0x00, 0x00})) << "speed code " << s;
    }
}
