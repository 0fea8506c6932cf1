// The system's refusal of a serial device, read on Windows: a COM port opened exclusively by
// another program is refused with "access denied", and Windows does not say by whom.
#include "transport/DeviceAccess.h"

#include <windows.h>

#include "core/Platform.h"

namespace DeviceAccess {

Problem inUse(const std::wstring& path) { return problem(path, Reason::InUse, L"held by another process"); }

Problem refused(const std::wstring& path, unsigned long systemError) {
    if (systemError == ERROR_ACCESS_DENIED || systemError == ERROR_SHARING_VIOLATION) return inUse(path);
    if (systemError == ERROR_FILE_NOT_FOUND || systemError == ERROR_PATH_NOT_FOUND)
        return problem(path, Reason::Missing, L"no such device");
    return problem(path, Reason::Failed, Platform::systemErrorText(systemError));
}

} // namespace DeviceAccess
