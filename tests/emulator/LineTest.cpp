// The line taken away and brought back like a USB adapter, and the register's power cut: the
// host's device ends in an error and goes, the line comes back on a new pseudo-terminal behind
// the same link, and the register keeps what a register keeps.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "emulator/Codec.h"
#include "emulator/Emulator.h"
#include "emulator/LinkHost.h"
#include "emulator/Script.h"

using linkhost::Bytes;
using linkhost::Host;

namespace {

const Bytes kEnterRegistration{0x56, 0x01, 0x00, 0x00, 0x00, 0x30};
const Bytes kOk{0x55, 0x00};

// An answer without an error byte.
bool done(const Bytes& answer) { return answer.size() >= 2 && answer[0] == 0x55 && answer[1] == 0; }

Bytes withAmount(Bytes c, int64_t v) {
    Orn::Emu::appendBcd(c, v, 5);
    return c;
}

class Line : public ::testing::Test {
protected:
    void SetUp() override {
        link = std::filesystem::temp_directory_path() / ("norvex-emu-line-" + std::to_string(getpid()));
        state = link.string() + ".state";
        std::string err;
        ASSERT_TRUE(emu.start(&err)) << err;
        ASSERT_TRUE(emu.createLink(link.string(), &err)) << err;
    }
    void TearDown() override {
        emu.stop();
        std::remove(state.c_str());
    }
    template <typename F> auto reg(F&& f) { return emu.withRegister(std::forward<F>(f)); }

    Orn::Emu::Emulator emu{53};
    std::filesystem::path link;
    std::string state;
};

TEST_F(Line, UnpluggedTheHostsDeviceFailsAndGoesAndItComesBackBehindTheSameLink) {
    ASSERT_TRUE(Orn::Emu::runScript(emu, "sale 10.00"));
    const std::string before = emu.devicePath();
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);

    std::string err;
    ASSERT_TRUE(emu.unplug(&err)) << err;
    EXPECT_FALSE(emu.plugged());
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & POLLHUP) << "the host's reads end in a hang-up";
    uint8_t b = 0;
    const ssize_t n = read(fd, &b, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
    close(fd);
    EXPECT_NE(access(before.c_str(), F_OK), 0) << "the device is gone";
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link is gone";
    EXPECT_FALSE(emu.unplug(&err)) << "unplugged twice";
    EXPECT_EQ(err, "the line is not plugged in");

    ASSERT_TRUE(emu.plug(&err)) << err;
    EXPECT_TRUE(emu.plugged());
    EXPECT_EQ(std::filesystem::read_symlink(link), emu.devicePath());
    Host again(link.string());
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.transact(kEnterRegistration), kOk);
    EXPECT_EQ(reg([](Orn::Emu::Register& r) { return r.chequeNumber(); }), 2) << "the register kept its state";
    EXPECT_TRUE(emu.plug(&err)) << "plugged in already";
}

// The script and the console's lines drive the same.
TEST_F(Line, ScriptLinesUnplugAndPlug) {
    std::string err;
    ASSERT_TRUE(Orn::Emu::runScript(emu, "unplug", &err)) << err;
    EXPECT_FALSE(emu.plugged());
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(Orn::Emu::runScript(emu, "unplug", &err));
    EXPECT_EQ(err, "line 1: the line is not plugged in");
    EXPECT_FALSE(Orn::Emu::runScript(emu, "plug now", &err));
    EXPECT_EQ(err, "line 1: plug takes nothing after it");
    ASSERT_TRUE(Orn::Emu::runScript(emu, "plug", &err)) << err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    Orn::Emu::Register alone(53);
    EXPECT_FALSE(Orn::Emu::runScript(alone, "unplug", &err)) << "a register without a line has none to unplug";
}

// The power cut at each step of a sale after a cash in: the register comes back with the
// documents that ended, and nothing of the receipt open at the cut; its paper stays printed.
TEST_F(Line, APowerCutKeepsTheDocumentsThatEnded) {
    const struct {
        const char* name;
        int steps;   // of open, item, payment and close, done before the cut
    } cases[] = {{"before the open", 0}, {"after the open", 1}, {"after the item", 2}, {"after the payment", 3},
                 {"after the close", 4}};
    std::string err;
    ASSERT_FALSE(emu.powerCut(&err)) << "no kept state to power up from";
    ASSERT_TRUE(emu.keepState(state, &err)) << err;
    int receipts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = std::make_unique<Host>(link.string());
        ASSERT_TRUE(host->ok());
        ASSERT_EQ(host->transact(kEnterRegistration), kOk);
        ASSERT_EQ(host->transact(withAmount({0x49, 0x00}, 10000)), kOk) << "cash in";
        const Bytes steps[] = {{0x92, 0x00, 0x01},
                               [] { Bytes i = withAmount(withAmount({0x52, 0x00}, 4550), 2000); i.push_back(0x01); return i; }(),
                               withAmount({0x99, 0x00, 0x01}, 10000),
                               withAmount({0x4A, 0x00, 0x01}, 0)};
        for (int s = 0; s < c.steps; ++s) ASSERT_TRUE(done(host->transact(steps[s]))) << s;
        const size_t paper = reg([](Orn::Emu::Register& r) { return r.paperTape().size(); });
        host.reset();
        ASSERT_TRUE(emu.powerCut(&err)) << err;
        EXPECT_FALSE(emu.plugged());
        ASSERT_TRUE(emu.plug(&err)) << err;
        if (c.steps == 4) ++receipts;
        reg([&](Orn::Emu::Register& r) {
            EXPECT_EQ(r.chequeType(), 0) << "no receipt open";
            EXPECT_EQ(r.mode(), 0);
            EXPECT_EQ(r.chequeNumber(), 1 + receipts);
            EXPECT_EQ(r.totals().receipts[1], receipts);
            EXPECT_EQ(r.totals().cashInCount, static_cast<int>(&c - cases) + 1);
            EXPECT_EQ(r.documentNumber(), 1 + r.totals().cashInCount + receipts);
            EXPECT_EQ(r.paperTape().size(), paper) << "the paper printed stays";
            return 0;
        });
    }
}

} // namespace
