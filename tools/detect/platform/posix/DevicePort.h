#pragma once
// The library's serial port on a device given by its path (POSIX: any path).
#include <string>

#include "core/Platform.h"
#include "transport/posix/SerialPortPosix.h"

namespace Orn::Tools::Detect {

class DevicePort : public SerialPortPosix {
public:
    explicit DevicePort(const std::string& path) : path_(Platform::fromUtf8(path)) {}
    std::wstring devicePath() const override { return path_; }

private:
    std::wstring path_;
};

} // namespace Orn::Tools::Detect
