// The system's refusal of a serial device, read on Windows: a COM port opened exclusively by
// another program is refused with "access denied", and Windows does not say by whom.
#include "transport/DeviceAccess.h"

#include <windows.h>

#include <cwctype>

#include "core/Platform.h"

namespace DeviceAccess {

Problem inUse(const std::wstring& path) { return problem(path, Reason::InUse, L"held by another process"); }

bool sameDevice(const std::wstring& a, const std::wstring& b) {
    // COM3 and \\.\COM3, in any case, are one port.
    auto port = [](std::wstring p) {
        for (wchar_t& c : p) c = static_cast<wchar_t>(towupper(c));
        const std::wstring prefix = L"\\\\.\\";
        return p.compare(0, prefix.size(), prefix) == 0 ? p.substr(prefix.size()) : p;
    };
    return port(a) == port(b);
}

Problem refused(const std::wstring& path, unsigned long systemError) {
    if (systemError == ERROR_ACCESS_DENIED || systemError == ERROR_SHARING_VIOLATION) return inUse(path);
    if (systemError == ERROR_FILE_NOT_FOUND || systemError == ERROR_PATH_NOT_FOUND)
        return problem(path, Reason::Missing, L"no such device");
    return problem(path, Reason::Failed, Platform::systemErrorText(systemError));
}

} // namespace DeviceAccess
