#pragma once
// What a person can do about a serial device the system refuses to open for this process:
// said by the port's log line and by the norvex command alike.
#include <string>

namespace DeviceAccess {

// The group that owns the device and may read and write it, when this process is not in it
// (the group to join); empty otherwise.
std::string groupToJoin(const std::string& path);

// After an open refused with EACCES or EPERM: what would let this user open the device, e.g.
// "join its group dialout (adduser pos dialout), then log in again"; empty when nothing is known.
std::string permissionHint(const std::string& path);

// Whether the open's errno means the system does not permit it (as opposed to a device that is
// missing, busy or broken).
bool notPermitted(int error);

} // namespace DeviceAccess
