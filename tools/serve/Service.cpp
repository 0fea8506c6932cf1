/*
 * Starts the service over a data directory. run checks the directory, sets umask 077, takes the
 * service lock and reads or makes the token. It then binds the front's port, and the metrics port
 * if asked, before any register is touched. Next it builds a Fleet from registerConfigs, one per
 * register, makes each data directory and starts every worker. It prints the page's address and
 * the token file's path, and serves until a stop is requested. checkStore, parseAddress and
 * parseRegister check options separately. The front and fleet are stopped in the order
 * serveUntilStopped sets, and the lock is closed last.
 */
#include "tools/serve/Service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

#include "core/Platform.h"
#include "host/NorvexHost.h"
#include "tools/Tool.h"
#include "tools/detect/Probe.h"
#include "tools/serve/Files.h"
#include "tools/serve/Fleet.h"
#include "tools/serve/Front.h"
#include "tools/serve/Stop.h"
#include "transport/DeviceAccess.h"

namespace Orn::Tools::Serve {

namespace {

constexpr size_t kTokenBytes = 32;

// Reads 32 random bytes from /dev/urandom and writes each as two lower-case hex digits, 64
// characters in all. A short read throws instead of giving a weaker token.
std::string newToken() {
    unsigned char raw[kTokenBytes];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(raw), sizeof raw)) throw std::runtime_error("no random bytes for a token");
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (unsigned char c : raw) {
        // High nibble first: the byte 0xa5 becomes "a5".
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

// The token every request carries: made at the first start, readable by this user only. A
// token file others may read (or another user's) is refused: the token may be known already.
std::string token(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so a symbolic link in the token's place fails S_ISREG and is
    // refused.
    if (lstat(path.c_str(), &st) == 0) {
        // Any group or other permission bit refuses the file: mode 0640 is refused and 0600 is
        // taken.
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
            throw std::runtime_error("the token file " + path + " (mode " + octal(st.st_mode) +
                                     ") is not this user's alone: others may know the token. Remove it, and the "
                                     "service makes a new one (mode 0600) at its next start");
        std::ifstream in(path);
        std::string t;
        // A file whose first word is not 64 characters is written over with a new token below.
        if (in >> t && t.size() == 2 * kTokenBytes) return t;
    }
    const std::string t = newToken();
    // O_NOFOLLOW refuses a link put at the path between the lstat and here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const std::string line = t + "\n";
    // fchmod sets 0600 even on a file that existed already, because O_CREAT's mode applies only to
    // a new one.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write " + path);
    return t;
}

// Answers until a stop is asked for. The workers are told first: a request waiting for its
// register is answered at once (nothing was done), one running ends or is left to settlement, so
// that the front's last answers never wait longer than a worker's stop.
void serveUntilStopped(Front& front, Fleet& fleet) {
    std::thread watcher([&front, &fleet] {
        while (!stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fleet.beginStop();
        front.stop();
    });
    front.serve(fleet);
    // If serve returns for another reason, this sets the flag so that the watcher still ends and
    // can be joined.
    requestStop();
    watcher.join();
}

std::string nameRule() {
    return "the name 1 to " + std::to_string(kMaxNameLength) +
           " lower-case letters, digits, - and _ (it goes into the register's paths)";
}

bool validName(const std::string& name) {
    // A leading - or _ is refused, and so is any upper-case letter: "till-1" passes, while "-x"
    // and "Till" do not.
    if (name.empty() || name.size() > kMaxNameLength || name[0] == '-' || name[0] == '_') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

} // namespace

std::vector<RegisterConfig> registerConfigs(const Options& options, const std::string& device) {
    std::vector<RegisterConfig> all;
    if (!options.name.empty()) {
        // --name is accepted only together with --device or --emulator.
        if (device.empty()) throw std::invalid_argument("--name names the register of --device or --emulator");
        if (!validName(options.name)) throw std::invalid_argument("--name " + options.name + ": " + nameRule());
    }
    if (!device.empty())
        all.push_back({options.name.empty() ? kRootName : options.name, device, 0, options.dataDir, true, options.store});
    for (const std::string& text : options.registers) {
        RegisterConfig c = parseRegister(text, options.dataDir, Detect::speedsToTry());
        for (const RegisterConfig& other : all) {
            // Each --register is checked against every register before it, the root one included,
            // for a clashing name or device.
            if (other.name == c.name)
                throw std::invalid_argument("--register " + text + ": the name " + c.name + " is taken" +
                                            (other.root ? " by the register of --device" : ""));
            // Two workers on one device would each find it held by the other.
            if (DeviceAccess::sameDevice(Platform::fromUtf8(other.device), Platform::fromUtf8(c.device)))
                throw std::invalid_argument(
                    "--register " + text + ": " + c.device + " is the device of " +
                    (other.root ? "--device " + other.device : "the register " + other.name + " (" + other.device + ")") +
                    " already: one device serves one register");
        }
        all.push_back(c);
    }
    if (all.empty()) throw std::invalid_argument("serve needs --device PATH, --emulator or --register NAME=DEVICE[@SPEED]");
    // Every register, including those from --register, gets the same store settings.
    for (RegisterConfig& c : all) c.store = options.store;
    return all;
}

void checkStore(StoreSettings& store) {
    if (!store.on()) {
        // Without --store, any of the store's other options is refused instead of being ignored.
        if (!store.shop.empty() || !store.till.empty() || !store.target.passwordFile.empty())
            throw std::invalid_argument("--shop, --till and --store-password-file go with --store URL");
        return;
    }
    Store::checkTarget(store.target);
    if (store.shop.empty()) throw std::invalid_argument("--store needs --shop NAME: the chain's views group by shop");
    // The till defaults to the computer's host name, and the name is refused only when that is
    // empty too.
    if (store.till.empty()) store.till = Platform::hostName();
    if (store.till.empty()) throw std::invalid_argument("--store needs --till NAME: this computer has no name to take");
    store.target.application = "norvex serve " + store.shop + "/" + store.till;
}

namespace {

// The registers to serve, each register's data directory made where missing.
std::vector<RegisterConfig> registers(const Options& options, const std::string& device) {
    std::vector<RegisterConfig> all = registerConfigs(options, device);
    for (const RegisterConfig& c : all)
        if (::mkdir(c.dataDir.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make " + c.dataDir + ": " + std::strerror(errno));
    return all;
}

// Starts every register's worker; false when that of the root routes cannot serve it: its
// worker failed, or its device is one the setup must mend (the user may not open it, or it is
// no serial device). A register that is off or unplugged is opened again by its worker, the
// service serving meanwhile.
bool startAll(Fleet& fleet) {
    fleet.start();
    bool rootUp = true;
    // Every worker's failure is reported before the result is given. Only the root register's
    // failure makes it false.
    for (const auto& w : fleet.workers()) {
        const std::string why = w->firstStart();
        if (why.empty()) continue;
        if (w->config().root) {
            complain(why);
            rootUp = false;
        } else {
            complain("register " + w->config().name + ": " + why);
        }
    }
    return rootUp;
}

} // namespace

std::pair<std::string, int> parseAddress(const std::string& text) {
    // The last colon splits host from port, so "[::1]:9877" gives ::1 and 9877 once the brackets
    // are stripped. Text without a colon leaves the port empty and is refused.
    const size_t colon = text.rfind(':');
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
    const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (host.empty() || !digits || std::stol(port) > 65535)
        throw std::invalid_argument("--metrics-address " + text +
                                    ": give HOST:PORT, the address to listen on and its port (0.0.0.0:9877)");
    return {host, std::stoi(port)};
}

RegisterConfig parseRegister(const std::string& text, const std::string& dataDir, const std::vector<int>& speeds) {
    const size_t eq = text.find('=');
    RegisterConfig c;
    c.name = text.substr(0, eq);
    // Text without '=' takes the whole text as the name and is refused here.
    if (eq == std::string::npos || !validName(c.name))
        throw std::invalid_argument("--register " + text + ": give NAME=DEVICE[@SPEED], " + nameRule());
    c.device = text.substr(eq + 1);
    // The last @ splits off the speed. With "a=/dev/ttyS0@115200", the device is /dev/ttyS0 and
    // the speed 115200, as long as that speed is in the list.
    const size_t at = c.device.rfind('@');
    if (at != std::string::npos) {
        const std::string speed = c.device.substr(at + 1);
        c.device.erase(at);
        std::string list;
        for (int s : speeds) {
            list += (list.empty() ? "" : ", ") + std::to_string(s);
            if (speed == std::to_string(s)) c.speed = s;
        }
        // A speed that matches none in the list leaves c.speed at 0 and is refused, with the list
        // of allowed speeds.
        if (c.speed == 0)
            throw std::invalid_argument("--register " + text + ": the speed " + speed +
                                        " is none of the register's: " + list);
    }
    if (c.device.empty()) throw std::invalid_argument("--register " + text + ": no device");
    // Each register's data lives in a directory named after the register, inside the service's
    // data directory.
    c.dataDir = dataDir + "/" + c.name;
    return c;
}

int run(const Options& options) {
    const std::string& dataDir = options.dataDir;
    struct stat st {};
    if (stat(dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("the data directory " + dataDir + " does not exist");
    umask(077);   // the ledgers, the journals and the logs are the service's user's alone
    std::vector<std::string> origins;
    for (const std::string& o : options.origins) origins.push_back(normalizeOrigin(o));
    const int lock =
        lockFile(dataDir + "/" + kServiceLockFile, "another norvex serve uses the data directory " + dataDir);
    const std::string secret = token(dataDir + "/" + kTokenFile);
    Front front(secret, origins);
    // The port first: a second service must not touch a register at all.
    const std::string unbound = front.bind(options.port);
    if (!unbound.empty()) {
        complain(std::string("cannot listen on ") + kAddress + ":" + std::to_string(options.port) + ": " + unbound);
        return 1;
    }
    if (!options.metricsAddress.empty()) {
        const auto [host, port] = parseAddress(options.metricsAddress);
        const std::string why = front.bindMetrics(host, port);
        if (!why.empty()) {
            complain("cannot listen on " + options.metricsAddress + " for the metrics: " + why);
            return 1;
        }
    }
    std::optional<Orn::Host::Emulator> emu;
    if (options.emulator) emu.emplace(options.emulatorProgram);
    // With --emulator, the emulator's path takes the place of --device.
    Fleet fleet(registers(options, emu ? emu->path() : options.device), options.library);
    if (!startAll(fleet)) return 1;
    watchStopRequests();
    std::printf("http://%s:%d/\n%s/%s\n", kAddress, front.port(), dataDir.c_str(), kTokenFile);
    if (front.metricsPort() > 0)
        std::printf("http://%s:%d/metrics\n", parseAddress(options.metricsAddress).first.c_str(), front.metricsPort());
    if (isatty(STDOUT_FILENO))
        std::printf("The registers' page: http://%s:%d/#token=%s\n", kAddress, front.port(), secret.c_str());
    std::fflush(stdout);
    serveUntilStopped(front, fleet);
    // The fleet is stopped only after serving ends, and the lock is released after that.
    fleet.stop();
    ::close(lock);
    return 0;
}

} // namespace Orn::Tools::Serve
