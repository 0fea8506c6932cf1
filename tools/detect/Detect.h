#pragma once
// norvex detect: the registers on the machine's serial devices, found without changing them.
#include <string>
#include <vector>

namespace Orn::Tools::Detect {

// norvex detect [DEVICE...] [--json]: the words after "detect"; device is the one given with
// --device (or the emulator's), tried when no DEVICE is named. The exit code: 0 when a register
// answered, 1 when none did, 2 for a command line it cannot run.
int command(const std::vector<std::string>& args, const std::string& device, const std::string& accessPassword);

} // namespace Orn::Tools::Detect
