#pragma once
// The host helper with this build's library and emulator as defaults, for tests that drive the
// built library the way a point-of-sale program does.
#include <string>
#include <vector>

#include "host/NorvexHost.h"
#include "norvex.h"

namespace norvex_test {

class Library : public norvex_host::Library {
public:
    explicit Library(const char* path = NORVEX_LIBRARY_PATH) : norvex_host::Library(path) {}
};

using norvex_host::openOnDevice;

#ifdef NORVEX_EMU_PATH
class EmulatorProcess : public norvex_host::Emulator {
public:
    explicit EmulatorProcess(const std::vector<std::string>& args = {}) : norvex_host::Emulator(NORVEX_EMU_PATH, args) {}
};
#endif

} // namespace norvex_test
