#pragma once
// Why a serial device does not open, told one way by every face: the library's last error and
// its log line, the norvex command, norvex detect, the service and the bindings all carry the
// one text built here. The platform's own file (transport/<platform>/DeviceAccess.cpp) reads the
// system's refusal; the text and the error code are the same everywhere.
#include <cstdint>
#include <string>

namespace DeviceAccess {

enum class Reason {
    Missing,        // no such device
    NotPermitted,   // the system does not let this user open it
    InUse,          // another process holds it
    NotATerminal,   // it opens, but it is not a serial device
    Failed,         // any other refusal, with the system's reason
};

// The reason's word in the text: "missing", "not-permitted", "in-use", "not-a-terminal", "failed".
const wchar_t* keyword(Reason reason);

struct Problem {
    std::wstring path;
    Reason reason = Reason::Failed;
    std::wstring detail;       // for people: what the system says and what to do about it
    std::wstring group;        // NotPermitted: the group to join, when joining it would let the user in
    long holder = 0;           // InUse: the process that holds the device, when the system says
    bool noHardware = false;   // Failed: a device node with no port behind it (most ttyS on a PC)
};

// A problem of the reason with the detail (and nothing else known).
Problem problem(const std::wstring& path, Reason reason, const std::wstring& detail);
// An open of `path` that the system refused with `systemError` (errno; GetLastError() on Windows).
Problem refused(const std::wstring& path, unsigned long systemError);
// The device opened, but another process holds it (its lock, or its exclusive mode).
Problem inUse(const std::wstring& path);
// The device opened, but it is no serial device.
Problem notATerminal(const std::wstring& path);

// Whether the two paths name the same device (a link to it, say): the device itself is compared,
// not the text; a path the system does not know is the same only as the same text.
bool sameDevice(const std::wstring& a, const std::wstring& b);

// The library's error for the problem: -14 ("Порт занят") for a device in use, -3 ("Порт
// недоступен") otherwise.
int32_t errorCode(const Problem& problem);

// The one text: "<the API result's text>: <path>: <keyword>: <detail>", for example
// "Порт не найден: /dev/ttyUSB9: missing: no such device".
std::wstring text(const Problem& problem);

} // namespace DeviceAccess
