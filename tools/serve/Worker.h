#pragma once
// A register's worker process, as the service's front runs it: norvex started again as a worker
// for that register alone (the library holds one connection a process, and a register's fault
// or hang must never stop another), spoken to over a socket pair in the messages of Frame.h.
//
// The front's side starts the worker, passes it the requests of the register's routes (several
// at once: the worker's Desk orders them on the register) and their answers back, keeps what the
// worker tells of the register in its Watch, and starts a worker that ends again, after a pause
// that grows while it keeps failing. The worker dies with the front.
//
// While no worker is up, nothing reaches the register and the front answers at once, as the
// worker's gate would, reading the register's ledger itself: an id that printed answers what it
// printed; a request that was running when its worker ended may have printed, so its id answers
// outcome_unknown (printed: null) and every other request busy, naming it, until a new worker
// has settled it; with no such request, register_unreachable (nothing was done). A request the
// front never handed to the worker is not in doubt. A retry under the same id is always safe: the
// new worker settles what its ledger left open before it takes a request.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/serve/Answer.h"
#include "tools/serve/Request.h"
#include "tools/serve/Watch.h"

namespace Orn::Tools::Serve {

// norvex's first argument that makes it a register's worker, its messages on kWorkerFd.
constexpr const char* kWorkerArgument = "--serve-worker";
constexpr int kWorkerFd = 3;
// The worker process's main (WorkerMain.cpp); its exit code.
int workerMain();

class Worker {
public:
    Worker(RegisterConfig config, std::string library);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start();
    // Waits until the first worker is up or has failed: "" when up and its register's line did
    // not fail for a reason of the setup (Line.h), else why.
    std::string firstStart();
    // Tells the worker to finish what it runs and end; refuses every request from then on.
    void beginStop();
    // beginStop(), then waits for the worker's end, ending it after kStopWait.
    void stop();

    // Whether the request's client is gone: a request still waiting for its turn is then not run.
    using ClientGone = std::function<bool()>;
    using Clock = std::chrono::steady_clock;
    // deadline: a request not started on the register by then is not run.
    Answer operation(Kind kind, const std::string& body, Clock::time_point deadline = Clock::time_point::max(),
                     const ClientGone& gone = {});
    Answer status(const ClientGone& gone = {});
    Answer stored(const std::string& id);

    Watch& watch() { return watch_; }
    const RegisterConfig& config() const { return watch_.config(); }

    // Requests a register may have waiting in its worker; more are refused with busy at once.
    static constexpr size_t kMaxWaiting = 6;
    // A worker says it lives every second; one silent this long is stopped or frozen, and ended.
    static constexpr std::chrono::seconds kSilent{30};
    // A worker told to stop gives a running request 8 s; one still there after this is ended,
    // so that the service ends within 10 s.
    static constexpr std::chrono::seconds kStopWait{9};
    // How often a request waiting for its worker's answer looks whether its client is gone.
    static constexpr std::chrono::milliseconds kClientLook{250};
    // Pauses before starting a worker again: the first, doubled while it keeps failing, at most
    // the last; back to the first once a worker stayed up for kSteady.
    static constexpr std::chrono::milliseconds kFirstPause{500};
    static constexpr std::chrono::seconds kLongestPause{30};
    static constexpr std::chrono::seconds kSteady{10};

private:
    struct Call {
        nlohmann::json request;
        uint64_t generation = 0;    // the worker it was given to
        bool sent = false;          // written whole to that worker
        std::optional<Answer> answer;
    };

    // The answer to a request; local: answered by the front itself, the worker never had it.
    Answer ask(nlohmann::json request, bool& local, const ClientGone& gone);
    // The front's own answer to a request no worker takes: stopping, or none up. The caller
    // holds mutex_.
    Answer unavailable(const nlohmann::json& request);
    // The answer to a request the worker never got whole before it ended. The caller holds mutex_.
    Answer notTaken(const nlohmann::json& request);
    // The front's answer when too many requests wait already. The caller holds mutex_.
    Answer queueFull(const nlohmann::json& request);
    // What the register's ledger answers for an operation's id without the worker: the id's
    // final or unsettled outcome; printed: what it printed so far, for a refusal.
    std::optional<Answer> fromLedger(const nlohmann::json& request, std::optional<bool>& printed);
    Answer lost(const nlohmann::json& request);
    void supervise();
    // One worker's life: started, listened to until it ends, reaped. How long it was up.
    std::chrono::steady_clock::duration live();
    pid_t spawn(int& fd);
    void listen(int fd, pid_t pid);
    void onFrame(const nlohmann::json& frame, pid_t pid);
    void ended(int fd, pid_t pid);
    void log(const std::string& text);

    const std::string library_;
    Watch watch_;
    std::mutex mutex_;              // guards everything below but writes
    std::condition_variable changed_;
    WorkerState state_ = WorkerState::Starting;
    std::string why_;               // why no worker is up
    std::string setupError_;        // why the first worker's line did not open, a reason of the setup
    bool firstDone_ = false;
    bool stopping_ = false;
    uint64_t seq_ = 0;
    std::map<uint64_t, Call*> calls_;
    std::vector<std::string> doubts_;   // ids running when a worker ended, until the next is up
    std::chrono::steady_clock::time_point upSince_;   // when the live worker became ready; none before
    std::mutex write_;              // one message at a time on the socket; guards the two below
    int writeFd_ = -1;              // the live worker's socket, -1 while none
    uint64_t generation_ = 0;       // which worker it is: a request is never sent to a later one
    std::thread supervisor_;
};

} // namespace Orn::Tools::Serve
