// The COM ports Windows lists: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, each a port's
// name (COM3), by number.
#include "tools/detect/Devices.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "core/Platform.h"

namespace Orn::Tools::Detect {

const char* const kListedDevices = "COM ports";
const char* const kDeviceOption = "the register's COM port: COM3, or \\\\.\\COM10";

// Reads every value of the SERIALCOMM key. When the key cannot be opened, the list is empty.
std::vector<std::string> serialDevices() {
    std::vector<std::string> all;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return all;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        wchar_t data[256];
        DWORD nameSize = sizeof name / sizeof name[0];
        // nameSize counts characters but dataSize counts bytes, as RegEnumValueW takes them. Both
        // are set again on each pass because the call overwrites them with the sizes it read.
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG rc =
            RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // A value that fails to read or is not a string is skipped, and enumeration goes on with
        // the next index. Only ERROR_NO_MORE_ITEMS ends the loop.
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        // The data need not end in a terminator, so the text is cut at the first null within the
        // bytes actually read.
        const std::wstring port(data, wcsnlen(data, dataSize / sizeof(wchar_t)));
        if (!port.empty()) all.push_back(Platform::toUtf8(port));
    }
    RegCloseKey(key);
    // COM2 before COM10; a name without a number after those with one.
    auto number = [](const std::string& p) {
        const size_t digits = p.find_first_of("0123456789");
        return digits == std::string::npos ? 0x7fffffffL : std::atol(p.c_str() + digits);
    };
    std::sort(all.begin(), all.end(), [&](const std::string& a, const std::string& b) {
        return std::make_tuple(number(a), a) < std::make_tuple(number(b), b);
    });
    // Sorting put equal names next to each other, so unique drops a port listed twice.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

} // namespace Orn::Tools::Detect
