/*
 * Tests the POSIX serial port and the ALL link over a real line. The settings are parsed with
 * defaults, ranges and snapping, and the device path comes from NORVEX_TTY, Port or TTYSuffix. A
 * pseudo-terminal then plays the register's end, pointed to through NORVEX_TTY, to check opening,
 * closed-port refusals, the read timeout modes and the buffer a single system read fills, which is
 * traced through level-4 log records. The last tests run whole ALL exchanges over that terminal,
 * with a thread in the register's place.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/Logger.h"
#include "core/Platform.h"
#include "transport/ALLProtocol.h"
#include "transport/posix/SerialPortPosix.h"

using Clock = std::chrono::steady_clock;

namespace {

// ---- settings ----

struct SettingCase {
    const wchar_t* key;
    const wchar_t* text;   // nullptr: key absent
    // A getter is picked per case, so one test body checks every key.
    int (SerialPort::*field)() const;
    int expected;
};

class SettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SettingTest, ReadsWithDefaultsRangesAndSnapping)
{
    const SettingCase& c = GetParam();
    SerialPortPosix port;
    Orn::Settings s;
    if (c.text)
        s.set(c.key, c.text);
    // Unreadable or out-of-range text still returns 0. The value then falls back as the table
    // shows.
    EXPECT_EQ(port.setSettings(s), 0);
    EXPECT_EQ((port.*c.field)(), c.expected);
}

// Rates between the listed values land on one of them (28799 gives 19200), while an unreadable
// value or a missing key gives 115200. The Port text "010" gives 8, so Port accepts a leading 0 as
// octal, unlike the decimal password.
INSTANTIATE_TEST_SUITE_P(Keys, SettingTest, ::testing::Values(
    SettingCase{L"BaudRate", L"9600", &SerialPort::baudRate, 9600},
    SettingCase{L"BaudRate", L"10000", &SerialPort::baudRate, 9600},
    SettingCase{L"BaudRate", L"14400", &SerialPort::baudRate, 14400},
    SettingCase{L"BaudRate", L"28799", &SerialPort::baudRate, 19200},
    SettingCase{L"BaudRate", L"86400", &SerialPort::baudRate, 115200},
    SettingCase{L"BaudRate", L"0x1c200", &SerialPort::baudRate, 115200},
    SettingCase{L"BaudRate", L"abc", &SerialPort::baudRate, 115200},
    SettingCase{L"BaudRate", nullptr, &SerialPort::baudRate, 115200},
    SettingCase{L"BaudRate", L"-5", &SerialPort::baudRate, 1200},
    SettingCase{L"Bits", L"3", &SerialPort::dataBits, 8},
    SettingCase{L"Bits", L"9", &SerialPort::dataBits, 8},
    SettingCase{L"Bits", L"7", &SerialPort::dataBits, 7},
    SettingCase{L"Parity", L"5", &SerialPort::parity, 0},
    SettingCase{L"Parity", L"4", &SerialPort::parity, 4},
    SettingCase{L"StopBits", L"-1", &SerialPort::stopBits, 0},
    SettingCase{L"StopBits", L"2", &SerialPort::stopBits, 2},
    SettingCase{L"FlowControl", L"3", &SerialPort::flowControl, 0},
    SettingCase{L"FlowControl", L"1", &SerialPort::flowControl, 1},
    SettingCase{L"Port", L"010", &SerialPort::portNumber, 8},
    SettingCase{L"Port", nullptr, &SerialPort::portNumber, 1}));

class EnvGuard {
public:
    explicit EnvGuard(const char* value)
    {
        // A null value unsets the variable so the Port and TTYSuffix keys decide the path.
        if (value)
            setenv("NORVEX_TTY", value, 1);
        else
            unsetenv("NORVEX_TTY");
    }
    // Always unsets the variable instead of restoring an earlier value, so later tests start
    // without it.
    ~EnvGuard() { unsetenv("NORVEX_TTY"); }
};

TEST(SerialPortPath, FromEnvironmentPortOrSuffix)
{
    struct Case {
        const char* env;
        const wchar_t* port;
        const wchar_t* suffix;
        const wchar_t* path;
    };
    // Without the variable, Port n gives /dev/ttyS(n-1), for example 3 gives ttyS2. Port 0 gives
    // ttyACM0, and -2 takes the TTYSuffix. An empty variable is ignored, while a non-empty one
    // overrides both keys.
    const Case cases[] = {
        {nullptr, L"3", nullptr, L"/dev/ttyS2"},
        {nullptr, L"1", nullptr, L"/dev/ttyS0"},
        {nullptr, L"0", nullptr, L"/dev/ttyACM0"},
        {nullptr, L"-2", L"ttyUSB1", L"/dev/ttyUSB1"},
        {"", L"2", nullptr, L"/dev/ttyS1"},
        {"/tmp/some-tty", L"2", L"ttyUSB1", L"/tmp/some-tty"},
    };
    for (const Case& c : cases) {
        EnvGuard env(c.env);
        SerialPortPosix port;
        Orn::Settings s;
        s.set(L"Port", c.port);
        if (c.suffix)
            s.set(L"TTYSuffix", c.suffix);
        port.setSettings(s);
        EXPECT_EQ(port.devicePath(), c.path) << c.port;
    }
}

// ---- a pseudo-terminal standing in for the register's line ----

class Pty {
public:
    Pty()
    {
        // path stays empty if any step fails. PtyTest's SetUp then stops the test.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            path = ptsname(master);
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }

    // The byte the host sent, or -1 after ms of silence.
    int readByte(int ms)
    {
        pollfd p{master, POLLIN, 0};
        // A timeout, an error, or a wake-up without POLLIN such as a hang-up all read as silence.
        if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN))
            return -1;
        uint8_t b = 0;
        return ::read(master, &b, 1) == 1 ? b : -1;
    }
    void send(std::initializer_list<uint8_t> bytes)
    {
        // One write per byte, so the host may see them arrive over several system reads.
        for (uint8_t b : bytes)
            ASSERT_EQ(::write(master, &b, 1), 1);
    }
    // In one write: the host's next system read takes them all.
    void sendAtOnce(std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> v(bytes);
        ASSERT_EQ(::write(master, v.data(), v.size()), static_cast<ssize_t>(v.size()));
    }
    // The register's end of the line goes away: the host's waits end at once.
    void hangUp()
    {
        if (master >= 0)
            close(master);
        // Setting -1 keeps the destructor from closing the descriptor a second time.
        master = -1;
    }

    int master = -1;
    std::string path;
};

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.path.empty());
        // Points every SerialPortPosix opened in the test at this terminal.
        setenv("NORVEX_TTY", pty.path.c_str(), 1);
    }
    void TearDown() override { unsetenv("NORVEX_TTY"); }

    static double secondsSince(Clock::time_point t)
    {
        return std::chrono::duration<double>(Clock::now() - t).count();
    }

    // A read that must not wait: one still running after a generous bound fails the test, and
    // the line is hung up so that it ends then rather than after the wait it chose.
    int readAtOnce(SerialPortPosix& port, uint8_t* buffer, int count)
    {
        // The lambda captures by reference. This is safe because get() below waits for it before
        // returning.
        auto read = std::async(std::launch::async, [&] { return port.read(buffer, count); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the read still waits after 5 s";
            // Closing the master ends the read's wait, so get() returns instead of blocking for
            // the whole timeout.
            pty.hangUp();
        }
        return read.get();
    }

    Pty pty;
};

TEST_F(PtyTest, OpenFailuresAreBusyOrUnavailable)
{
    {
        EnvGuard env("/dev/norvex-no-such-tty");
        SerialPortPosix missing;
        // -3 is the code for a path that cannot be opened. The port must not count as open after
        // it.
        EXPECT_EQ(missing.open(), -3);
        EXPECT_FALSE(missing.isOpen());
    }
    setenv("NORVEX_TTY", pty.path.c_str(), 1);
    SerialPortPosix first;
    ASSERT_EQ(first.open(), 0);
    SerialPortPosix second;
    // While first holds the terminal a second open fails with -14, and after first closes it
    // succeeds.
    EXPECT_EQ(second.open(), -14);
    EXPECT_FALSE(second.isOpen());
    first.close();
    EXPECT_EQ(second.open(), 0);
}

TEST_F(PtyTest, ClosedPortRefusesTransfers)
{
    SerialPortPosix port;
    uint8_t b = 0;
    EXPECT_EQ(port.read(&b, 1), -1);
    EXPECT_EQ(port.write(&b, 1), -1);
    EXPECT_EQ(port.purgeInput(false), -1);
    EXPECT_EQ(port.setParity(2), -1);
}

TEST_F(PtyTest, TimeoutsWaitForNextOpenWhenClosed)
{
    SerialPortPosix port;
    // Setting the same value on a closed port returns 0. A different value returns -1, yet it is
    // stored and timeout() already reports it.
    EXPECT_EQ(port.setTimeouts(20, 0, 0), 0);     // unchanged
    EXPECT_EQ(port.setTimeouts(300, -1, 0), -1);  // stored for the next open
    EXPECT_EQ(port.timeout(), 300);
    ASSERT_EQ(port.open(), 0);
    EXPECT_EQ(port.setTimeouts(200, -1, 0), 0);
}

TEST_F(PtyTest, ReadReturnsOnceTheRequestedBytesArrive)
{
    SerialPortPosix port;
    ASSERT_EQ(port.open(), 0);
    // A 20 s timeout, but read must return as soon as the third byte arrives, well before that.
    port.setTimeouts(20000, -1, 0);
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.send({0x01, 0x02, 0x03});
    });
    uint8_t buf[3] = {};
    const auto start = Clock::now();
    EXPECT_EQ(port.read(buf, 3), 3);
    EXPECT_LT(secondsSince(start), 10.0);
    peer.join();
    EXPECT_EQ(buf[2], 0x03);
}

TEST_F(PtyTest, SilentReadEndsWithNothing)
{
    SerialPortPosix port;
    ASSERT_EQ(port.open(), 0);
    port.setTimeouts(300, -1, 0);
    uint8_t b = 0;
    const auto start = Clock::now();
    // Silence for the whole 300 ms gives 0 bytes, not an error.
    EXPECT_EQ(port.read(&b, 1), 0);
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST_F(PtyTest, ZeroTimeoutTakesWhatIsThere)
{
    SerialPortPosix port;
    ASSERT_EQ(port.open(), 0);
    pty.send({0x11, 0x12});
    // Wait (bounded) until both bytes have reached the port's side.
    uint8_t buf[8] = {};
    int got = 0;
    // A zero timeout returns at once with whatever is there, so bytes still travelling through the
    // terminal are polled for up to 200 times at 10 ms.
    port.setTimeouts(0, 0, 0);
    for (int i = 0; i < 200 && got < 2; ++i) {
        int n = readAtOnce(port, buf + got, 8 - got);
        ASSERT_GE(n, 0);
        got += n;
        if (got < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, 2);
    // Once both bytes have been taken, a zero-timeout read returns 0 at once.
    EXPECT_EQ(readAtOnce(port, buf, 8), 0);
}

TEST_F(PtyTest, AnyDataModeReturnsWithTheFirstBytes)
{
    SerialPortPosix port;
    ASSERT_EQ(port.open(), 0);
    // In this mode read returns with the first bytes to arrive rather than filling all 16.
    port.setTimeouts(-1, 0, 0);
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.send({0x21});
    });
    uint8_t buf[16] = {};
    const auto start = Clock::now();
    EXPECT_EQ(port.read(buf, 16), 1);
    EXPECT_LT(secondsSince(start), 10.0);
    peer.join();
}

TEST_F(PtyTest, ConfigureReopensAndAFailedReopenStaysClosed)
{
    SerialPortPosix port;
    ASSERT_EQ(port.open(), 0);
    Orn::Settings s;
    s.set(L"BaudRate", L"9600");
    // configure applies the new rate and reopens the port.
    EXPECT_EQ(port.configure(s), 0);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.baudRate(), 9600);
    setenv("NORVEX_TTY", "/dev/norvex-no-such-tty", 1);
    // The reopen fails at the missing path, yet configure still returns 0 and leaves the port
    // closed.
    EXPECT_EQ(port.configure(s), 0);
    EXPECT_FALSE(port.isOpen());
}

// ---- reads served from what one system read brought ----

// The port's level-4 records ("serial read:" is one per system read) in a log of the test's own.
class BufferedReadTest : public PtyTest {
protected:
    void SetUp() override
    {
        PtyTest::SetUp();
        // Level 4 logs one "serial read:" record per system read. The log is removed on both
        // sides, so only this test's records are read.
        setenv("QLM9_LOG_LVL", "4", 1);
        Logger::instance().reloadForTests();
        std::remove(logFile().c_str());
        ASSERT_EQ(port.open(), 0);
    }
    void TearDown() override
    {
        port.close();
        unsetenv("QLM9_LOG_LVL");
        Logger::instance().reloadForTests();
        std::remove(logFile().c_str());
        PtyTest::TearDown();
    }
    static std::string logFile() { return Platform::toUtf8(Logger::instance().path()); }
    static std::vector<std::string> readRecords()
    {
        std::ifstream in(logFile());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            size_t at = line.find("serial read: ");
            if (at != std::string::npos)
                out.push_back(line.substr(at + 13, line.find('\r') - at - 13));
        }
        return out;
    }
    // Sends bytes and gives the pseudo-terminal time to carry them all to the port's side.
    void sendAndSettle(std::initializer_list<uint8_t> bytes)
    {
        pty.send(bytes);
        // The 100 ms lets all bytes reach the port's side before the first read, so one system
        // read can take them all.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    SerialPortPosix port;
};

TEST_F(BufferedReadTest, BytesWaitingComeInOneSystemReadAndOneRecord)
{
    sendAndSettle({0x02, 0x4B, 0x00, 0x10, 0x03, 0x58});
    port.setTimeouts(500, -1, 0);
    uint8_t b[6] = {};
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(port.read(&b[i], 1), 1) << i;
    EXPECT_EQ(b[3], 0x10);
    EXPECT_EQ(b[5], 0x58);
    // Six one-byte reads are served from a single system read of up to 4096 bytes, so there is
    // only one record.
    EXPECT_EQ(readRecords(), (std::vector<std::string>{"02 4B 00 10 03 58 (6/4096 bytes) |.K...X|"}));
}

TEST_F(BufferedReadTest, ReadSpansSeveralSystemReads)
{
    port.setTimeouts(5000, -1, 0);
    std::thread peer([&] {
        pty.send({0x01, 0x02});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.send({0x03, 0x04, 0x05});
    });
    uint8_t buf[4] = {};
    // The first send covers two bytes and the rest arrive 150 ms later, so the read waits for a
    // second system read to reach four.
    EXPECT_EQ(port.read(buf, 4), 4);
    peer.join();
    EXPECT_EQ(buf[3], 0x04);
    uint8_t last = 0;
    port.setTimeouts(0, -1, 0);
    // The second system read brought three bytes and only two were used, so the fifth is served
    // without waiting.
    EXPECT_EQ(readAtOnce(port, &last, 1), 1);   // left over from the second system read
    EXPECT_EQ(last, 0x05);
    EXPECT_GE(readRecords().size(), 2u);   // the bytes came in more than one system read
}

TEST_F(BufferedReadTest, ShortOfBufferedBytesTheRestWaitsTheWholeTimeout)
{
    sendAndSettle({0x11, 0x12, 0x13});
    port.setTimeouts(300, -1, 0);
    uint8_t buf[8] = {};
    ASSERT_EQ(port.read(buf, 1), 1);
    const auto start = Clock::now();
    // Two of the five bytes come from the buffer. The read then waits its full 300 ms for the
    // other three, hence the lower bound of 0.25 s.
    EXPECT_EQ(port.read(buf, 5), 2);   // the two buffered, then silence
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 0.25);
    EXPECT_LT(waited, 10.0);
    EXPECT_EQ(buf[1], 0x13);
}

TEST_F(BufferedReadTest, BufferedBytesEndAnyDataAndZeroTimeoutReadsAtOnce)
{
    sendAndSettle({0x21, 0x22, 0x23, 0x24});
    port.setTimeouts(300, -1, 0);
    uint8_t buf[16] = {};
    ASSERT_EQ(port.read(buf, 1), 1);
    port.setTimeouts(-1, 0, 0);   // any data: would otherwise wait up to two minutes
    auto start = Clock::now();
    EXPECT_EQ(port.read(buf, 2), 2);
    // The buffer held three bytes. Two went to the previous read, so only 0x24 is left and
    // returned.
    EXPECT_EQ(port.read(buf, 16), 1);
    EXPECT_EQ(buf[0], 0x24);
    EXPECT_LT(secondsSince(start), 5.0);
    port.setTimeouts(0, 0, 0);
    EXPECT_EQ(readAtOnce(port, buf, 16), 0);
    // The zero-timeout read found nothing, and its record shows only the 0-of-16 count.
    EXPECT_EQ(readRecords().back(), "(0/16 bytes)");   // a read that ends with nothing says so
}

TEST_F(BufferedReadTest, PurgeEmptiesTheBuffer)
{
    sendAndSettle({0x31, 0x32, 0x33});
    port.setTimeouts(200, -1, 0);
    uint8_t b = 0;
    ASSERT_EQ(port.read(&b, 1), 1);
    // Purging drops the two buffered bytes as well as anything waiting in the system, so the next
    // read gets 0.
    EXPECT_EQ(port.purgeInput(false), 0);
    EXPECT_EQ(port.read(&b, 1), 0);
    pty.send({0x34});
    EXPECT_EQ(port.read(&b, 1), 1);
    EXPECT_EQ(b, 0x34);
}

TEST_F(BufferedReadTest, ReopenedPortServesNothingFromBefore)
{
    sendAndSettle({0x41, 0x42});
    port.setTimeouts(200, -1, 0);
    uint8_t b = 0;
    ASSERT_EQ(port.read(&b, 1), 1);
    port.close();
    // A closed port refuses with -1. After reopening, the byte left from before is not served.
    EXPECT_EQ(port.read(&b, 1), -1);
    ASSERT_EQ(port.open(), 0);
    EXPECT_EQ(port.read(&b, 1), 0);
}

// ---- one exchange over the pseudo-terminal ----

const uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06;

// The register's closing EOT comes after the host's ACK, or already with the block: then the link
// takes it from what the port holds without a call down to the port, and the port still ends
// the exchange with the timeout of that last wait, as if every byte had been read through it.
TEST_F(PtyTest, ExchangeEndsWithTheAnswer)
{
    Orn::Fptr::ALLProtocol link;
    Orn::Settings s;
    // "30" puts the password bytes 00 30 into the host block checked below.
    s.set(L"AccessPassword", L"30");
    link.configure(s);
    ASSERT_TRUE(link.open());
    // The port's last timeout must be this T4 in both rounds, even when the EOT arrived with the
    // block.
    link.setTimeout(4, 321);   // the wait for the closing EOT

    for (bool eotWithBlock : {false, true}) {
        std::atomic<bool> blockOk{false};
        std::thread reg([&] {
            // On any unexpected byte the thread gives up. The host then fails by its own timeouts,
            // and blockOk or the answer check reports it.
            if (pty.readByte(5000) != ENQ) return;
            pty.send({ACK});
            // The host block: STX 00 30 41 ETX check.
            const int expected[] = {STX, 0x00, 0x30, 0x41, ETX, 0x00 ^ 0x30 ^ 0x41 ^ ETX};
            bool same = true;
            for (int e : expected)
                same = pty.readByte(5000) == e && same;
            blockOk = same;
            pty.send({ACK});
            if (pty.readByte(5000) != EOT) return;
            pty.send({ENQ});
            if (pty.readByte(5000) != ACK) return;
            // The block and EOT in one write reach the host in one system read, so the closing EOT
            // is already buffered.
            if (eotWithBlock)
                pty.sendAtOnce({STX, 0x4B, 0x00, ETX, 0x4B ^ 0x00 ^ ETX, EOT});
            else
                pty.send({STX, 0x4B, 0x00, ETX, 0x4B ^ 0x00 ^ ETX});
            if (pty.readByte(5000) != ACK) return;
            if (!eotWithBlock)
                pty.send({EOT});
        });

        const auto start = Clock::now();
        Orn::ByteBuffer answer;
        int code = 0;
        try {
            answer = link.transact(Orn::ByteBuffer{0x41}, true, -1);
        } catch (const Orn::Exception& e) {
            code = e.code();
        }
        reg.join();
        EXPECT_EQ(code, 0) << eotWithBlock;
        EXPECT_TRUE(blockOk) << eotWithBlock;
        EXPECT_EQ(answer, (Orn::ByteBuffer{0x4B, 0x00})) << eotWithBlock;
        EXPECT_EQ(static_cast<SerialPort*>(link.device())->timeout(), 321) << eotWithBlock;
        EXPECT_LT(secondsSince(start), 20.0);
    }
}

TEST_F(PtyTest, SilentRegisterEndsTheExchange)
{
    Orn::Fptr::ALLProtocol link;
    link.configure(Orn::Settings());
    ASSERT_TRUE(link.open());
    // A 100 ms T1 keeps the pauses short while the silent terminal uses up the ENQ attempts.
    link.setTimeout(1, 100);
    const auto start = Clock::now();
    int code = 0;
    try {
        link.transact(Orn::ByteBuffer{0x41}, true, -1);
    } catch (const Orn::Exception& e) {
        code = e.code();
    }
    EXPECT_EQ(code, -1);
    EXPECT_LT(secondsSince(start), 20.0);
    // tryEnter succeeding shows the failed exchange released the lock. leave gives it back.
    EXPECT_TRUE(link.lock().tryEnter());
    link.lock().leave();
}

} // namespace
