// The library on Windows: Norvex.dll loaded with LoadLibrary; a bare name is looked for beside
// this program, as Windows hosts keep it.
#include <windows.h>

#include <stdlib.h>

#include <cwctype>

#include "host/NorvexHost.h"
#include "host/platform/windows/Wide.h"

namespace Orn::Host {

namespace {

// This program's file; "" when the system does not say.
std::wstring programPath() {
    // The buffer starts at MAX_PATH wide characters and is doubled each time GetModuleFileNameW
    // fills all of it, until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A count equal to the buffer size means the name was cut short, so only a smaller count
        // is a complete path.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);   // cut short: ask again with room for it
    }
}

std::wstring programDirectory() {
    const std::wstring path = programPath();
    // The trailing separator is kept, so "C:\app\host.exe" gives "C:\app\". With no separator,
    // npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string lastErrorText(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // If FormatMessageW fails, text stays null and the result is just the bracketed code.
    std::wstring w = text ? text : L"";
    if (text) LocalFree(text);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.')) w.pop_back();
    return narrow(w) + " (" + std::to_string(code) + ")";
}

} // namespace

Library::Library(const std::string& path) {
    std::wstring file = wide(path);
    // A bare name such as "Norvex.dll" is joined to the program's directory. Anything holding a
    // slash, backslash or drive colon goes to LoadLibraryW as given.
    if (file.find_first_of(L"\\/:") == std::wstring::npos) file = programDirectory() + file;
    handle_ = LoadLibraryW(file.c_str());
    if (!handle_) throw std::runtime_error("LoadLibrary " + path + ": " + lastErrorText(GetLastError()));
}

Library::~Library() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Library::raw(const char* name) const {
    // A missing export throws, so callers get either a usable address or an exception, never null.
    void* p = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (!p) throw std::runtime_error(std::string("missing export ") + name);
    return p;
}

void setEnvironment(const std::string& name, const std::string& value) {
    // Both sides of the runtime: the library reads the wide environment, C code getenv's copy.
    SetEnvironmentVariableW(wide(name).c_str(), value.empty() ? nullptr : wide(value).c_str());
    _putenv_s(name.c_str(), value.c_str());
}

std::string thisProgram() {
    const std::wstring path = programPath();
    // GetLastError reports the failure of GetModuleFileNameW inside programPath.
    if (path.empty()) throw std::runtime_error("this program's path is unknown: " + lastErrorText(GetLastError()));
    return narrow(path);
}

int aimAtDevice(const std::string& device) {
    std::wstring port = wide(device);
    // Upper-casing lets "com3" match as well as "COM3".
    for (wchar_t& c : port) c = static_cast<wchar_t>(towupper(c));
    const std::wstring local = L"\\\\.\\";
    if (port.compare(0, local.size(), local) == 0) port.erase(0, local.size());
    // This accepts "COM" plus one to three digits without a leading zero: "COM10" passes, while
    // "COM0", "COM03" and "COM1000" fail.
    const bool numbered = port.size() > 3 && port.size() <= 6 && port.compare(0, 3, L"COM") == 0 &&
                          port.find_first_not_of(L"0123456789", 3) == std::wstring::npos && port[3] != L'0';
    if (!numbered)
        throw std::invalid_argument("the device " + device + " is no COM port: give COM<N> (COM3, \\\\.\\COM10)");
    // For "\\.\com10", the prefix is stripped and the text upper-cased, giving 10.
    return std::stoi(port.substr(3));
}

} // namespace Orn::Host
