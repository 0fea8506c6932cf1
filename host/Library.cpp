/*
 * Opens the library on a device as the administrator: OpenDLL keeps the library's line speed,
 * OpenDLLPlus also passes the given one.
 */
#include "host/NorvexHost.h"

namespace Orn::Host {

int32_t openOnDevice(const Library& lib, const std::string& device, const std::string& baudRate) {
    // The port number comes from aimAtDevice, which may throw before any export is called.
    const std::string port = "COM" + std::to_string(aimAtDevice(device));
    if (baudRate.empty())
        return lib.call<int32_t, const char*, const char*, const char*, int32_t>("OpenDLL", "Admin", "0", port.c_str(), 0);
    return lib.call<int32_t, const char*, const char*, const char*, const char*, int32_t>("OpenDLLPlus", "Admin", "0",
                                                                                       port.c_str(), baudRate.c_str(), 0);
}

} // namespace Orn::Host
