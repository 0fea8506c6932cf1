#pragma once
// The host helper with this build's library and emulator as defaults, for tests that drive the
// built library the way a point-of-sale program does.
#include <string>
#include <vector>

#include "host/NorvexHost.h"
#include "norvex.h"

namespace Orn::Test {

class Library : public Orn::Host::Library {
public:
    explicit Library(const char* path = NORVEX_LIBRARY_PATH) : Orn::Host::Library(path) {}
};

using Orn::Host::openOnDevice;

#ifdef NORVEX_EMU_PATH
class EmulatorProcess : public Orn::Host::Emulator {
public:
    explicit EmulatorProcess(const std::vector<std::string>& args = {}) : Orn::Host::Emulator(NORVEX_EMU_PATH, args) {}
};
#endif

} // namespace Orn::Test
