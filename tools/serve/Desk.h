#pragma once
// One register's handling of requests: its ledger, its till, and the gate that keeps every
// answer true. It speaks in Answers only, so that it can run in a worker process of its own
// behind the HTTP front (which admits requests: token, host, origin, body size).
//
// The gate: while a request's outcome is not settled (its answer was lost and the register has
// not been able to tell since, or a receipt it left open is not annulled yet), nothing is sent
// for any other request. Requests are then refused at once, without touching the register:
// that request itself with outcome_unknown (or register_unreachable when it is known to have
// printed nothing), any other with busy, naming the id, both with Retry-After. A settler thread
// tries again every kSettleRetry while the register does not answer; each try costs the link's
// own timeouts, on the settler's time, never on a refused request's.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/NorvexHost.h"
#include "tools/serve/Answer.h"
#include "tools/serve/Ledger.h"
#include "tools/serve/Request.h"
#include "tools/serve/Till.h"

namespace norvex_tool::serve {

class Desk {
public:
    // Whoever watches the register: told each event of Events.h as it happens (from any of the
    // desk's threads, never while the register is being asked).
    using Notify = std::function<void(const nlohmann::json& event)>;

    // The library must be opened on the register already; the ledger lives at ledgerPath.
    Desk(const norvex_host::Library& lib, const std::string& ledgerPath, Notify notify = {});
    ~Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // The chain's store (norvex serve --store), before start: each printed document goes into
    // the ledger's outbox in the transaction of its outcome (Outbox.h), stamped with where it
    // printed (shop, till, register); written is called after each.
    void keepDocuments(nlohmann::json stamp, std::function<void()> written);

    // Settles what a service that died left open (before anything is answered), then starts
    // the settler.
    void start();

    Answer operation(Kind kind, const std::string& body);
    Answer status();
    Answer stored(const std::string& id);
    // The register read between requests (waiting for the one that runs), or nothing while a
    // request's outcome is being settled: the register is the settler's then. Without its
    // numbers, and with what the last reading knew where nothing can have changed it: the serial
    // number, and when the open shift was opened while no request has run since.
    std::optional<Reading> reading();
    // The request whose outcome holds the gate, "" when none does.
    std::string settling();

    static constexpr std::chrono::seconds kSettleRetry{1};
    // A report whose answer was lost may print this long; its number moves only at the end.
    static constexpr std::chrono::seconds kReportPrinting{60};

private:
    // The request whose settlement holds the gate, and what it answers meanwhile.
    struct Unsettled {
        std::string id;
        Failure failure;
        std::chrono::steady_clock::time_point since;
    };

    std::optional<Answer> gateRefusal(const std::string& id);
    Answer operate(Kind kind, const std::string& body, std::string& id);
    Answer runRequest(Request& r, const std::string& request);
    // Stores the outcome; a pending one closes the gate. Tells the watcher what it showed.
    Answer record(const Entry& e, const Outcome& o);
    void tell(const Entry& e, const Outcome& o);
    Answer storedAnswer(const Entry& e);
    // What the store writes with an outcome: f with the store, nothing without it.
    Ledger::Within keep(Ledger::Within f) const { return stamp_ ? std::move(f) : Ledger::Within(); }
    // Settles every request left open, oldest first; false while one is still pending.
    bool settleAll();
    void settler();

    Ledger ledger_;
    Till till_;
    Notify notify_;
    std::optional<Reading> known_;   // the last reading; guarded by register_
    std::mutex register_;   // one request on the register at a time (held by the settler's tries)
    std::mutex gate_;       // guards the members below; never held while the register is asked
    std::optional<Unsettled> unsettled_;
    bool stop_ = false;
    std::condition_variable wake_;
    std::thread settler_;
    unsigned unnamed_ = 0;  // X reports that came without an id
    std::optional<nlohmann::json> stamp_;   // with the store: where the documents print
    std::function<void()> written_;
};

} // namespace norvex_tool::serve
