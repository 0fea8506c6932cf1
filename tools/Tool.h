#pragma once
// What every part of the norvex command shares: its name in what it says on standard error.
#include <string>

#include "cli/CommandLine.h"

namespace Orn::Tools {

constexpr const char* kProgram = "norvex";

// "norvex: text" on standard error.
inline void complain(const std::string& text) { Orn::Cli::complain(kProgram, text); }

} // namespace Orn::Tools
