// norvex-emu killed as a register loses its power, at every step of a sale rung through the
// library: started again with its --state, it holds the documents that ended and nothing of the
// receipt open at the cut. The console's control takes its line away and brings it back.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator_web/ConsoleFixture.h"
#include "emulator_web/LibraryHost.h"
#include "host/NorvexHost.h"

using console_test::Console;
using console_test::json;
using console_test::OpenedLibrary;

namespace {

// A state file's lines by their key ("numbers" -> "2 3").
std::map<std::string, std::string> stateLines(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) lines.emplace(line.substr(0, space), line.substr(space + 1));
    }
    return lines;
}

// GetNumbers' field: two bytes of hexadecimal digits, low byte first.
int numberField(const OpenedLibrary& lib, int field) {
    std::vector<char> text(NORVEX_BUFFER_SIZE, 0);
    lib.call<char*, uint8_t, char*>("GetFldStr", static_cast<uint8_t>(field), text.data());
    const long v = std::strtol(text.data(), nullptr, 16);
    return static_cast<int>(((v >> 8) & 0xFF) | ((v & 0xFF) << 8));
}

class Cut : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/norvex-emu-cut-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        chmod(dir, 0777);   // the program runs without root
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::unique_ptr<Orn::Host::Process> start() {
        Orn::Host::ProcessOptions o;
        o.captureErrors = true;
        o.withoutRoot = true;
        auto p = std::make_unique<Orn::Host::Process>(NORVEX_EMU_PATH, std::vector<std::string>{"--state", state()}, o);
        device_ = p->line();
        return p;
    }
    std::string state() const { return dir_ + "/register.state"; }

    std::string dir_, device_;
};

TEST_F(Cut, AKillAtEveryStepOfASaleKeepsTheDocumentsThatEnded) {
    const struct {
        const char* name;
        int steps;   // of open, item, payment and close, done before the kill
    } cases[] = {{"after the cash in", 0}, {"after the open", 1}, {"after the item", 2},
                 {"after the payment", 3}, {"after the close", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(state());
        auto emu = start();
        ASSERT_EQ(device_.rfind("/dev/", 0), 0u) << emu->errors();
        {
            OpenedLibrary lib(device_);
            ASSERT_EQ(lib.openResult(), 0);
            ASSERT_EQ((lib.call<int32_t, const char*, const char*>("ToCashEx", "100.00", "")), 0);
            const std::function<int32_t()> steps[] = {
                [&] { return lib.startSale(); },
                [&] { return lib.item(L"Хлеб", 4550, 2000); },
                [&] { return lib.call<int32_t, uint8_t, const char*, int32_t, const char*>("TenderReceiptEx", 0, "100.00", 0, ""); },
                [&] { return lib.call<int32_t>("CloseReceipt"); },
            };
            for (int s = 0; s < c.steps; ++s) ASSERT_EQ(steps[s](), 0) << s;
            ASSERT_EQ(::kill(emu->pid(), SIGKILL), 0);
            emu->stop(false);
        }
        // As the last document left it: the cash in, and the receipt only once it closed.
        const bool closed = c.steps == 4;
        auto kept = stateLines(state());
        EXPECT_EQ(kept["numbers"], closed ? "2 3" : "1 2") << "the next receipt and document";
        EXPECT_EQ(kept["cheque"].substr(0, 2), "0 ") << "no receipt open";

        auto again = start();
        ASSERT_EQ(device_.rfind("/dev/", 0), 0u) << again->errors();
        OpenedLibrary lib(device_);
        ASSERT_EQ(lib.openResult(), 0);
        ASSERT_EQ(lib.call<int32_t>("GetNumbers"), 0);
        EXPECT_EQ(numberField(lib, 5), closed ? 1 : 0) << "the last receipt";
        EXPECT_EQ(numberField(lib, 6), closed ? 2 : 1) << "the last document";
        EXPECT_EQ(lib.startSale(), 0) << "a new receipt opens";
        EXPECT_EQ(lib.call<int32_t>("CancelReceipt"), 0);
        again->stop();
    }
}

} // namespace

// The console unplugs the line and plugs it back in: the device goes and a new one comes.
TEST_F(Console, TheLineIsTakenAwayAndBroughtBack) {
    const std::string before = emu.devicePath();
    json answer;
    EXPECT_EQ(control("/control/line", {{"state", "unplugged"}}, &answer), 200) << answer;
    EXPECT_FALSE(emu.plugged());
    EXPECT_NE(access(before.c_str(), F_OK), 0);
    EXPECT_EQ(getJson("/state")["line"]["plugged"], false);
    EXPECT_EQ(control("/control/line", {{"state", "unplugged"}}), 200) << "unplugged already";
    EXPECT_EQ(control("/control/line", {{"state", "plugged"}}, &answer), 200) << answer;
    EXPECT_TRUE(emu.plugged());
    const json line = getJson("/state")["line"];
    EXPECT_EQ(line["plugged"], true);
    EXPECT_EQ(line["device"], emu.devicePath());
    EXPECT_EQ(control("/control/line", {{"state", "sideways"}}), 400);
}
