#pragma once
// The machine's serial devices as its system lists them: tools/detect/platform/posix or
// tools/detect/platform/windows.
#include <string>
#include <vector>

namespace Orn::Tools::Detect {

// Each kind in turn, by number (ttyS2 before ttyS10; COM2 before COM10).
std::vector<std::string> serialDevices();

// For the help: the devices serialDevices lists, and what --device names.
extern const char* const kListedDevices;
extern const char* const kDeviceOption;

} // namespace Orn::Tools::Detect
