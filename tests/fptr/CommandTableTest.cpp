// The driver's command table against the emulator, which keeps tables of its own on purpose:
// nothing else holds the two together.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "emulator/Register.h"
#include "fptr/tavro20/Commands.h"

namespace T20 = Orn::Fptr::Tavro20;

namespace {

std::string hex(int code) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", code);
    return text;
}

// The commands whose flags byte can ask only for a check are the same on both sides.
TEST(CommandTable, CheckOnlyCommandsAsTheEmulatorTakesThem) {
    int checkable = 0;
    for (int code = 0; code < 256; ++code) {
        const bool driver = T20::commandRow(static_cast<uint8_t>(code)).checkable;
        const bool emulator = Orn::Emu::Register::checkOnly(Orn::Emu::Bytes{static_cast<uint8_t>(code), 0x01});
        EXPECT_EQ(driver, emulator) << "command " << hex(code);
        checkable += driver;
    }
    EXPECT_EQ(checkable, 11);
}

// Every command the driver can send is one the register knows.
TEST(CommandTable, EveryRowIsACommandOfTheRegister) {
    size_t count = 0;
    const T20::CommandRow* rows = T20::commandRows(count);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(Orn::Emu::Register::commandName(rows[i].code), nullptr) << "command " << hex(rows[i].code);
}

// What a read sent again after its answer was lost must never do: print, or move a number. Each
// row the driver sends again, sent twice to the emulator, leaves its paper and state as they were
// (the header's print, say, would come out twice).
TEST(CommandTable, WhatIsSentAgainPrintsAndChangesNothing) {
    size_t count = 0;
    const T20::CommandRow* rows = T20::commandRows(count);
    int sentAgain = 0;
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].afterLoss != T20::AfterLoss::SentAgain) continue;
        ++sentAgain;
        Orn::Emu::Register reg(53);
        auto state = [&reg] {
            return std::to_string(reg.paperTape().size()) + " " + std::to_string(reg.mode()) + " " +
                   std::to_string(reg.chequeNumber()) + " " + std::to_string(reg.documentNumber()) + " " +
                   std::to_string(reg.chequeType());
        };
        const std::string before = state();
        for (int time = 0; time < 2; ++time) reg.execute(Orn::Emu::Bytes{rows[i].code, 0x00, 0x00, 0x00, 0x00, 0x00});
        EXPECT_EQ(state(), before) << "command " << hex(rows[i].code);
    }
    EXPECT_EQ(sentAgain, 10);
}

} // namespace
