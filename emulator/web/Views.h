#pragma once
// What the web console shows, made from the emulator under its lock: the register's state,
// the paper as text and as items (text lines, cuts, pictures), and the link trace.
#include <cstddef>
#include <string>

#include "emulator/Emulator.h"

namespace Orn::Emu {

// JSON texts (UTF-8).
std::string stateJson(Emulator& emu);
std::string paperJson(Emulator& emu, size_t fromLine);
std::string traceJson(Emulator& emu, size_t limit);
// The paper tape as UTF-8 text, one line each.
std::string tapeText(Emulator& emu);

} // namespace Orn::Emu
