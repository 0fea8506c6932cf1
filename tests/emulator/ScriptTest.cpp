// Scripts run on an emulator: fault lines set the link's faults, every other line goes to the register.
#include <gtest/gtest.h>

#include <string>

#include "emulator/Emulator.h"
#include "emulator/LinkHost.h"
#include "emulator/Script.h"

using Orn::Emu::Faults;
using Orn::Emu::runScript;

namespace {

// The sum of all counters is zero only when no fault is left armed.
int pending(const Faults& f) {
    return f.ignoreEnq + f.nakEnq + f.nakBlocks + f.dropAnswers + f.loseAnswers + f.corruptAnswers + f.delayMs +
           f.lineDead;
}

} // namespace

TEST(EmulatorScript, FaultLinesSetTheLinksFaults) {
    Orn::Emu::Emulator emu{53};
    std::string error;
    // The "# delay 9" line is ignored, so delay keeps 70. "paper out" is not a fault line, so it
    // goes to the register.
    ASSERT_TRUE(runScript(emu,
                          "ignore-enq 1\nnak-enq 2\nnak-blocks 3\ncorrupt-answers 4\ndrop-answers 5\n"
                          "lose-answers 6 4A\ndelay 70\nline-dead 8 5\n# delay 9\npaper out\n",
                          &error))
        << error;
    const Faults f = emu.faults();
    EXPECT_EQ(f.ignoreEnq, 1);
    EXPECT_EQ(f.nakEnq, 2);
    EXPECT_EQ(f.nakBlocks, 3);
    EXPECT_EQ(f.corruptAnswers, 4);
    EXPECT_EQ(f.dropAnswers, 5);
    EXPECT_EQ(f.loseAnswers, 6);
    EXPECT_EQ(f.delayMs, 70);
    EXPECT_EQ(f.lineDead, 8);
    EXPECT_TRUE(emu.withRegister([](Orn::Emu::Register& r) { return r.paperOut(); }));

    // Setting every fault to 0 must clear them all.
    ASSERT_TRUE(runScript(emu, "ignore-enq 0\nnak-enq 0\nnak-blocks 0\ncorrupt-answers 0\ndrop-answers 0\n"
                               "lose-answers 0\ndelay 0\nline-dead 0\n", &error)) << error;
    EXPECT_EQ(pending(emu.faults()), 0);
}

TEST(EmulatorScript, BadFaultLinesAreRefused) {
    Orn::Emu::Emulator emu{53};
    const char* const lines[] = {
        "lose-answers", "lose-answers x", "lose-answers -1", "lose-answers 1001", "lose-answers 1 4G",
        "lose-answers 1 100", "lose-answers 1 4A 5", "drop-answers 1.5", "nak-enq 1 4A", "delay 60001",
        "line-dead 1 4A", "line-dead 1 1001", "line-dead 1 2 3",
    };
    for (const char* line : lines) {
        std::string error;
        EXPECT_FALSE(runScript(emu, line, &error)) << line;
        const std::string name = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_EQ(error.rfind("line 1: " + name + " ", 0), 0u) << line << ": " << error;
    }
    EXPECT_EQ(pending(emu.faults()), 0);

    // The lines before the bad one have taken effect, the ones after it not.
    std::string error;
    // Lines run in order and stop at the first bad one, so nak-enq is set and nak-blocks is not.
    EXPECT_FALSE(runScript(emu, "nak-enq 2\nlose-answers 1 XYZ\nnak-blocks 3\n", &error));
    EXPECT_EQ(error, "line 2: lose-answers N [XX] (N: 0 to 1000, XX: a command code in hexadecimal)");
    EXPECT_EQ(emu.faults().nakEnq, 2);
    EXPECT_EQ(emu.faults().nakBlocks, 0);
}

// The command code after the count keeps the fault for that command's exchanges.
TEST(EmulatorScript, TheCommandCodeLimitsTheFault) {
    Orn::Emu::Emulator emu{53};
    std::string error;
    // A real link host talks to the running emulator's device, so the fault acts on true
    // exchanges.
    ASSERT_TRUE(emu.start(&error)) << error;
    linkhost::Host host(emu.devicePath());
    ASSERT_TRUE(host.ok());
    struct Case { const char* line; bool lost; } cases[] = {
        {"lose-answers 1 4A", false}, {"lose-answers 1 45", true}, {"lose-answers 1 0x45", true}, {"lose-answers 1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(runScript(emu, c.line, &error)) << error;
        if (c.lost) EXPECT_TRUE(host.answerLost({0x45}));
        else EXPECT_EQ(host.transact({0x45}), (linkhost::Bytes{0x55, 0x00, 0x00}));
        // A fault limited to 0x4A leaves the 0x45 exchange alone and stays armed. The other three
        // forms lose the answer and use up their one count.
        EXPECT_EQ(emu.faults().loseAnswers, c.lost ? 0 : 1);
        // Each case starts with no loss armed.
        ASSERT_TRUE(runScript(emu, "lose-answers 0", &error)) << error;
    }
}
