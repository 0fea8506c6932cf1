// A register's worker process: norvex started again by the service's front, one a register. It
// opens the library on its register, settles what a worker before it left open, then answers the
// front's requests through its Desk, several at once (the Desk orders them on the register). It
// tells the front what it sees (Events.h), reads the register's state between requests, says
// every second that it lives, and ends when the front closes its socket (or dies with the front).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "tools/serve/Sender.h"
#include "tools/serve/Worker.h"

namespace norvex_tool::serve {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kAliveEvery{1};
// The register's state is read when no request has run for kIdle, at most every kReadEvery, and
// between requests however busy the register is once the last reading is kReadAtLatest old; and
// soon after a request that may have changed it.
constexpr std::chrono::seconds kIdle{1};
constexpr std::chrono::seconds kReadEvery{15};
constexpr std::chrono::seconds kReadAtLatest{60};

std::string text(const norvex_host::Library& lib, const char* fn, int32_t code) {
    std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
    if (code >= 0) lib.call<char*, char*, uint16_t>(fn, buffer.data(), static_cast<uint16_t>(code));
    else lib.call<char*, char*>(fn, buffer.data());
    return norvex_host::fromCp1251(buffer.data());
}

json readingEvent(const Reading& r) {
    json e{{"event", events::kReading}, {"up", r.answered}};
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

class Counter {
public:
    int run();

private:
    void send(const json& message) {
        std::lock_guard<std::mutex> lock(write_);
        writeFrame(kWorkerFd, message);
    }
    // "" once the register is opened and its desk made, else why not.
    std::string open(const json& config);
    void keepDocuments(const json& config, const std::string& ledgerPath);
    Answer answer(const json& request);
    void take(json request);
    void alive();
    void reader();
    bool readingDue(Clock::time_point last, bool never) const;
    void stopThreads();

    std::mutex write_;
    int lock_ = -1;
    std::unique_ptr<norvex_host::Library> lib_;
    std::unique_ptr<Desk> desk_;
    std::unique_ptr<Sender> sender_;   // with the store
    std::mutex mutex_;   // guards the members below
    std::condition_variable changed_;
    bool stop_ = false;
    int running_ = 0;
    bool poked_ = false;
    Clock::time_point lastEnd_ = Clock::now();
};

std::string Counter::open(const json& config) {
    try {
        umask(077);   // the ledger, the journal and the log are the service's user's alone
        const std::string dataDir = config.value("dataDir", ""), device = config.value("device", "");
        // Read by the library once, when it is loaded: its journal and log beside the ledger.
        setenv("NORVEX_DATA_DIR", dataDir.c_str(), 1);
        lock_ = lockFile(dataDir + "/" + kRegisterLockFile,
                         "another norvex serve uses the register's data directory " + dataDir);
        lib_ = std::make_unique<norvex_host::Library>(config.value("library", ""));
        const int speed = config.value("speed", 0);
        if (const int32_t code = norvex_host::openOnDevice(*lib_, device, speed > 0 ? std::to_string(speed) : "")) {
            // A device that does not open: the library's text says which and why (DeviceAccess).
            if (code == NORVEX_ERR_PORT_NOT_FOUND || code == NORVEX_ERR_PORT_BUSY)
                return "the register's device does not open: " + text(*lib_, "GetErrorMessage", -1);
            return "the register on " + device + " does not open: " + std::to_string(code) + " \"" +
                   text(*lib_, "GetErrorMessageNo", code) + "\" (" + text(*lib_, "GetErrorMessage", -1) + ")";
        }
        desk_ = std::make_unique<Desk>(*lib_, dataDir + "/" + kLedgerFile, [this](const json& e) { send(e); });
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
        if (op == "status") return desk_->status();
        if (op == "stored") return desk_->stored(request.value("id", ""));
        const std::optional<Kind> kind = kindNamed(request.value("kind", ""));
        if (op == "operation" && kind) return desk_->operation(*kind, request.value("body", ""));
        throw std::runtime_error("a request the worker does not know: " + op);
    } catch (const std::exception& e) {
        Failure f;
        f.code = "internal_error";
        f.message = std::string("the service failed: ") + e.what();
        return failed(f);
    }
}

// Answers a request on a thread of its own: a request that waits for the register must not
// hold up one the desk answers at once.
void Counter::take(json request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }
    std::thread([this, request = std::move(request)] {
        const Answer a = answer(request);
        send(answerFrame(request.value("seq", uint64_t{0}), a));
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
        send({{"event", events::kAlive}});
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
        poked_ = never = false;
        lock.unlock();
        // Nothing while a lost outcome is being settled: the register is the settler's.
        const std::optional<Reading> r = desk_->reading();
        if (r) send(readingEvent(*r));
        lock.lock();
        last = Clock::now();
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
        send({{"event", events::kFailed}, {"message", why}});
        stopThreads();
        aliveThread.join();
        return 1;
    }
    desk_->start();   // what a worker before this one left open, settled before anything else
    if (sender_) sender_->start();
    send({{"event", events::kReady}});
    std::thread readerThread([this] { reader(); });
    while (std::optional<json> request = readFrame(kWorkerFd)) take(std::move(*request));
    stopThreads();
    aliveThread.join();
    readerThread.join();
    desk_.reset();
    lib_->call<int32_t>("CloseDLL");
    sender_.reset();   // last: a database that does not answer holds nothing else up
    return 0;
}

} // namespace

int workerMain() {
    // The front ends its workers: a terminal's Ctrl-C or systemd's stop signal to the whole group
    // must not end one in the middle of a receipt.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    Counter counter;
    return counter.run();
}

} // namespace norvex_tool::serve
