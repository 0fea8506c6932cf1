#pragma once
// What every part of the norvex command shares: its name in what it says on standard error.
#include <string>

#include "cli/CommandLine.h"

namespace norvex_tool {

constexpr const char* kProgram = "norvex";

// "norvex: text" on standard error.
inline void complain(const std::string& text) { norvex_cli::complain(kProgram, text); }

} // namespace norvex_tool
