#include "emulator/Emulator.h"
#include "core/LinkBytes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Orn::Emu {

using namespace Orn::Link;

namespace {

// Waits of the register's side, generous against the host's timeouts.
constexpr int kByteWait = 500;      // each byte inside a block
constexpr int kBlockWait = 2000;    // the block after the register's ACK to ENQ
constexpr int kEotWait = 1000;      // the host's EOT after the register accepted the block
constexpr int kAckWait = 2000;      // the host's ACK to the register's ENQ, and to its block
constexpr int kRetries = 10;

void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntilNs(int64_t at) {
    const timespec ts{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

// The rates a terminal can be set to, as the host's side of the line reports them.
struct LineSpeed {
    int rate;
    speed_t code;
};
const LineSpeed kLineSpeeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},     {2400, B2400},     {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

constexpr int kMaxCount = 1000;      // exchanges a fault set by name may hit
constexpr int kMaxDelayMs = 60000;

const FaultControl kFaults[] = {
    {"ignore-enq", [](Emulator& e, int n, int) { e.ignoreEnq(n); }, &Faults::ignoreEnq, "N", kMaxCount, false},
    {"nak-enq", [](Emulator& e, int n, int) { e.nakEnq(n); }, &Faults::nakEnq, "N", kMaxCount, false},
    {"nak-blocks", [](Emulator& e, int n, int) { e.nakBlocks(n); }, &Faults::nakBlocks, "N", kMaxCount, false},
    {"drop-answers", [](Emulator& e, int n, int c) { e.dropAnswers(n, c); }, &Faults::dropAnswers, "N", kMaxCount,
     true},
    {"lose-answers", [](Emulator& e, int n, int c) { e.loseAnswers(n, c); }, &Faults::loseAnswers, "N", kMaxCount,
     true},
    {"corrupt-answers", [](Emulator& e, int n, int) { e.corruptAnswers(n); }, &Faults::corruptAnswers, "N",
     kMaxCount, false},
    {"delay", [](Emulator& e, int ms, int) { e.setAnswerDelay(ms); }, &Faults::delayMs, "MS", kMaxDelayMs, false},
    {"line-dead", [](Emulator& e, int k, int n) { e.lineDead(k, n); }, &Faults::lineDead, "K", kMaxCount, false, "N"},
};

} // namespace

const FaultControl* faultControls(size_t* count) {
    *count = sizeof kFaults / sizeof kFaults[0];
    return kFaults;
}

const FaultControl* findFault(const std::string& name) {
    for (const auto& f : kFaults)
        if (name == f.name) return &f;
    return nullptr;
}

Emulator::Emulator(int model) : register_(new Register(model)) {}

Emulator::~Emulator() { stop(); }

bool Emulator::start(std::string* error) {
    std::lock_guard<std::mutex> line(lineMutex_);
    if (running()) return true;
    stop_ = false;
    return openLine(error);
}

bool Emulator::openLine(std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        closeLine();
        return false;
    };
    // Not inherited by programs the host starts: the line must hang up when it is closed here.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return fail("posix_openpt");
    if (grantpt(master_) != 0) return fail("grantpt");
    if (unlockpt(master_) != 0) return fail("unlockpt");
    char name[256] = {0};
    if (ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
    path_ = name;
    // Holding the slave open keeps the master readable between host sessions.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return fail("open slave");
    makeRaw(slave_);
    makeRaw(master_);
    if (pipe2(wake_, O_CLOEXEC) != 0) return fail("pipe");
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    pending_ = -1;
    rxFree_ = txFree_ = 0;
    unplugging_ = false;
    thread_ = std::thread(&Emulator::serve, this);
    return true;
}

void Emulator::closeLine() {
    if (wake_[1] >= 0) {
        char c = 0;
        ssize_t w = write(wake_[1], &c, 1);
        (void)w;
    }
    if (thread_.joinable()) thread_.join();
    for (int* fd : {&master_, &slave_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (!link_.empty()) unlink(link_.c_str());
}

void Emulator::stop() {
    std::lock_guard<std::mutex> line(lineMutex_);
    stop_ = true;
    wakeWaiters();
    closeLine();
    link_.clear();
}

bool Emulator::unplug(std::string* error) {
    std::lock_guard<std::mutex> line(lineMutex_);
    if (!running()) {
        if (error) *error = "the line is not plugged in";
        return false;
    }
    unplugging_ = true;
    closeLine();
    unplugging_ = false;
    changed();
    return true;
}

bool Emulator::plug(std::string* error) {
    std::lock_guard<std::mutex> line(lineMutex_);
    if (running()) return true;
    if (stop_) {
        if (error) *error = "the emulator is stopped";
        return false;
    }
    if (!openLine(error)) return false;
    const std::string link = link_;
    if (!link.empty() && !createLink(link, error)) return false;
    changed();
    return true;
}

bool Emulator::keepState(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!register_->save(path, error)) return false;
    stateFile_ = path;
    savedWrites_ = register_->memoryWrites();
    return true;
}

void Emulator::keepLocked() {
    if (stateFile_.empty() || register_->memoryWrites() == savedWrites_ || register_->chequeType() != 0) return;
    std::string why;
    if (register_->save(stateFile_, &why)) savedWrites_ = register_->memoryWrites();
    else std::fprintf(stderr, "norvex-emu: the register's state is not kept: %s\n", why.c_str());
}

bool Emulator::powerCut(std::string* error) {
    std::lock_guard<std::mutex> line(lineMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stateFile_.empty()) {
            if (error) *error = "no kept state to power up from (keepState, --state)";
            return false;
        }
    }
    if (running()) {
        unplugging_ = true;
        closeLine();
        unplugging_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const bool up = register_->powerUp(stateFile_, error);
    if (up) savedWrites_ = register_->memoryWrites();
    changed();
    return up;
}

bool Emulator::createLink(const std::string& path, std::string* error) {
    if (path_.empty()) {
        if (error) *error = "emulator not started";
        return false;
    }
    unlink(path.c_str());
    if (symlink(path_.c_str(), path.c_str()) != 0) {
        if (error) *error = "symlink " + path + ": " + std::strerror(errno);
        return false;
    }
    link_ = path;
    return true;
}

bool Emulator::holdSpeed(int baud) {
    heldSpeed_ = 0;
    if (baud <= 0) return true;
    for (const LineSpeed& s : kLineSpeeds)
        if (s.rate == baud) {
            heldSpeed_ = static_cast<unsigned>(s.code);
            return true;
        }
    return false;
}

bool Emulator::atHeldSpeed() const {
    const unsigned held = heldSpeed_;
    if (held == 0) return true;
    // On Linux the master reports the slave's settings: the speed the host set last.
    termios t{};
    if (tcgetattr(master_, &t) != 0) return true;
    return static_cast<unsigned>(cfgetospeed(&t)) == held;
}

int64_t Emulator::paceByte(int64_t& lineFree, int64_t from) {
    lineFree = std::max(lineFree, from) + byteNs_;
    sleepUntilNs(lineFree);
    return lineFree;
}

int Emulator::readByte(int timeoutMs) {
    if (pending_ >= 0) {
        int b = pending_;
        pending_ = -1;
        return b;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool waited = false;
    while (!ending()) {
        uint8_t b = 0;
        ssize_t n = read(master_, &b, 1);
        // A byte sent at another speed than the held one is garbage the register never sees.
        if (n == 1 && atHeldSpeed()) {
            // A byte that was already waiting followed the previous one on the line; one that
            // had to be waited for started its way just now.
            if (byteNs_ > 0) paceByte(rxFree_, waited ? monotonicNs() : 0);
            return b;
        }
        waited = true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A hung-up slave reports POLLHUP at once; waiting in small steps avoids spinning.
        int wait = static_cast<int>(left.count() < 20 ? left.count() : 20);
        if (poll(fds, 2, wait) < 0 && errno != EINTR) return -1;
        if (fds[1].revents) return -1;
    }
    return -1;
}

void Emulator::writeBytes(const Bytes& b) {
    if (byteNs_ <= 0) {
        writeRaw(b.data(), b.size());
        return;
    }
    // Each byte reaches the host once the line has carried it; a burst runs back to back.
    int64_t from = monotonicNs();
    for (uint8_t byte : b) {
        paceByte(txFree_, from);
        from = 0;
        writeRaw(&byte, 1);
    }
}

void Emulator::writeRaw(const uint8_t* data, size_t size) {
    size_t off = 0;
    int spins = 0;
    while (off < size && !ending()) {
        ssize_t n = write(master_, data + off, size - off);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (++spins > 200) return;   // nobody reads: drop rather than block forever
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 10);
    }
}

void Emulator::dropAnswers(int n, int command) { setAnswerFault(drop_, AnswerFault{n, command}); }

void Emulator::loseAnswers(int n, int command, bool unplugAfter, int exchangesFirst) {
    setAnswerFault(lose_, AnswerFault{n, command, unplugAfter, exchangesFirst < 0 ? 0 : exchangesFirst});
    if (n <= 0) unplugIn_ = -1;
}

void Emulator::setAnswerFault(AnswerFault& fault, const AnswerFault& set) {
    {
        std::lock_guard<std::mutex> lock(faultMutex_);
        fault = set.count > 0 ? set : AnswerFault{};
        if (fault.command < 0 || fault.command > 0xFF) fault.command = -1;
    }
    changed();
}

bool Emulator::hits(AnswerFault& fault, const Bytes& command, int* unplugIn) {
    std::lock_guard<std::mutex> lock(faultMutex_);
    if (fault.count <= 0) return false;
    if (fault.command >= 0 && (command.empty() || command[0] != fault.command || Register::checkOnly(command)))
        return false;
    const int unplug = fault.unplugAfter && fault.count == 1 ? fault.exchangesFirst : -1;
    if (--fault.count == 0) fault = AnswerFault{};
    if (unplugIn) *unplugIn = unplug;
    return true;
}

void Emulator::lineDead(int exchange, int requests) {
    deadFor_ = requests > 0 ? requests : 0;
    deadIn_ = exchange > 0 ? exchange - 1 : -1;
    changed();
}

bool Emulator::diesNow() {
    const int left = deadIn_;
    if (left < 0) return false;
    deadIn_ = left - 1;
    return left == 0;
}

void Emulator::towardsUnplug() {
    // Only the serving thread counts down; loseAnswers(0) may have called the countdown off.
    if (unplugIn_ > 0 && --unplugIn_ == 0) {
        unplugIn_ = -1;
        ignoreEnq(std::numeric_limits<int>::max());
    }
}

Faults Emulator::faults() const {
    std::lock_guard<std::mutex> lock(faultMutex_);
    return Faults{ignoreEnq_, nakEnq_, nakBlocks_, drop_.count, lose_.count, corruptAnswers_, delayMs_,
                  deadIn_ < 0 ? 0 : deadIn_ + 1};
}

void Emulator::tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (register_->tick()) changed();
    keepLocked();   // a report that ended by its time
}

void Emulator::serve() {
    // Sleeps of a paced line are a byte's time (87 us at 115200): keep the kernel from rounding them up.
    if (byteNs_ > 0) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (!ending()) {
        tick();   // at least every wait below: a report prints while the host says nothing
        int b = readByte(200);
        if (b != ENQ) continue;     // the idle line ignores anything but a line request
        if (ignoreEnq_ > 0) { --ignoreEnq_; traceFault("line request ignored"); continue; }
        if (nakEnq_ > 0) { --nakEnq_; traceFault("line request refused"); writeByte(NAK); continue; }
        writeByte(ACK);
        // An exchange after the last loss brings an unplugging line closer to going dead.
        const bool counted = unplugIn_ > 0;
        handleExchange();
        if (counted) towardsUnplug();
    }
}

Emulator::Block Emulator::readBlock(Bytes& data) {
    data.clear();
    uint8_t check = 0;
    size_t raw = 0;
    bool escaped = false;
    for (;;) {
        int b = readByte(kByteWait);
        if (b < 0) return Block::Lost;
        check ^= static_cast<uint8_t>(b);
        if (++raw > kMaxBlock + 1) return Block::Bad;
        if (escaped) { data.push_back(static_cast<uint8_t>(b)); escaped = false; continue; }
        if (b == DLE) { escaped = true; continue; }
        if (b == ETX) break;
        data.push_back(static_cast<uint8_t>(b));
    }
    int c = readByte(kByteWait);
    if (c < 0) return Block::Lost;
    return static_cast<uint8_t>(c) == check ? Block::Good : Block::Bad;
}

void Emulator::handleExchange() {
    Bytes data;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= kRetries) return;
        int b;
        do {
            b = readByte(kBlockWait);
            if (b == ENQ) writeByte(ACK);   // the host asked again: the line is still granted
        } while (b >= 0 && b != STX);
        if (b < 0) return;
        Block r = readBlock(data);
        if (r == Block::Good && nakBlocks_ > 0) { --nakBlocks_; traceFault("block refused"); r = Block::Bad; }
        if (r == Block::Good) break;
        writeByte(NAK);
    }
    // The line dying after this block: the register has it, the host hears nothing more.
    const bool dead = diesNow();
    if (!dead) writeByte(ACK);
    // The host closes its transmission with EOT; a new ENQ instead starts the next exchange.
    for (; !dead;) {
        int b = readByte(kEotWait);
        if (b < 0 || b == EOT) break;
        if (b == ENQ) { pending_ = b; break; }
    }
    if (data.size() < 2) return;
    uint16_t password = static_cast<uint16_t>((data[0] << 8) | data[1]);
    Bytes command(data.begin() + 2, data.end());
    if (hits(drop_, command)) {
        std::lock_guard<std::mutex> lock(mutex_);
        traceLocked(command, Bytes{}, "answer dropped");
        return;
    }
    Bytes reply;
    bool lost = false;
    int unplug = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reply = register_->execute(password, command);
        keepLocked();   // before the answer: what the host learns is done is kept
        last_ = command;
        ++commands_;
        // A command without an answer has none to lose.
        lost = !reply.empty() && hits(lose_, command, &unplug);
        const char* fault = dead ? "line dead after the block"
                            : lost ? "answer lost"
                            : corruptAnswers_ > 0 && !reply.empty() ? "answer corrupted" : nullptr;
        traceLocked(command, reply, fault);
    }
    if (dead) {
        ignoreEnq(deadFor_);
        return;
    }
    if (reply.empty()) return;   // commands without an answer (0x47)
    const int delayed = delayCommand_;
    if (delayMs_ > 0 && (delayed < 0 || (!command.empty() && command[0] == delayed && !Register::checkOnly(command)))) {
        for (int waited = 0; waited < delayMs_ && !ending(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!lost) {
        answer(reply);
        return;
    }
    // The host takes the line for an answer that never comes.
    announce();
    if (unplug == 0) ignoreEnq(std::numeric_limits<int>::max());
    else if (unplug > 0) unplugIn_ = unplug;
}

void Emulator::traceLocked(const Bytes& command, const Bytes& answer, const char* fault) {
    TraceEntry e;
    e.number = ++traced_;
    e.time = std::time(nullptr);
    e.command = command;
    e.answer = answer;
    if (fault) e.fault = fault;
    trace_.push_front(std::move(e));
    if (trace_.size() > kTraceSize) trace_.pop_back();
    changed();
}

void Emulator::changed() {
    {
        std::lock_guard<std::mutex> lock(changeMutex_);
        ++changes_;
    }
    changeCv_.notify_all();
}

std::optional<uint64_t> Emulator::waitForChange(uint64_t seen, std::chrono::milliseconds timeout,
                                                const std::atomic<bool>* quit) const {
    std::unique_lock<std::mutex> lock(changeMutex_);
    auto ended = [&] { return stop_ || (quit && *quit); };
    changeCv_.wait_for(lock, timeout, [&] { return ended() || changes_ != seen; });
    if (ended()) return std::nullopt;
    return changes_.load();
}

void Emulator::wakeWaiters() const {
    // Taking the mutex orders the caller's flag before a waiter's look, or the waiter is
    // waiting already when told.
    { std::lock_guard<std::mutex> lock(changeMutex_); }
    changeCv_.notify_all();
}

void Emulator::traceFault(const char* fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    traceLocked(Bytes{}, Bytes{}, fault);
}

std::vector<TraceEntry> Emulator::trace(size_t max) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = std::min(max, trace_.size());
    return std::vector<TraceEntry>(trace_.begin(), trace_.begin() + static_cast<std::ptrdiff_t>(n));
}

bool Emulator::announce() {
    for (int i = 0; i < kRetries && !ending(); ++i) {
        writeByte(ENQ);
        for (;;) {
            int b = readByte(kAckWait);
            if (b < 0) break;
            if (b == ACK) return true;
            if (b == ENQ) { pending_ = b; return false; }   // the host gave up and starts anew
        }
    }
    return false;
}

void Emulator::answer(const Bytes& reply) {
    Bytes block{STX};
    uint8_t check = 0;
    for (uint8_t b : reply) {
        if (b == ETX || b == DLE) { block.push_back(DLE); check ^= DLE; }
        block.push_back(b);
        check ^= b;
    }
    block.push_back(ETX);
    check ^= ETX;
    bool corrupt = corruptAnswers_ > 0;
    if (corrupt) --corruptAnswers_;
    if (!announce()) return;
    for (int i = 0; i < kRetries && !ending(); ++i) {
        Bytes out = block;
        out.push_back(corrupt && i == 0 ? static_cast<uint8_t>(check ^ 0xFF) : check);
        writeBytes(out);
        int b;
        do {
            b = readByte(kAckWait);
        } while (b >= 0 && b != ACK && b != NAK && b != ENQ);
        if (b == ACK) { writeByte(EOT); return; }
        if (b == ENQ) { pending_ = b; return; }
        // NAK or silence: send the block again.
    }
}

} // namespace Orn::Emu
