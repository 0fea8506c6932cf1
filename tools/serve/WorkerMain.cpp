// A register's worker process: norvex started again by the service's front, one a register. It
// loads the library and opens its register's line (again and again while it is away), settles
// what a worker before it left open, then answers the front's requests through its Desk, several
// at once (the Desk orders them on the register). It tells the front what it sees (Events.h),
// reads the register's state between requests, says every second that it lives, and ends when
// the front closes its socket or a stop signal comes (or dies with the front).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "norvex.h"
#include "tools/serve/Desk.h"
#include "tools/serve/Events.h"
#include "tools/serve/Files.h"
#include "tools/serve/Frame.h"
#include "tools/serve/Line.h"
#include "tools/serve/Sender.h"
#include "tools/serve/Worker.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kAliveEvery{1};
// The register's state is read when no request has run for kIdle, at most every kReadEvery, and
// between requests however busy the register is once the last reading is kReadAtLatest old; and
// soon after a request that may have changed it. A reading is 10 short commands, 336 bytes on
// the line (0.35 s of a 9600 baud line, 30 ms at 115200): paper put in shows within seconds.
constexpr std::chrono::seconds kIdle{1};
constexpr std::chrono::seconds kReadEvery{5};
constexpr std::chrono::seconds kReadAtLatest{60};
// A request that runs when the worker must stop is given this long to end (the front ends a
// worker still there a second later).
constexpr std::chrono::seconds kStopWait{8};

json readingEvent(const Reading& r) {
    json e{{"event", Events::kReading}, {"up", r.answered}};
    if (!r.answered || !r.failure.code.empty()) return e;
    e["paper"] = r.paperOut ? "out" : "loaded";
    json shift{{"open", r.shiftOpen}};
    if (r.shiftOpen && r.opened >= 0) {
        shift["openedAt"] = isoTime(r.opened);
        shift["expiresAt"] = isoTime(r.opened + Reading::kShiftSpan);
        shift["age"] = r.shiftAge();
    }
    e["shift"] = shift;
    if (!r.serialNumber.empty()) e["serialNumber"] = r.serialNumber;
    return e;
}

json answerFrame(uint64_t seq, const Answer& a) {
    return {{"seq", seq}, {"status", a.status}, {"body", a.body}, {"retryAfter", a.retryAfter}, {"allow", a.allow}};
}

// SIGTERM and SIGINT: the worker stops as the front would stop it.
int g_stopPipe[2] = {-1, -1};
void onStop(int) {
    const char c = 0;
    ssize_t n = ::write(g_stopPipe[1], &c, 1);
    (void)n;
}

class Counter {
public:
    int run();

private:
    void send(const json& message) {
        std::lock_guard<std::mutex> lock(write_);
        writeFrame(kWorkerFd, message);
    }
    // "" once the desk is made (the library loaded, the ledger open), else why not.
    std::string open(const json& config);
    void keepDocuments(const json& config, const std::string& ledgerPath);
    Answer answer(const json& request);
    void take(json request);
    void alive();
    void reader();
    bool readingDue(Clock::time_point last, bool never) const;
    // The next request from the front; nothing once it closed the socket, or a stop signal came.
    std::optional<json> next();
    void stopThreads();

    std::mutex write_;
    int lock_ = -1;
    std::unique_ptr<Orn::Host::Library> lib_;
    std::unique_ptr<Desk> desk_;
    std::unique_ptr<Sender> sender_;   // with the store
    std::mutex mutex_;   // guards the members below
    std::condition_variable changed_;
    bool stop_ = false;
    int running_ = 0;
    bool poked_ = false;
    Clock::time_point lastEnd_ = Clock::now();
    // Read by the main thread alone: a stop signal came, and the stop's time ends at stopBy_.
    bool stopping_ = false;
    Clock::time_point stopBy_;
};

std::string Counter::open(const json& config) {
    try {
        umask(077);   // the ledger, the journal and the log are the service's user's alone
        const std::string dataDir = config.value("dataDir", ""), device = config.value("device", "");
        // Read by the library once, when it is loaded: its journal and log beside the ledger.
        setenv("NORVEX_DATA_DIR", dataDir.c_str(), 1);
        lock_ = lockFile(dataDir + "/" + kRegisterLockFile,
                         "another norvex serve uses the register's data directory " + dataDir);
        lib_ = std::make_unique<Orn::Host::Library>(config.value("library", ""));
        desk_ = std::make_unique<Desk>(*lib_, device, config.value("speed", 0), dataDir + "/" + kLedgerFile,
                                       [this](const json& e) { send(e); });
        keepDocuments(config, dataDir + "/" + kLedgerFile);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// norvex serve --store: the printed documents into the ledger's outbox, and its sender.
void Counter::keepDocuments(const json& config, const std::string& ledgerPath) {
    const StoreSettings store = StoreSettings::fromJson(config.value("store", json()));
    if (!store.on()) return;
    const std::string name = config.value("name", "");
    sender_ = std::make_unique<Sender>(store, name, ledgerPath, [this](const json& e) { send(e); });
    desk_->keepDocuments({{"shop", store.shop}, {"till", store.till}, {"register", name}}, [this] { sender_->wake(); });
}

Answer Counter::answer(const json& request) {
    try {
        const std::string op = request.value("op", "");
        const uint64_t seq = request.value("seq", uint64_t{0});
        // The client's deadline, as the time it may still wait when the front passed it on.
        Desk::Clock::time_point deadline = Desk::Clock::time_point::max();
        if (request.contains("waitMs")) deadline = Desk::Clock::now() + std::chrono::milliseconds(request.value("waitMs", 0L));
        if (op == "status") return desk_->status(seq, deadline);
        if (op == "stored") return desk_->stored(request.value("id", ""));
        const std::optional<Kind> kind = kindNamed(request.value("kind", ""));
        if (op == "operation" && kind) return desk_->operation(*kind, request.value("body", ""), seq, deadline);
        throw std::runtime_error("a request the worker does not know: " + op);
    } catch (const std::exception& e) {
        Failure f;
        f.code = "internal_error";
        f.message = std::string("the service failed: ") + e.what();
        return failed(f);
    }
}

// Answers a request on a thread of its own: a request that waits for the register must not
// hold up one the desk answers at once. A cancel is no request: its client went away.
void Counter::take(json request) {
    if (request.value("op", "") == "cancel") {
        desk_->cancel(request.value("seq", uint64_t{0}));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }
    std::thread([this, request = std::move(request)] {
        const uint64_t seq = request.value("seq", uint64_t{0});
        const Answer a = answer(request);
        send(answerFrame(seq, a));
        desk_->forget(seq);
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        lastEnd_ = Clock::now();
        poked_ = poked_ || request.value("op", "") == "operation";
        changed_.notify_all();
    }).detach();
}

void Counter::alive() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        lock.unlock();
        send({{"event", Events::kAlive}});
        lock.lock();
        changed_.wait_for(lock, kAliveEvery, [this] { return stop_; });
    }
}

bool Counter::readingDue(Clock::time_point last, bool never) const {
    const Clock::time_point now = Clock::now();
    const bool idle = running_ == 0 && now - lastEnd_ >= kIdle;
    return now - last >= kReadAtLatest || (idle && (never || poked_ || now - last >= kReadEvery));
}

void Counter::reader() {
    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point last = Clock::now();
    bool never = true;
    while (!stop_) {
        if (!readingDue(last, never)) {
            changed_.wait_for(lock, kIdle);
            continue;
        }
        lock.unlock();
        // Nothing while a lost outcome is being settled or the line is away: the keeper's.
        const std::optional<Reading> r = desk_->reading();
        if (r) send(readingEvent(*r));
        lock.lock();
        if (r) poked_ = never = false;
        last = Clock::now();
    }
}

std::optional<json> Counter::next() {
    for (;;) {
        pollfd p[2] = {{kWorkerFd, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
        const int wait = stopping_ ? static_cast<int>(std::max<long long>(
                                         0, std::chrono::duration_cast<std::chrono::milliseconds>(stopBy_ - Clock::now()).count()))
                                   : -1;
        const int ready = ::poll(p, stopping_ ? 1 : 2, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;   // the stop's time is up
        if (!stopping_ && p[1].revents) {
            // Stopped by a signal: the front is told, so that it sends nothing more; what it sent
            // meanwhile is answered (nothing done) until it closes the socket.
            stopping_ = true;
            stopBy_ = Clock::now() + kStopWait;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
                changed_.notify_all();
            }
            desk_->beginStop();
            send({{"event", Events::kStopping}});
            continue;
        }
        return readFrame(kWorkerFd);
    }
}

void Counter::stopThreads() {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return running_ == 0; });
}

int Counter::run() {
    const std::optional<json> config = readFrame(kWorkerFd);
    if (!config) return 1;
    std::thread aliveThread([this] { alive(); });
    const std::string why = open(*config);
    if (!why.empty()) {
        send({{"event", Events::kFailed}, {"message", why}});
        stopThreads();
        aliveThread.join();
        return 1;
    }
    // One attempt at the line; what a worker before this one left open is settled first when it
    // opens. A register that does not answer yet is opened again by the desk.
    json ready{{"event", Events::kReady}};
    if (const std::optional<LineError> first = desk_->start(); first && setupReason(first->reason))
        ready["setupError"] = first->message;
    if (sender_) sender_->start();
    send(ready);
    std::thread readerThread([this] { reader(); });
    while (std::optional<json> request = next()) take(std::move(*request));
    // Stopped (the front closed the socket, or a signal came): what waits leaves, and what runs
    // is given its time to end; cut short, it is left to the next start's settlement.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    if (!desk_->stop(stopping_ ? std::chrono::duration_cast<std::chrono::milliseconds>(stopBy_ - Clock::now())
                               : std::chrono::milliseconds(kStopWait))) {
        std::fprintf(stderr, "norvex: a request still ran on the register when its worker had to stop; the next "
                             "start settles it\n");
        std::fflush(stderr);
        _exit(0);
    }
    stopThreads();
    aliveThread.join();
    readerThread.join();
    desk_.reset();
    sender_.reset();   // last: a database that does not answer holds nothing else up
    return 0;
}

} // namespace

int workerMain() {
    // A terminal's Ctrl-C or systemd's stop signal to the whole group stops a worker as its
    // front would: never in the middle of a receipt it can finish.
    if (pipe2(g_stopPipe, O_CLOEXEC) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    Counter counter;
    return counter.run();
}

} // namespace Orn::Tools::Serve
