// norvex detect run as a program: a register held at one speed among devices where nothing
// answers, devices it may not open, and the norvex command's and the library's word on them.
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "emulator/Emulator.h"
#include "emulator/Script.h"
#include "support/SilentPty.h"
#include "support/TempLink.h"
#include "tools/ToolRun.h"

namespace {

using toolrun::has;
using toolrun::norvex;
using toolrun::Outcome;
using toolrun::readFile;

using Orn::Test::SilentPty;

// The number of the last exchange the link trace holds (0 for none).
uint64_t lastTraced(const Orn::Emu::Emulator& emu) {
    const std::vector<Orn::Emu::TraceEntry> last = emu.trace(1);
    return last.empty() ? 0 : last[0].number;
}

// The codes of the commands that came over the link after the exchange numbered `after`.
std::set<int> commandsSince(const Orn::Emu::Emulator& emu, uint64_t after) {
    std::set<int> codes;
    for (const Orn::Emu::TraceEntry& e : emu.trace())
        if (e.number > after && !e.command.empty()) codes.insert(e.command[0]);
    return codes;
}

// The register is held at 9600 baud and left in the middle of a receipt, among eight devices
// tried side by side: detection must find it after the speeds before 9600 went unanswered, say
// what it is, change nothing (opening the library would leave the mode and cancel the receipt),
// and list the devices as they were named.
TEST(Detect, FindsTheRegisterAtItsSpeedAmongDevicesThatDoNotAnswerAndOnlyReads) {
    Orn::Emu::Emulator emu{53};
    ASSERT_TRUE(emu.holdSpeed(9600));
    std::string err;
    ASSERT_TRUE(Orn::Emu::runScript(emu, "serial 7654321\nhex 56 01 00 00 00 01\nhex 92 00 01", &err)) << err;
    ASSERT_TRUE(emu.start(&err)) << err;
    const uint64_t traced = lastTraced(emu);
    SilentPty silent[5];
    for (const SilentPty& p : silent) ASSERT_FALSE(p.path().empty());

    const Outcome r = norvex({"detect", "--json", silent[0].path(), "/dev/null", "/nonexistent/tty", silent[1].path(),
                              silent[2].path(), emu.devicePath(), silent[3].path(), silent[4].path()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const nlohmann::json list = nlohmann::json::parse(r.out);
    ASSERT_EQ(list.size(), 8u) << r.out;
    const struct {
        std::string device;
        const char* outcome;
    } expected[] = {{silent[0].path(), "silent"},  {"/dev/null", "not-a-terminal"},   {"/nonexistent/tty", "missing"},
                    {silent[1].path(), "silent"},  {silent[2].path(), "silent"},      {emu.devicePath(), "register"},
                    {silent[3].path(), "silent"},  {silent[4].path(), "silent"}};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["device"], expected[i].device);
        EXPECT_EQ(list[i]["outcome"], expected[i].outcome) << expected[i].device;
    }
    EXPECT_EQ(list[0]["tried"], nlohmann::json({115200, 57600, 38400, 9600, 4800, 2400, 1200}));

    const nlohmann::json& found = list[5];
    EXPECT_EQ(found["speed"], 9600);
    EXPECT_EQ(found["tried"], nlohmann::json({115200, 57600, 38400, 9600}));
    EXPECT_EQ(found["model"], 53);
    EXPECT_EQ(found["modelName"], "TAVRO: Lumo-30ПТК");
    EXPECT_EQ(found["serialNumber"], "07654321");
    EXPECT_EQ(found["fiscal"], true);
    EXPECT_EQ(found["shiftOpen"], true);
    EXPECT_EQ(found["receiptOpen"], true);

    // The state, the status, register reads and the device type; nothing else.
    EXPECT_EQ(commandsSince(emu, traced), (std::set<int>{0x3F, 0x45, 0x91, 0xA5}));
    emu.withRegister([](Orn::Emu::Register& reg) {
        EXPECT_EQ(reg.chequeType(), 1);
        EXPECT_EQ(reg.mode(), 1);
    });
}

// A device named twice, by its name or through a link, is refused before any is tried: it would
// be found in use by itself.
TEST(Detect, TheSameDeviceNamedTwiceIsRefused) {
    const Orn::Test::TempLink link("/dev/null", "norvex-detect-null");
    ASSERT_TRUE(link.made());
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"detect", "/dev/null", "/dev/zero", "/dev/null"}, "detect: /dev/null is named twice: name each device once"},
        {{"detect", "/dev/null", link.path()}, "are the same device: name each device once"},
    };
    for (const auto& c : cases) {
        const Outcome r = norvex(c.args);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// As a user who is not root: a device of a group the user is not in is said so, with the
// group to join, by detect, by the norvex command and by the library's log; a device another
// program holds is said to be in use, by which process.
const std::string kDeniedDetail =
    "owner root, group dialout, mode 0660; join its group dialout (adduser nobody dialout), then log in again";

class NotPermitted : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0) GTEST_SKIP() << "needs root to make a device of another group";
        const group* dialout = getgrnam("dialout");
        if (!dialout) GTEST_SKIP() << "no group dialout";
        ASSERT_FALSE(denied.path().empty());
        ASSERT_EQ(chown(denied.path().c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(denied.path().c_str(), 0660), 0);
        char dir[] = "/tmp/norvex-detect-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dataDir = dir;
        ASSERT_EQ(chmod(dir, 0777), 0);
    }
    void TearDown() override {
        if (dataDir.empty()) return;
        std::remove((dataDir + "/norvex_log.txt").c_str());
        std::remove((dataDir + "/norvex_tavro.db").c_str());
        rmdir(dataDir.c_str());
    }
    SilentPty denied;
    std::string dataDir;
};

TEST_F(NotPermitted, DetectSaysWhichGroupToJoinAndWhatIsInUse) {
    SilentPty busy;
    ASSERT_EQ(chmod(busy.path().c_str(), 0666), 0);
    const int held = open(busy.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    const Outcome r = norvex({"detect", denied.path(), busy.path()}, true);
    close(held);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, denied.path() + ": not permitted: " + kDeniedDetail + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, busy.path() + ": in use: held by process " + std::to_string(getpid()) + "\n")) << r.out;

    const Outcome j = norvex({"detect", "--json", denied.path()}, true);
    const nlohmann::json list = nlohmann::json::parse(j.out);
    ASSERT_EQ(list.size(), 1u) << j.out;
    EXPECT_EQ(list[0]["outcome"], "not-permitted");
    EXPECT_EQ(list[0]["group"], "dialout");
}

TEST_F(NotPermitted, TheCommandAndTheLogSayWhichGroupToJoin) {
    const Outcome r = norvex({"--device", denied.path(), "--data-dir", dataDir, "--log-level", "2", "status"}, true);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.out, "OpenDLL: 61442 ")) << r.out;   // the export keeps its result
    // The library's one text, on the standard error and in its log.
    const std::string text = "Порт не найден: " + denied.path() + ": not-permitted: " + kDeniedDetail;
    EXPECT_TRUE(has(r.err, "norvex: " + text + "\n")) << r.err;
    EXPECT_TRUE(has(r.out, "  device: \"" + text + "\"\n")) << r.out;
    const std::string log = readFile(dataDir + "/norvex_log.txt");
    EXPECT_TRUE(has(log, "serial: " + text + "\r\n")) << log;
}

} // namespace
