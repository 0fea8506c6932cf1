#pragma once
// The library's serial port on a device given by its name: COM3, or \\.\COM10 (the form any
// port above COM9 must be opened by, which a bare COM<N> is given).
#include <string>

#include "core/Platform.h"
#include "transport/windows/SerialPortNT.h"

namespace Orn::Tools::Detect {

class DevicePort : public SerialPortNT {
public:
    explicit DevicePort(const std::string& path) : path_(Platform::fromUtf8(path)) {
        if (path_.find_first_of(L"\\/") == std::wstring::npos) path_ = L"\\\\.\\" + path_;
    }
    std::wstring devicePath() const override { return path_; }
    // The communications API takes any rate the port's driver takes.
    static bool supportsRate(int) { return true; }

private:
    std::wstring path_;
};

} // namespace Orn::Tools::Detect
