// Child processes on Windows: CreateProcess with its standard output (and error) on pipes.
#include <windows.h>

#include <io.h>
#include <fcntl.h>

#include "host/NorvexHost.h"
#include "host/platform/windows/Wide.h"

namespace Orn::Host {

namespace {

// This process's environment with the overrides applied, as CreateProcess takes it.
std::wstring environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::wstring block;
    wchar_t* all = GetEnvironmentStringsW();
    for (const wchar_t* e = all; e && *e; e += wcslen(e) + 1) {
        const std::wstring entry(e);
        const size_t eq = entry.find(L'=', 1);   // "=C:=C:\..." entries start with "="
        bool overridden = false;
        for (const auto& o : overrides)
            overridden = overridden || (eq != std::wstring::npos && _wcsicmp(entry.substr(0, eq).c_str(), wide(o.first).c_str()) == 0);
        if (!overridden) block += entry + L'\0';
    }
    if (all) FreeEnvironmentStringsW(all);
    for (const auto& o : overrides)
        if (!o.second.empty()) block += wide(o.first) + L"=" + wide(o.second) + L'\0';
    return block + L'\0';
}

// The read end as a C stream; the handle is closed with it.
FILE* stream(HANDLE read) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(read);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "rb");
    if (!f) _close(fd);
    return f;
}

} // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options) {
    std::wstring line = quoted(wide(program));
    for (const std::string& a : args) line += L" " + quoted(wide(a));
    std::wstring env = environmentWith(options.environment);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    if (options.captureErrors) {
        if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
            CloseHandle(outRead);
            CloseHandle(outWrite);
            return;
        }
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = outWrite;
    si.hStdError = errWrite ? errWrite : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // A program found in PATH is CreateProcess's own search when no application name is given.
    const BOOL started = CreateProcessW(options.searchPath ? nullptr : wide(program).c_str(), &line[0], nullptr, nullptr,
                                       TRUE, CREATE_UNICODE_ENVIRONMENT, &env[0], nullptr, &si, &pi);
    CloseHandle(outWrite);
    if (errWrite) CloseHandle(errWrite);
    if (!started) {
        CloseHandle(outRead);
        if (errRead) CloseHandle(errRead);
        return;
    }
    CloseHandle(pi.hThread);
    handle_ = pi.hProcess;
    pid_ = static_cast<pid_t>(pi.dwProcessId);
    out_ = stream(outRead);
    if (errRead) err_ = stream(errRead);
}

int Process::reap(int status) {
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    pid_ = -1;
    status_ = status;
    return status_;
}

int Process::wait() {
    if (pid_ <= 0) return status_ == kNotStarted ? -1 : status_;
    HANDLE h = static_cast<HANDLE>(handle_);
    DWORD code = static_cast<DWORD>(-1);
    WaitForSingleObject(h, INFINITE);
    GetExitCodeProcess(h, &code);
    return reap(static_cast<int>(code));
}

// Windows has no polite request to end a console program from outside: terminate ends it at
// once (exit code -1, as a signal's end reads on POSIX).
int Process::stop(bool terminate) {
    if (pid_ <= 0) return status_ == kNotStarted ? -1 : status_;
    HANDLE h = static_cast<HANDLE>(handle_);
    if (terminate || WaitForSingleObject(h, 10000) == WAIT_TIMEOUT) {
        TerminateProcess(h, static_cast<UINT>(-1));
        WaitForSingleObject(h, INFINITE);
        return reap(-1);
    }
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(h, &code);
    return reap(static_cast<int>(code));
}

} // namespace Orn::Host
