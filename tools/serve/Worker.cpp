/*
 * The front's side of one register's worker process: a supervisor thread spawns the worker over a
 * socket pair, listens to its frames until it ends, reaps it and starts another after a pause that
 * grows while workers keep failing. Caller threads go through ask, which files a Call under a
 * fresh seq in calls_, writes the request under write_ and waits on changed_ until onFrame fills
 * in the worker's answer or ended answers it as lost or not taken. mutex_ guards the state, calls_
 * and doubts_; write_ guards the socket and generation_, and where both are held, mutex_ is taken
 * first. While no worker is Up, fromLedger and the local answers reply from the register's ledger,
 * and ids that ran when a worker ended stay in doubts_ until the next ready event.
 */
#include "tools/serve/Worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/serve/Desk.h"
#include "tools/serve/Events.h"
#include "tools/serve/Files.h"
#include "tools/serve/Frame.h"
#include "tools/serve/Ledger.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The id a request's body names, "" when it names none (or is no JSON).
std::string idOf(const json& request) {
    // With exceptions off, text that is not JSON parses to a discarded value, which is no object,
    // so "" comes back; a body of {"id":7} also gives "", since the id must be a string.
    const json body = json::parse(request.value("body", ""), nullptr, false);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) return "";
    return body["id"];
}

// The status comes from waitpid without WUNTRACED, so a worker that was not signalled is read as
// having exited.
std::string endedHow(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with exit code " + std::to_string(WEXITSTATUS(status));
}

// The answer of an id whose request ran when its worker ended, until a new worker settles it.
Failure inDoubt(const std::string& id) {
    Failure f;
    f.code = "outcome_unknown";
    // Null rather than false: the request may have printed before its worker ended.
    f.printed = std::nullopt;
    f.id = id;
    f.message = "the register's worker ended while this request ran; its outcome is settled once the worker is "
                "started again: repeat the same request";
    return f;
}

// Fields the frame lacks fall back to defaults, so a frame with a seq but no status is answered
// 500.
Answer answerOf(const json& frame) {
    Answer a;
    a.status = frame.value("status", 500);
    a.body = frame.value("body", json::object());
    a.retryAfter = frame.value("retryAfter", 0);
    a.allow = frame.value("allow", "");
    return a;
}

} // namespace

Worker::Worker(RegisterConfig config, std::string library) : library_(std::move(library)), watch_(std::move(config)) {}

Worker::~Worker() { stop(); }

void Worker::start() { supervisor_ = std::thread([this] { supervise(); }); }

// firstDone_ is set either by the first ready event or by supervise once the first worker's life
// is over. The first case returns setupError_ (often ""); the second returns why_, the reason that
// worker failed.
std::string Worker::firstStart() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return firstDone_; });
    return state_ == WorkerState::Up ? setupError_ : why_;
}

// stopping_ is set under mutex_ so ask refuses everything from now on. Shutting the write half
// gives the worker end-of-file on its next read, which is how it is told to stop.
void Worker::beginStop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Told at once: the worker finishes what it runs and ends.
    std::lock_guard<std::mutex> w(write_);
    if (writeFd_ >= 0) ::shutdown(writeFd_, SHUT_WR);
}

void Worker::stop() {
    beginStop();
    // Returns once supervise has left its loop; listen kills a worker that outlives kStopWait, so
    // the join is bounded.
    if (supervisor_.joinable()) supervisor_.join();
}

void Worker::log(const std::string& text) {
    std::fprintf(stderr, "norvex: register %s: %s\n", config().name.c_str(), text.c_str());
    std::fflush(stderr);
}

// A past deadline is sent as waitMs 0; with no deadline, no waitMs is sent at all.
Answer Worker::operation(Kind kind, const std::string& body, Clock::time_point deadline, const ClientGone& gone) {
    bool local = false;
    json request{{"op", "operation"}, {"kind", kindName(kind)}, {"body", body}};
    if (deadline != Clock::time_point::max())
        request["waitMs"] = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    const Answer a = ask(request, local, gone);
    // Only receipts the front answered itself are recorded in the Watch here, with their error
    // code or "". A receipt the worker handled is not recorded by this line.
    if (kind == Kind::Receipt && local) watch_.receipt(idOf(request), a.body.value("/error/code"_json_pointer, ""));
    return a;
}

Answer Worker::status(const ClientGone& gone) {
    bool local = false;
    return ask({{"op", "status"}}, local, gone);
}

Answer Worker::stored(const std::string& id) {
    bool local = false;
    // No gone callback, so a stored lookup is never cancelled.
    return ask({{"op", "stored"}, {"id", id}}, local, {});
}

// The Call lives on this stack frame and calls_ holds only a pointer to it. This is sound because
// an answer is only set together with removing the entry, by onFrame's erase or ended's clear, so
// no pointer outlives the return.
Answer Worker::ask(json request, bool& local, const ClientGone& gone) {
    std::unique_lock<std::mutex> lock(mutex_);
    local = true;
    // unavailable and queueFull run with mutex_ held, as they require; local stays true for these
    // answers.
    if (stopping_ || state_ != WorkerState::Up) return unavailable(request);
    if (calls_.size() >= kMaxWaiting) return queueFull(request);
    local = false;
    // seq starts at 1. onFrame reads a missing seq as 0, so that value never matches a call.
    const uint64_t seq = ++seq_;
    request["seq"] = seq;
    Call call{request, generation_, false, std::nullopt};
    calls_[seq] = &call;
    lock.unlock();
    {
        // A worker that ended meanwhile never gets it: the call is answered as not taken.
        std::lock_guard<std::mutex> w(write_);
        // If this worker ended meanwhile, ended has already answered the call as not taken, and
        // the loop below returns that answer. sent is true only when the whole frame was written.
        if (generation_ == call.generation && writeFd_ >= 0) call.sent = writeFrame(writeFd_, request);
    }
    lock.lock();
    bool told = false;
    while (!call.answer) {
        // Waking every kClientLook is what lets a call notice that its client left; an answer
        // wakes the wait at once through notify_all.
        changed_.wait_for(lock, kClientLook);
        // The cancel is sent at most once. After it the call keeps waiting for its seq's answer
        // frame or for ended.
        if (call.answer || told || !gone || !gone()) continue;
        // Its client went away: if it still waits for its turn, it never runs.
        told = true;
        lock.unlock();
        {
            std::lock_guard<std::mutex> w(write_);
            if (generation_ == call.generation && writeFd_ >= 0) writeFrame(writeFd_, {{"op", "cancel"}, {"seq", seq}});
        }
        lock.lock();
    }
    return *call.answer;
}

// printed starts false. Returning nothing for non-operations and requests without an id leaves the
// caller to build its own answer.
std::optional<Answer> Worker::fromLedger(const json& request, std::optional<bool>& printed) {
    printed = false;
    if (request.value("op", "") != "operation") return std::nullopt;
    Request r;
    try {
        // An unknown kind is parsed as a receipt.
        r = parseRequest(kindNamed(request.value("kind", "")).value_or(Kind::Receipt), request.value("body", ""));
    } catch (const BadRequest& b) {
        Failure f;
        f.code = b.code;
        f.field = b.field;
        f.message = b.what();
        return failed(f);   // as the worker would answer it
    }
    if (!r.idGiven) return std::nullopt;
    std::optional<Entry> e;
    try {
        Ledger ledger(config().dataDir + "/" + kLedgerFile, Ledger::Reader{});
        e = ledger.find(r.id);
    } catch (const std::exception&) {
        return std::nullopt;   // no ledger yet: nothing printed
    }
    // A final answer recorded in the ledger wins. An entry left open means the request may have
    // run, so it is answered outcome_unknown.
    printed = printedSoFar(e);
    if (std::optional<Answer> a = finalAnswer(e, ledgerRequest(r))) return a;
    if (e && leftOpen(*e)) {
        return failed(inDoubt(r.id));
    }
    return std::nullopt;
}

// The front's answer while no worker takes requests: nothing reaches the register.
Answer Worker::unavailable(const json& request) {
    std::optional<bool> printed;
    if (std::optional<Answer> a = fromLedger(request, printed)) return *a;
    Failure f;
    f.code = "register_unreachable";
    f.printed = printed;
    f.message = stopping_ ? "the service is stopping: nothing was done; repeat once it is started again"
                          : std::string("the register's worker is ") +
                                (state_ == WorkerState::Starting ? "starting" : "not running") +
                                (why_.empty() ? "" : " (" + why_ + ")") + ": nothing was done; repeat after Retry-After";
    // Only operations with an id are checked against doubts_. That id gets outcome_unknown; any
    // other id gets busy, naming the oldest doubt, unless the service is stopping. Status and
    // stored keep register_unreachable.
    const std::string id = request.value("op", "") == "operation" ? idOf(request) : "";
    if (!id.empty() && std::find(doubts_.begin(), doubts_.end(), id) != doubts_.end()) {
        f = inDoubt(id);
    } else if (!id.empty() && !doubts_.empty() && !stopping_) {
        f.code = "busy";
        f.id = doubts_.front();
        f.message = "nothing was done: the outcome of request " + f.id +
                    " is to be settled first, once the register's worker is started again; repeat after Retry-After";
    }
    return failed(f);
}

Answer Worker::notTaken(const json& request) {
    std::optional<bool> printed;
    // Called from ended with mutex_ held; the ledger may still hold a final answer for the id.
    if (std::optional<Answer> a = fromLedger(request, printed)) return *a;
    Failure f;
    f.code = "register_unreachable";
    f.printed = printed;
    f.message = "the register's worker ended before it got the request: nothing was done; it is being started "
                "again: repeat after Retry-After";
    return failed(f);
}

Answer Worker::queueFull(const json& request) {
    std::optional<bool> printed;
    if (std::optional<Answer> a = fromLedger(request, printed)) return *a;
    Failure f;
    f.code = "busy";
    f.printed = printed;
    // The request that holds the register, else the oldest that waits for it.
    f.id = watch_.running();
    for (auto it = calls_.begin(); f.id.empty() && it != calls_.end(); ++it) f.id = idOf(it->second->request);
    f.message = std::to_string(calls_.size()) + " requests wait for this register already, behind request " + f.id +
                ": nothing was done; repeat after Retry-After";
    return failed(f);
}

// The answer to a request whose worker ended before it answered: it may have run.
Answer Worker::lost(const json& request) {
    Failure f;
    f.code = "register_unreachable";
    f.message = "the register's worker ended before it answered; it is being started again";
    // Only operations can have printed. Status and stored lose nothing, so they stay
    // register_unreachable.
    if (request.value("op", "") == "operation") {
        f.code = "outcome_unknown";
        f.printed = std::nullopt;
        f.id = idOf(request);
        f.message += ": repeat the same request to learn the outcome";
    }
    return failed(f);
}

void Worker::supervise() {
    int failures = 0;
    for (;;) {
        const Clock::duration upFor = live();
        std::unique_lock<std::mutex> lock(mutex_);
        if (!firstDone_) {
            firstDone_ = true;
            changed_.notify_all();
        }
        if (stopping_) break;
        // A worker up for kSteady restarts the count at 1. Pause = 500 ms × 2^(failures−1): 1 →
        // 0.5 s, 2 → 1 s, 7 → 32 s, capped at 30 s. Capping the exponent at 10 keeps the shift
        // small however long the failures go on.
        failures = upFor >= kSteady ? 1 : failures + 1;
        const auto pause = std::min<Clock::duration>(kFirstPause * (1 << std::min(failures - 1, 10)), kLongestPause);
        state_ = WorkerState::Restarting;
        watch_.worker(state_, -1, why_);
        // The wait predicate lets beginStop cut the pause short.
        changed_.wait_for(lock, pause, [this] { return stopping_; });
        if (stopping_) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = WorkerState::Stopped;
    watch_.worker(state_, -1, "the service is stopping");
}

Clock::duration Worker::live() {
    int fd = -1;
    const pid_t pid = spawn(fd);
    // A worker that could not be spawned counts as up for zero time, so the pause keeps growing.
    if (pid < 0) return {};
    listen(fd, pid);
    std::lock_guard<std::mutex> lock(mutex_);
    // upSince_ stays empty when no ready event came, so such a worker also counts as a failure.
    return upSince_ != Clock::time_point{} ? Clock::now() - upSince_ : Clock::duration{};
}

pid_t Worker::spawn(int& fd) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = WorkerState::Starting;
        why_.clear();
        upSince_ = Clock::time_point{};
        watch_.worker(state_, -1, "");
    }
    int sv[2];
    // CLOEXEC keeps both ends out of the exec'd worker, except the descriptor dup2 places at
    // kWorkerFd, which dup2 leaves without the flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        why_ = std::string("no socket for the worker: ") + std::strerror(errno);
        return -1;
    }
    // Everything the child needs is made before fork: after it, the child only moves
    // descriptors and executes norvex again.
    char program[] = "norvex";
    std::string argument = kWorkerArgument;
    char* argv[] = {program, argument.data(), nullptr};
    // Taken before fork: if the front dies before prctl takes effect, getppid no longer matches
    // and the child leaves.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Dies with the front: nothing may be left holding the register when the front is gone.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
        // dup2 onto itself would keep CLOEXEC, so the flag is cleared by hand when the socket
        // already sits at kWorkerFd.
        if (sv[1] == kWorkerFd) fcntl(kWorkerFd, F_SETFD, 0);
        else if (dup2(sv[1], kWorkerFd) < 0) _exit(1);
        dup2(STDERR_FILENO, STDOUT_FILENO);   // the front's output is its own
        // Every inherited descriptor above the worker's socket is closed before exec.
        close_range(kWorkerFd + 1, ~0U, 0);
        // The same binary is run again with argv "norvex --serve-worker"; 127 means exec failed.
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    ::close(sv[1]);
    if (pid < 0) {
        ::close(sv[0]);
        std::lock_guard<std::mutex> lock(mutex_);
        why_ = std::string("the worker cannot be started: ") + std::strerror(errno);
        return -1;
    }
    fd = sv[0];
    const RegisterConfig& c = config();
    json setup{{"name", c.name}, {"device", c.device}, {"speed", c.speed}, {"dataDir", c.dataDir}, {"library", library_}};
    if (c.store.on()) setup["store"] = c.store.toJson();
    // The setup frame is the first message, which the worker reads as its configuration.
    writeFrame(fd, setup);
    std::lock_guard<std::mutex> lock(mutex_);
    std::lock_guard<std::mutex> w(write_);
    // writeFd_ and generation_ change together under write_, so ask sends only to this worker.
    // state_ stays Starting until the ready event.
    writeFd_ = fd;
    ++generation_;
    watch_.worker(state_, pid, "");
    return pid;
}

// Reads the worker's messages until it ends. A worker silent for kSilent is ended; once the
// service stops, the worker is told (its socket shut for writing) and given kStopWait.
void Worker::listen(int fd, pid_t pid) {
    Clock::time_point lastWord = Clock::now(), told{};
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A one-second timeout means the stop and silence checks run at least once a second, even
        // when nothing arrives.
        const int ready = ::poll(&p, 1, 1000);
        if (ready > 0) {
            const std::optional<json> frame = readFrame(fd);
            // End-of-file or a bad frame ends the loop. Any frame, alive events included, counts
            // as a word.
            if (!frame) break;
            lastWord = Clock::now();
            onFrame(*frame, pid);
        }
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping = stopping_;
        }
        if (stopping && told == Clock::time_point{}) {
            ::shutdown(fd, SHUT_WR);
            told = Clock::now();
        }
        // Repeats each second after kStopWait until the socket reports the worker gone.
        if (told != Clock::time_point{} && Clock::now() - told > kStopWait) ::kill(pid, SIGKILL);
        if (Clock::now() - lastWord > kSilent) {
            log("its worker (pid " + std::to_string(pid) + ") has said nothing for " + std::to_string(kSilent.count()) +
                " s: ended, and started again");
            ::kill(pid, SIGKILL);
            // Reset so the kill and the log are not repeated every second while the dead worker's
            // socket drains.
            lastWord = Clock::now();
        }
    }
    ended(fd, pid);
}

void Worker::onFrame(const json& frame, pid_t pid) {
    if (frame.contains("seq")) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = calls_.find(frame.value("seq", uint64_t{0}));
        // A seq with no call was already answered, e.g. by ended, and is dropped.
        if (it == calls_.end()) return;
        it->second->answer = answerOf(frame);
        calls_.erase(it);
        changed_.notify_all();
        return;
    }
    const std::string event = frame.value("event", "");
    if (event == Events::kReady) {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = WorkerState::Up;
        // Only the first worker's ready frame can set setupError_, which firstStart reports.
        if (!firstDone_) setupError_ = frame.value("setupError", "");
        why_.clear();
        doubts_.clear();   // the new worker settled them, or holds them at its own gate
        upSince_ = Clock::now();
        firstDone_ = true;
        watch_.worker(state_, pid, "");
        changed_.notify_all();
    } else if (event == Events::kStopping) {
        // It takes nothing more: what comes meanwhile is answered here, not held in doubt.
        std::lock_guard<std::mutex> lock(mutex_);
        // Leaving Up makes ask answer new requests locally, and the write shutdown gives the
        // worker its end-of-file.
        if (state_ == WorkerState::Up) state_ = WorkerState::Restarting;
        why_ = "its worker is stopping";
        watch_.worker(state_, pid, why_);
        std::lock_guard<std::mutex> w(write_);
        if (writeFd_ >= 0) ::shutdown(writeFd_, SHUT_WR);
    } else if (event == Events::kFailed) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept by ended, because state_ is not Up when it runs.
        why_ = frame.value("message", "the worker failed");
    } else if (event != Events::kAlive) {
        watch_.event(frame);
    }
}

void Worker::ended(int fd, pid_t pid) {
    {
        std::lock_guard<std::mutex> w(write_);
        // Cleared before the close, under write_, so ask never writes to a closed or reused
        // descriptor.
        writeFd_ = -1;
        ::close(fd);
    }
    ::kill(pid, SIGKILL);   // a worker that closed its socket but lives on is no use
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const bool wasUp = state_ == WorkerState::Up;
    // A reason set by a failed or stopping event is kept; a worker that was Up gets its exit
    // status instead.
    if (why_.empty() || wasUp) why_ = "its worker " + endedHow(status);
    std::vector<std::string> lostReceipts;
    for (auto& [seq, call] : calls_) {
        // Only fully sent requests may have run; their ids enter doubts_, which unavailable uses
        // until the next ready event.
        if (!call->sent) continue;
        call->answer = lost(call->request);
        const std::string id = idOf(call->request);
        if (!id.empty()) doubts_.push_back(id);
        if (call->request.value("kind", "") == kindName(Kind::Receipt)) lostReceipts.push_back(id);
    }
    state_ = WorkerState::Restarting;
    // What the worker never got is not in doubt: it was not done.
    for (auto& [seq, call] : calls_)
        if (!call->sent) call->answer = notTaken(call->request);
    // Every call was answered above, so clearing drops pointers whose owners are about to return.
    calls_.clear();
    const bool quiet = stopping_ || (!firstDone_ && config().root);
    const std::string why = why_;
    changed_.notify_all();
    lock.unlock();
    // Called after unlocking mutex_.
    for (const std::string& id : lostReceipts) watch_.receipt(id, "outcome_unknown");
    if (!quiet) log(why + "; it is started again");
}

} // namespace Orn::Tools::Serve
