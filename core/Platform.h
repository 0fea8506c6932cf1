#pragma once
// Platform services; core/platform/posix and core/platform/windows implement them.
#include <cstdint>
#include <cstdio>
#include <string>

namespace Platform {

uint32_t tickCount();                 // milliseconds since an arbitrary start, wraps
void sleepMs(uint32_t ms);
uint32_t threadId();

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond, weekday;
};
LocalTime localTime();

std::wstring getEnv(const std::wstring& name);        // absent reads as empty
std::string hostName();                                // this computer's name (UTF-8); empty if unknown
std::wstring executableDirectory();                   // with its final separator; empty if unknown
// The directory of the journal and the log, with its final separator: NORVEX_DATA_DIR when it
// is set and not empty, otherwise the host executable's directory.
std::wstring dataDirectory();
// The path with the platform's separator appended when it does not end in one already.
std::wstring withFinalSeparator(const std::wstring& path);

// Host code pages: OEM (CP866 on POSIX) and ANSI (Windows-1251 on POSIX).
std::wstring fromOem(const std::string& bytes);
std::string toOem(const std::wstring& text);
std::string toAnsi(const std::wstring& text);
std::wstring fromAnsi(const std::string& bytes);

// fopen with a wide path (UTF-8 on POSIX, the wide API on Windows); null on failure.
FILE* openFile(const std::wstring& path, const char* mode);
// Opens the file for appending (creating it), writes the bytes and closes it again; false when
// it cannot be opened or not everything was written.
bool appendToFile(const std::wstring& path, const char* bytes, size_t n);

// A system error for the log: its text and its number, e.g. "No such file or directory (2)".
// POSIX takes an errno value, Windows a GetLastError() code.
std::wstring systemErrorText(unsigned long code);

// Wide text <-> UTF-8 (file names, SQLite, logs).
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& bytes);

} // namespace Platform
