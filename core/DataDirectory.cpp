// Where the library keeps its files: one answer for the journal and the log alike.
#include "core/Platform.h"

namespace Platform {

std::wstring dataDirectory() {
    const std::wstring chosen = getEnv(L"NORVEX_DATA_DIR");
    return chosen.empty() ? executableDirectory() : withFinalSeparator(chosen);
}

} // namespace Platform
