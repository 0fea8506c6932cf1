// Platform services on the Win32 API; wchar_t is UTF-16 here.
#include "core/Platform.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace Platform {

namespace {

std::wstring toWide(UINT codePage, const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    // The first call passes no buffer and gets the length in wide characters; the second fills a
    // string of exactly that size. Empty input returns early, and a failed size query also yields
    // an empty string rather than an error.
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
    return out;
}

std::string toNarrow(UINT codePage, const std::wstring& text) {
    if (text.empty()) return std::string();
    // The same two-pass sizing as toWide. With no default character given, characters the code
    // page lacks are written as the system's default character.
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

} // namespace

// Milliseconds since boot in 32 bits, wrapping after about 49.7 days, so elapsed times must be
// taken as unsigned differences.
uint32_t tickCount() { return static_cast<uint32_t>(GetTickCount()); }

void sleepMs(uint32_t ms) { Sleep(ms); }

uint32_t threadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

LocalTime localTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    LocalTime lt{};
    lt.year = st.wYear;
    lt.month = st.wMonth;
    lt.day = st.wDay;
    lt.hour = st.wHour;
    lt.minute = st.wMinute;
    lt.second = st.wSecond;
    lt.millisecond = st.wMilliseconds;
    lt.weekday = st.wDayOfWeek;
    return lt;
}

std::wstring getEnv(const std::wstring& name) {
    // The size query counts the terminating NUL. If the variable grows between the two calls, got
    // reaches the buffer size, and an empty string is returned rather than a cut-off value.
    const DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0) return std::wstring();
    std::vector<wchar_t> buf(n + 1, L'\0');
    const DWORD got = GetEnvironmentVariableW(name.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (got == 0 || got >= buf.size()) return std::wstring();
    return std::wstring(buf.data(), got);
}

// The host process's module (NULL handle), not this library's.
std::string hostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {0};
    // size goes in as the buffer's capacity and comes back as the number of characters copied
    // without the NUL, so the wide string takes the name exactly.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return std::string();
    return toUtf8(std::wstring(name, size));
}

std::wstring executableDirectory() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        // A truncated path returns the full buffer size, so only n below the size means the whole
        // path was read. The buffer doubles from MAX_PATH (260) up to 33280, and a path still cut
        // off at that size gives an empty result.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::wstring();
        if (n < buf.size()) {
            const std::wstring path(buf.data(), n);
            const size_t sep = path.find_last_of(L"\\/");
            return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
        }
        if (buf.size() >= 32768) return std::wstring();
        buf.resize(buf.size() * 2);
    }
}

std::wstring withFinalSeparator(const std::wstring& path) {
    // Either separator counts as final, and a missing one is added as a backslash.
    return path.empty() || path.back() == L'\\' || path.back() == L'/' ? path : path + L'\\';
}

// These follow the host's configured OEM and ANSI pages, unlike the fixed tables used on POSIX.
std::wstring fromOem(const std::string& bytes) { return toWide(CP_OEMCP, bytes); }
std::string toOem(const std::wstring& text) { return toNarrow(CP_OEMCP, text); }
std::string toAnsi(const std::wstring& text) { return toNarrow(CP_ACP, text); }
std::wstring fromAnsi(const std::string& bytes) { return toWide(CP_ACP, bytes); }

FILE* openFile(const std::wstring& path, const char* mode) {
    std::wstring wideMode;
    // Each mode byte widens as it is, which is exact for the ASCII letters fopen modes use.
    for (const char* p = mode; p && *p; ++p) wideMode += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return _wfopen(path.c_str(), wideMode.c_str());
}

bool appendToFile(const std::wstring& path, const char* bytes, size_t n) {
    FILE* f = _wfopen(path.c_str(), L"ab");
    if (!f) return false;
    const bool all = std::fwrite(bytes, 1, n, f) == n;
    // The stream is closed even after a short write, and the close result counts because buffered
    // bytes are only flushed there.
    return std::fclose(f) == 0 && all;
}

std::string toUtf8(const std::wstring& text) { return toNarrow(CP_UTF8, text); }
std::wstring fromUtf8(const std::string& bytes) { return toWide(CP_UTF8, bytes); }

std::wstring systemErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the cast of &text. The text must later be released with LocalFree.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                   nullptr);
    std::wstring why = n && text ? std::wstring(text, n) : std::wstring(L"system error");
    if (text)
        LocalFree(text);
    // The system's texts end with a line break and often a full stop.
    while (!why.empty() && (why.back() == L'\n' || why.back() == L'\r' || why.back() == L' ' || why.back() == L'.'))
        why.pop_back();
    return why + L" (" + std::to_wstring(code) + L")";
}

} // namespace Platform
