// The driver's command table against the emulator, which keeps tables of its own on purpose:
// nothing else holds the two together.
#include <gtest/gtest.h>

#include <cstdio>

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
        const bool emulator = NorvexEmu::Register::checkOnly(NorvexEmu::Bytes{static_cast<uint8_t>(code), 0x01});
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
        EXPECT_NE(NorvexEmu::Register::commandName(rows[i].code), nullptr) << "command " << hex(rows[i].code);
}

} // namespace
