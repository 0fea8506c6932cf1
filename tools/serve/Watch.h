#pragma once
// What the service's front knows of one register without asking it: its worker's state, the
// register's last reading and what requests showed since, the receipts and settled outcomes
// counted, how long requests took, and the last receipts. GET /registers, GET /metrics and the
// status page read it, so that none of them ever waits on a register.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/serve/Metrics.h"
#include "tools/serve/StoreSettings.h"

namespace Orn::Tools::Serve {

struct RegisterConfig {
    std::string name;      // in its paths (/registers/NAME/...) and the metrics' register label
    std::string device;    // its serial device
    int speed = 0;         // the line's speed; 0: the library's default
    std::string dataDir;   // its ledger, the library's journal and log
    bool root = false;     // served at the root routes too (norvex serve --device)
    StoreSettings store;   // norvex serve --store: where its documents go
};

enum class WorkerState { Starting, Up, Restarting, Stopped };

// A register as the front knows it at one moment.
struct View {
    RegisterConfig config;
    WorkerState worker = WorkerState::Starting;
    pid_t pid = -1;
    uint64_t restarts = 0;
    std::string message;             // why the worker is not up
    bool up = false;                 // the register answered its last request or reading
    std::string paper;               // "out", "loaded"; "" while not known
    nlohmann::json reading;          // the last reading event; null before the first
    std::time_t readAt = 0;          // when it came
    std::string settling;            // the request whose outcome holds the register
    std::string running;             // the request that holds the register now
    nlohmann::json line;             // the worker's last line event; null before the first
    std::time_t since = 0;           // when the register's state (describe's "state") last changed
    std::string state;               // that state, as last described
    std::time_t lastAnswer = 0;      // when the register last answered; 0 before it did
    uint64_t reconnects = 0;         // times its line was opened again after it was lost
    // When the open shift began by this computer's clock: the register's clock tells its age in
    // whole minutes, carried on from here, so that the age never goes back within the shift.
    std::time_t shiftStart = 0;
    std::string shiftOpenedAt;       // the register's openedAt of that shift
    std::map<std::string, uint64_t> receipts;   // by outcome
    std::map<std::string, uint64_t> settled;    // by outcome
    std::map<std::string, Histogram> durations; // by route
    std::deque<nlohmann::json> recent;          // the last receipts, newest first
    // The last printed and the last refused apart, so that refusals never push out the sales.
    std::deque<nlohmann::json> printed, refused;
    nlohmann::json store;                       // the store's sender's last event; null without one
};

class Watch {
public:
    explicit Watch(RegisterConfig config);

    const RegisterConfig& config() const { return config_; }
    // The worker's state; a restart is counted when it starts again after it was up or tried.
    void worker(WorkerState state, pid_t pid, const std::string& message);
    // An event of the worker (Events.h).
    void event(const nlohmann::json& e);
    // A receipt refused by the front itself (never sent to a worker).
    void receipt(const std::string& id, const std::string& outcome);
    // A request of the register's route answered after this long.
    void took(const std::string& route, double seconds);
    View view() const;
    // The request that holds the register now; "" when none does.
    std::string running() const;

    static constexpr size_t kRecent = 10;

private:
    void remember(nlohmann::json receipt);
    void answered();
    // The shift's start from a reading's shift; the caller holds mutex_.
    void startOfShift(const nlohmann::json& shift);
    // Notes when the register's state changes; the caller holds mutex_.
    void restate();

    const RegisterConfig config_;
    mutable std::mutex mutex_;
    View view_;
};

// The register's state: "serving", "settling" (a lost outcome holds it), "reconnecting" (its
// line is opened again) or "unreachable" (attempts keep failing, or no worker runs for it).
const char* registerState(const View& v);
// GET /registers' description of a register: its paths, state, paper, shift (with its age
// carried on to now) and last receipts.
nlohmann::json describe(const View& v, std::time_t now);
// The metrics of every register in the text exposition format.
std::string metrics(const std::vector<View>& views, std::time_t now);
// The chain's store's metrics of the registers that send to it (StoreMetrics.cpp).
void storeMetrics(Exposition& out, const std::vector<View>& views);

} // namespace Orn::Tools::Serve
