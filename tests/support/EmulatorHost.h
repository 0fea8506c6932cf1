#pragma once
// norvex-emu in the test's own process, on a pseudo-terminal the library opens through
// NORVEX_TTY, so a test can count what reached the register and read its paper directly.
#include <cstdlib>
#include <memory>
#include <string>

#include "emulator/Emulator.h"

namespace Orn::Test {

// A running emulator with NORVEX_TTY pointing at it, or null with the reason in *error.
inline std::unique_ptr<Orn::Emu::Emulator> startEmulator(int model, std::string* error) {
    auto emu = std::make_unique<Orn::Emu::Emulator>(model);
    if (!emu->start(error)) return nullptr;
    setenv("NORVEX_TTY", emu->devicePath().c_str(), 1);
    return emu;
}

} // namespace Orn::Test
