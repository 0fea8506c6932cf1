#include "tools/serve/Service.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/NorvexHost.h"
#include "norvex.h"
#include "tools/Tool.h"
#include "tools/serve/Desk.h"
#include "tools/serve/Front.h"

namespace norvex_tool::serve {

namespace {

constexpr const char* kTokenFile = "norvex_serve.token";
constexpr const char* kLedgerFile = "norvex_serve.db";
constexpr const char* kLockFile = "norvex_serve.lock";
constexpr size_t kTokenBytes = 32;

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string newToken() {
    unsigned char raw[kTokenBytes];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(raw), sizeof raw)) throw std::runtime_error("no random bytes for a token");
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (unsigned char c : raw) {
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

// The token every request carries: made at the first start, readable by this user only. A
// token file others may read (or another user's) is refused: the token may be known already.
std::string token(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
            throw std::runtime_error("the token file " + path + " (mode " + octal(st.st_mode) +
                                     ") is not this user's alone: others may know the token. Remove it, and the "
                                     "service makes a new one (mode 0600) at its next start");
        std::ifstream in(path);
        std::string t;
        if (in >> t && t.size() == 2 * kTokenBytes) return t;
    }
    const std::string t = newToken();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const std::string line = t + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write " + path);
    return t;
}

// One service a data directory: two would share a ledger and a register. The lock goes with the
// process.
int lockDataDir(const std::string& dataDir) {
    const std::string path = dataDir + "/" + kLockFile;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw std::runtime_error("another norvex serve uses the data directory " + dataDir);
    }
    return fd;
}

// A device this user may not open is said so, with what lets the service open it.
void checkDevice(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    const int err = errno;
    struct stat st {};
    if (err == EACCES && stat(device.c_str(), &st) == 0) {
        const group* g = getgrgid(st.st_gid);
        const std::string name = g ? g->gr_name : std::to_string(st.st_gid);
        throw std::runtime_error("this user may not open the register's device " + device + " (mode " +
                                 octal(st.st_mode) + ", group " + name + "): add the user to the group " + name +
                                 " (usermod -aG " + name + " USER) and start the service again");
    }
    throw std::runtime_error("the register's device " + device + " cannot be opened: " + std::strerror(err));
}

std::string text(const norvex_host::Library& lib, const char* fn, int32_t code) {
    std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
    if (code >= 0) lib.call<char*, char*, uint16_t>(fn, buffer.data(), static_cast<uint16_t>(code));
    else lib.call<char*, char*>(fn, buffer.data());
    return norvex_host::fromCp1251(buffer.data());
}

void onSignals() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Answers until a signal asks it to stop.
void serveUntilStopped(Front& front, Desk& desk) {
    std::thread watcher([&front] {
        while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        front.stop();
    });
    front.serve(desk);
    g_stop = true;
    watcher.join();
}

} // namespace

int run(const Options& options) {
    const std::string& dataDir = options.dataDir;
    struct stat st {};
    if (stat(dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("the data directory " + dataDir + " does not exist");
    umask(077);   // the ledger, the journal and the log are the service's user's alone
    // The library keeps its journal and log beside the service's ledger.
    setenv("NORVEX_DATA_DIR", dataDir.c_str(), 1);
    std::vector<std::string> origins;
    for (const std::string& o : options.origins) origins.push_back(normalizeOrigin(o));
    const int lock = lockDataDir(dataDir);
    Front front(token(dataDir + "/" + kTokenFile), origins);
    // The port first: a second service must not touch the register at all.
    const std::string unbound = front.bind(options.port);
    if (!unbound.empty()) {
        complain("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + unbound);
        return 1;
    }
    std::optional<norvex_host::Emulator> emu;
    std::string device = options.device;
    if (options.emulator) {
        emu.emplace(options.emulatorProgram);
        device = emu->path();
    }
    if (device.empty()) throw std::runtime_error("serve needs --device PATH or --emulator");
    checkDevice(device);
    norvex_host::Library lib(options.library);
    if (const int32_t code = norvex_host::openOnDevice(lib, device)) {
        complain("the register on " + device + " does not open: " + std::to_string(code) + " \"" +
                 text(lib, "GetErrorMessageNo", code) + "\" (" + text(lib, "GetErrorMessage", -1) + ")");
        return 1;
    }
    {
        Desk desk(lib, dataDir + "/" + kLedgerFile);
        desk.start();
        onSignals();
        std::printf("http://127.0.0.1:%d/\n%s/%s\n", front.port(), dataDir.c_str(), kTokenFile);
        std::fflush(stdout);
        serveUntilStopped(front, desk);
    }
    lib.call<int32_t>("CloseDLL");
    ::close(lock);
    return 0;
}

} // namespace norvex_tool::serve
