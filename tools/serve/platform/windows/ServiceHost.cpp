// norvex serve as the Windows service "norvex": installed under a least-privilege account with
// the service manager's recovery actions, and run by the service manager, whose stop control asks
// serve to stop as Ctrl-C does on a console.
#include "tools/serve/ServiceHost.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <stdexcept>
#include <type_traits>

#include "host/platform/windows/Wide.h"
#include "tools/serve/Stop.h"

namespace Orn::Tools::Serve {

namespace {

using Orn::Host::quoted;
using Orn::Host::wide;

// One name serves as the service's name, its event source and its control handler's registration,
// so all three must stay equal.
constexpr wchar_t kName[] = L"norvex";
constexpr wchar_t kDisplayName[] = L"norvex serve";
constexpr wchar_t kDescription[] =
    L"Receipts, cash moves and reports from web point-of-sale programs to the fiscal registers, over HTTP on 127.0.0.1";
// The service's own virtual account; LocalService where the system has no virtual accounts.
constexpr wchar_t kVirtualAccount[] = L"NT SERVICE\\norvex";
constexpr wchar_t kLocalService[] = L"NT AUTHORITY\\LocalService";
constexpr wchar_t kEventSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\norvex";
// Kept in the data directory, serviceDataDirectory's or the one runAsService is given.
constexpr char kLogName[] = "norvex-serve.log";
constexpr DWORD kEventStartFailed = 1;
// Recovery: restarted 5 s after each of three failures; the count starts again after a day.
constexpr DWORD kRestartDelayMs = 5000;
constexpr int kRestarts = 3;
constexpr DWORD kResetSeconds = 24 * 60 * 60;
constexpr DWORD kStopWaitHintMs = 10000;      // serve stops within 10 s of the request
constexpr DWORD kUninstallStopWaitMs = 30000;  // how long uninstalling waits for that stop
constexpr size_t kEventTextLimit = 4000;       // the log's tail put in the event

// Lets ServiceHandle close service manager and service handles on every path, including those that
// leave through fail's exception.
struct CloseServiceHandleDeleter {
    void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseServiceHandleDeleter>;

// Measures first, then converts: WideCharToMultiByte with no buffer returns the UTF-8 byte count,
// e.g. 2 for L"é", and a failed measure gives an empty string instead of a bad size.
std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// The system's text for an error code, with the code.
std::string systemError(DWORD code) {
    // The system allocates the text; it is copied into message before LocalFree releases it.
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : L"";
    if (text) LocalFree(text);
    // Trailing CR, LF and periods go, so "Access is denied.\r\n" for code 5 reads "Access is
    // denied (error 5)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return (message.empty() ? "error" : narrow(message)) + " (error " + std::to_string(code) + ")";
}

// Reads GetLastError, so it must come straight after the failing call, before anything else can
// change the last error.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + systemError(GetLastError()));
}

std::wstring thisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A truncated name fills the buffer and returns its size, so the loop doubles the buffer
        // (260, 520, ...) until the returned length is shorter.
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) fail("cannot name this program");
        if (n < path.size()) return path.substr(0, n);
        path.resize(path.size() * 2);
    }
}

ServiceHandle openManager(DWORD access) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
    if (!manager) fail("cannot open the service manager (an administrator may)");
    return manager;
}

// The account's SID, or an empty buffer when the system does not know the account.
std::vector<BYTE> accountSid(const wchar_t* account) {
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    // This sizing call fails by design and only fills sidSize and domainSize; a zero sidSize means
    // the account is unknown.
    LookupAccountNameW(nullptr, account, nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return {};
    std::vector<BYTE> sid(sidSize);
    std::wstring domain(domainSize, L'\0');
    if (!LookupAccountNameW(nullptr, account, sid.data(), &sidSize, &domain[0], &domainSize, &use)) return {};
    return sid;
}

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    // Starts at the largest possible SID and is trimmed to the size the call reports.
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) fail("cannot make a well-known SID");
    sid.resize(size);
    return sid;
}

// The service's command line, account and start type; false when the account is refused.
bool configure(SC_HANDLE service, const std::wstring& commandLine, const wchar_t* account) {
    // The empty password fits the virtual account and LocalService, neither of which has one.
    if (ChangeServiceConfigW(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                             commandLine.c_str(), nullptr, nullptr, nullptr, account, L"", kDisplayName))
        return true;
    // Only a refused account is reported as false, so createOrConfigure can fall back to
    // LocalService; any other error throws.
    if (GetLastError() == ERROR_INVALID_SERVICE_ACCOUNT) return false;
    fail("cannot configure the service norvex");
}

// The service with the command line, under its virtual account where the system has virtual
// accounts, else LocalService; the account's name and SID.
std::pair<const wchar_t*, std::vector<BYTE>> createOrConfigure(SC_HANDLE manager, const std::wstring& commandLine) {
    // Opening first lets a second install rewrite an existing service's command line instead of
    // failing; a new one is created under LocalService because the virtual account exists only
    // once the service does.
    ServiceHandle service(OpenServiceW(manager, kName, SERVICE_ALL_ACCESS));
    if (!service) {
        if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) fail("cannot open the service norvex");
        service.reset(CreateServiceW(manager, kName, kDisplayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr,
                                     nullptr, kLocalService, L""));
        if (!service) fail("cannot create the service norvex");
    }
    // The virtual account exists once the service does; a system without them refuses it, or
    // (Wine) takes the name but cannot resolve it.
    const wchar_t* account = kLocalService;
    std::vector<BYTE> sid;
    // The virtual account is kept only when its SID also resolves, since makeDataDirectory needs
    // that SID for the directory's ACL.
    if (configure(service.get(), commandLine, kVirtualAccount)) {
        sid = accountSid(kVirtualAccount);
        if (!sid.empty()) account = kVirtualAccount;
    }
    if (account == kLocalService) {
        if (!configure(service.get(), commandLine, kLocalService)) fail("the service manager refuses LocalService");
        sid = wellKnownSid(WinLocalServiceSid);
    }

    SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kDescription)};
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description))
        fail("cannot describe the service norvex");
    // Three identical restart actions: each of the first three failures restarts after 5000 ms,
    // and the failure count resets after 86400 s.
    SC_ACTION actions[kRestarts];
    for (SC_ACTION& a : actions) a = {SC_ACTION_RESTART, kRestartDelayMs};
    SERVICE_FAILURE_ACTIONSW failure{kResetSeconds, nullptr, nullptr, kRestarts, actions};
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
        fail("cannot set the service's recovery actions");
    // An exit with an error code counts as a failure too, not only a crash. A service manager
    // without the setting (Wine's) restarts after a crash alone.
    SERVICE_FAILURE_ACTIONS_FLAG onErrors{TRUE};
    // ERROR_INVALID_LEVEL means the manager lacks this setting; installation goes on with a notice
    // instead of failing.
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrors)) {
        if (GetLastError() != ERROR_INVALID_LEVEL) fail("cannot set the service's recovery on failures");
        std::cout << "this service manager restarts the service after a crash only, not after an exit with an error"
                  << std::endl;
    }
    // The name points at a constant array, so it stays valid after return.
    return {account, sid};
}

// The data directory, for the system, Administrators and the service's account alone: the
// token and the ledgers in it are private to the service.
void makeDataDirectory(const std::wstring& dir, std::vector<BYTE> account) {
    // An existing directory is accepted, and its ACL is replaced all the same.
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        fail("cannot make " + narrow(dir));
    std::vector<BYTE> system = wellKnownSid(WinLocalSystemSid);
    std::vector<BYTE> administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    // Full control for exactly three SIDs, inherited by everything inside; the protected DACL
    // stops the parent's entries from being inherited, so no one else keeps access.
    EXPLICIT_ACCESS_W access[3] = {};
    BYTE* sids[3] = {system.data(), administrators.data(), account.data()};
    for (int i = 0; i < 3; ++i) {
        access[i].grfAccessPermissions = GENERIC_ALL;
        access[i].grfAccessMode = SET_ACCESS;
        access[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        access[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access[i].Trustee.ptstrName = reinterpret_cast<wchar_t*>(sids[i]);
    }
    PACL acl = nullptr;
    // Either failure's status reaches the throw below, and the ACL is freed on both paths first.
    DWORD status = SetEntriesInAclW(3, access, nullptr, &acl);
    if (status == ERROR_SUCCESS)
        status = SetNamedSecurityInfoW(const_cast<wchar_t*>(dir.c_str()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, acl, nullptr);
    if (acl) LocalFree(acl);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot restrict " + narrow(dir) + ": " + systemError(status));
}

// The source "norvex" of the Application log, for the start failures.
void registerEventSource(const std::wstring& program) {
    HKEY key;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot register the event source norvex: " + systemError(status));
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    // The program itself is named as the message file; the size counts the terminating null.
    status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                            static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot register the event source norvex: " + systemError(status));
}

// ---- the running service

struct Running {
    // Guards only status, which report writes from serviceMain and from onControl on the manager's
    // threads.
    std::mutex lock;
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    std::string dataDir;
    // Points at runAsService's argument, valid because runAsService stays blocked in the
    // dispatcher while serviceMain runs.
    const std::function<int()>* serve = nullptr;
    // Set by serviceMain and read by runAsService once the dispatcher returns.
    int exitCode = 0;
} g_running;

void report(DWORD state, DWORD waitHint = 0, int exitCode = 0) {
    std::lock_guard<std::mutex> hold(g_running.lock);
    SERVICE_STATUS& s = g_running.status;
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    // Stop and shutdown are accepted only while running, so no second stop arrives during
    // STOP_PENDING.
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // A nonzero code is reported as a service-specific error, which the failure-actions flag
    // counts as a failure for restarts.
    s.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
    // The checkpoint grows by one on each pending report and resets on RUNNING or STOPPED:
    // START_PENDING gives 1, RUNNING 0, STOP_PENDING 1, STOPPED 0.
    s.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : s.dwCheckPoint + 1;
    s.dwWaitHint = waitHint;
    // Before serviceMain registers the handle, the status is only kept, not sent.
    if (g_running.handle) SetServiceStatus(g_running.handle, &s);
}

// Stop and shutdown report STOP_PENDING with a 10 s hint, then set the flag that serve polls
// through stopRequested; the service ends only when serve returns.
DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING, kStopWaitHintMs);
        requestStop();
        return NO_ERROR;
    // Nothing to do: the manager has the last status sent by report.
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

std::string now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &t);
    // 32 bytes hold the 19 characters of this format and its null.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A source that cannot be opened drops the event silently; the text becomes the event's single
// insertion string under event ID kEventStartFailed.
void reportEvent(const std::string& text) {
    HANDLE source = RegisterEventSourceW(nullptr, kName);
    if (!source) return;
    const std::wstring w = wide(text);
    const wchar_t* strings[1] = {w.c_str()};
    ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kEventStartFailed, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

// What the log got from offset on, at most its last kEventTextLimit bytes.
std::string logSince(const std::string& path, long long offset) {
    std::ifstream in(wide(path).c_str(), std::ios::binary);
    // The offset is the log's size before this run, so only this run's output is read.
    in.seekg(offset);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the tail: 5000 new bytes give "..." and the last 4000.
    return text.size() > kEventTextLimit ? "..." + text.substr(text.size() - kEventTextLimit) : text;
}

// Serve's output, C's streams and C++'s alike, appended to the log: descriptors 1 and 2 become
// the log's. The log's size before, for what this run adds; false when it cannot be written.
bool logOutput(const std::string& path, long long& start) {
    // Append-only, opened or created, and shared for reading and writing so the log can be read
    // and appended elsewhere while the service runs.
    HANDLE log = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(log, &size);
    start = size.QuadPart;
    // The descriptor takes ownership of the handle, so from here closing fd closes it; on failure
    // the handle is closed by hand.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(log), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(log);
        return false;
    }
    // After duplication 1 and 2 keep the log open, so the temporary fd can be closed; bound is
    // false if either duplication failed.
    const bool bound = _dup2(fd, 1) == 0 && _dup2(fd, 2) == 0;
    _close(fd);
    // A process started without standard handles, as a service is, may have its streams bound
    // to no descriptor (Wine's C runtime): bind them to the log's.
    if (_fileno(stdout) < 0) stdout->_file = 1;
    if (_fileno(stderr) < 0) stderr->_file = 2;
    // Unbuffered, so each line is in the file at once and logSince sees everything serve wrote
    // before the event.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    return bound;
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    // The handler must be registered before any status can be sent; without a handle serviceMain
    // returns with nothing reported.
    g_running.handle = RegisterServiceCtrlHandlerExW(kName, onControl, nullptr);
    if (!g_running.handle) return;
    report(SERVICE_START_PENDING, kStopWaitHintMs);
    const std::string log = g_running.dataDir + "\\" + kLogName;
    // Its result is ignored: a missing directory only makes logOutput return false.
    CreateDirectoryW(wide(g_running.dataDir).c_str(), nullptr);
    long long start = 0;
    const bool logged = logOutput(log, start);
    if (logged) std::fprintf(stderr, "%s norvex serve starts as the service norvex\n", now().c_str());
    report(SERVICE_RUNNING);
    // Starts at 1 so an exception from serve counts as a failed exit.
    int code = 1;
    try {
        code = (*g_running.serve)();
    } catch (const std::exception& e) {
        std::cerr << "norvex serve: " << e.what() << std::endl;
    }
    if (logged) std::fprintf(stderr, "%s norvex serve ended with exit code %d\n", now().c_str(), code);
    // Only a nonzero exit writes to the Application log, with this run's log tail or a note that
    // the log could not be written.
    if (code != 0)
        reportEvent("norvex serve (the service norvex) ended with exit code " + std::to_string(code) + ". " +
                    (logged ? "Its log " + log + ":\n" + logSince(log, start) : "Its log " + log + " cannot be written."));
    g_running.exitCode = code;
    // STOPPED carries the code, so the manager's recovery actions can restart after an error exit.
    report(SERVICE_STOPPED, 0, code);
}

} // namespace

std::string serviceDataDirectory() {
    wchar_t common[MAX_PATH];
    // CSIDL_COMMON_APPDATA is the machine-wide ProgramData folder; the service's data lives in its
    // norvex subfolder.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)))
        throw std::runtime_error("the system names no ProgramData folder");
    return narrow(common) + "\\norvex";
}

void installService(const std::vector<std::string>& args) {
    const std::wstring program = thisProgram();
    // The service starts this same program as serve --service, followed by each given argument
    // passed through quoted.
    std::wstring commandLine = quoted(program) + L" serve --service";
    for (const std::string& a : args) commandLine += L" " + quoted(wide(a));
    ServiceHandle manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    // The service comes first: the account SID it returns is needed for the data directory's ACL.
    const auto account = createOrConfigure(manager.get(), commandLine);
    const std::string dataDir = serviceDataDirectory();
    makeDataDirectory(wide(dataDir), account.second);
    registerEventSource(program);
    std::cout << "installed the service norvex (\"norvex serve\"), started with the machine as "
              << narrow(account.first) << ":\n  " << narrow(commandLine) << "\nits data and its log " << kLogName
              << " in " << dataDir << "; start it now with: net start norvex" << std::endl;
}

void uninstallService() {
    ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
    ServiceHandle service(OpenServiceW(manager.get(), kName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) fail("cannot open the service norvex");
        std::cout << "the service norvex is not installed" << std::endl;
        return;
    }
    SERVICE_STATUS status{};
    // A service that is not running is fine; the wait loop below then ends at once.
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        fail("cannot stop the service norvex");
    const ULONGLONG until = GetTickCount64() + kUninstallStopWaitMs;
    // Polls every 200 ms for up to 30 s; a failing query also ends the loop.
    while (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED &&
           GetTickCount64() < until)
        Sleep(200);
    if (status.dwCurrentState != SERVICE_STOPPED)
        std::cerr << "norvex: the service norvex did not stop within " << kUninstallStopWaitMs / 1000
                  << " s; it is removed once it stops" << std::endl;
    // A running service can still be deleted: the manager marks it and removes it once it stops.
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        fail("cannot remove the service norvex");
    // Its result is ignored; the data directory is left in place.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventSourceKey);
    std::cout << "removed the service norvex; its data stays in " << serviceDataDirectory() << std::endl;
}

int runAsService(const std::string& dataDir, const std::function<int()>& serve) {
    g_running.dataDir = dataDir;
    g_running.serve = &serve;
    // A writable array, because the table entry takes a non-const wchar_t pointer.
    wchar_t name[] = L"norvex";
    SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    // Blocks until serviceMain has reported STOPPED; g_running must be filled before this call.
    if (!StartServiceCtrlDispatcherW(table)) {
        // This error means the process was not started by the service manager, such as a console
        // run with --service, so it is reported as a usage error.
        if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
            throw std::invalid_argument("--service is the service manager's: start the service with net start norvex, "
                                        "or run norvex serve without --service");
        fail("the service manager did not run the service");
    }
    return g_running.exitCode;
}

} // namespace Orn::Tools::Serve
