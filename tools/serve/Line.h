#pragma once
// The register's line as a worker holds it: the device opened through the library (OpenDLL),
// watched while open, closed when the register stops answering or the device vanishes, and
// opened again after a pause that grows while it keeps failing, or at once when the device
// (re)appears at its path. A USB adapter pulled out and plugged back, a register switched off
// for the night: each comes back by itself, without a restart of the service.
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <string>

#include "host/NorvexHost.h"

namespace Orn::Tools::Serve {

// Why the line is not open, for people and for programs.
struct LineError {
    // "missing" (no such device), "not-permitted" (this user may not open it), "in-use"
    // (another program holds it), "not-a-terminal" (no serial device), "no-answer" (the device
    // opened, the register did not answer), "failed" (anything else).
    std::string reason;
    std::string message;
    std::time_t at = 0;
};

// Every reason keyword, as above.
inline constexpr const char* kLineReasons[] = {"missing", "not-permitted", "in-use", "not-a-terminal", "no-answer", "failed"};

// The reason keywords a user may mend only by changing the setup (a group to join, another
// device to name): a service whose one register fails so at its start refuses to start.
bool setupReason(const std::string& reason);

class Line {
public:
    Line(const Orn::Host::Library& lib, std::string device, int speed);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens the register's line; false with error() saying why.
    bool open();
    // Closes it (a closed line is left as it is).
    void close();
    bool isOpen() const { return open_; }
    const LineError& error() const { return error_; }
    const std::string& device() const { return device_; }

    // While open: whether the device is no longer the one opened (its path leads elsewhere or
    // nowhere, or it hung up). While closed: whether the device appeared at its path since
    // the last look, or is another one than the last attempt found.
    bool deviceChanged();

    // The pause before opening again after `failures` attempts failed in a row: 1 s, doubled
    // each time, at most kLongestPause.
    static std::chrono::seconds pause(int failures);
    static constexpr std::chrono::seconds kLongestPause{30};

private:
    // The descriptor the library holds on the device, found by the device's number; -1 when
    // none is found.
    int libraryDescriptor() const;
    LineError why(int32_t result) const;

    const Orn::Host::Library& lib_;
    const std::string device_;
    const int speed_;
    bool open_ = false;
    LineError error_;
    dev_t opened_ = 0;       // the device number the line was opened on
    int descriptor_ = -1;    // the library's descriptor of it, while open
    bool present_ = false;   // while closed: whether the path led to a device at the last look
    dev_t seen_ = 0;         // and which one
};

} // namespace Orn::Tools::Serve
