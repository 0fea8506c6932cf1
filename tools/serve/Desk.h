#pragma once
// One register's handling of requests: its ledger, its till, its line, and the gate that keeps
// every answer true. It speaks in Answers only, so that it can run in a worker process of its own
// behind the HTTP front (which admits requests: token, host, origin, body size).
//
// Requests take their turn on the register in the order they came (Turn.h); one still waiting
// leaves without having run when its client went away, its deadline passed or the worker stops.
//
// The gate: while a request's outcome is not settled (its answer was lost and the register has
// not been able to tell since, or a receipt it left open is not annulled yet), nothing is sent
// for any other request. Requests are then refused at once, without touching the register:
// that request itself with outcome_unknown (or register_unreachable when it is known to have
// printed nothing), any other with busy, naming the id, both with Retry-After.
//
// The line: once it failed the last call made (nothing came back), or its device vanished, the
// line is closed and opened again after a pause that grows while it keeps failing (Line.h), at
// once when the device (re)appears. Meanwhile requests are
// refused at once with register_unreachable (nothing was done). Once the line is open again,
// the ledger is settled before any request runs: what a failed operation left open on the
// register is annulled then.
//
// A keeper thread does this work: it watches the device, opens the line again and settles, each
// in its turn on the register, never on a refused request's time.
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
#include "tools/serve/Line.h"
#include "tools/serve/Request.h"
#include "tools/serve/Till.h"
#include "tools/serve/Turn.h"

namespace Orn::Tools::Serve {

// What the ledger answers for a request id without asking the register: another request under
// the id (id_conflict), or a stored outcome that is final. Nothing when the id runs (again) or is
// to be settled. For the desk and for the front while no worker is up.
std::optional<Answer> finalAnswer(const std::optional<Entry>& entry, const std::string& request);
// The request as the ledger stores it, for finalAnswer.
std::string ledgerRequest(const Request& r);
// What an id has printed so far, as far as its ledger row tells: false for a new id or one
// whose last run printed nothing, nothing (null) for one whose outcome is still to be settled.
std::optional<bool> printedSoFar(const std::optional<Entry>& entry);

class Desk {
public:
    using Clock = std::chrono::steady_clock;
    // Whoever watches the register: told each event of Events.h as it happens (from any of the
    // desk's threads, never while the register is being asked).
    using Notify = std::function<void(const nlohmann::json& event)>;

    // The library is loaded; the desk opens the register's line on the device (at speed, 0 for
    // the library's default). The ledger lives at ledgerPath.
    Desk(const Orn::Host::Library& lib, const std::string& device, int speed, const std::string& ledgerPath,
         Notify notify = {});
    ~Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // The chain's store (norvex serve --store), before start: each printed document goes into
    // the ledger's outbox in the transaction of its outcome (Outbox.h), stamped with where it
    // printed (shop, till, register); written is called after each.
    void keepDocuments(nlohmann::json stamp, std::function<void()> written);

    // Opens the line once; when it opens, settles what a service that died left open before
    // anything is answered (else holds it at the gate until the line opens). Then starts the
    // keeper. The line's error when it did not open.
    std::optional<LineError> start();

    // A request of the front: seq names it for cancel(); a request still waiting for its turn at
    // deadline is not run.
    Answer operation(Kind kind, const std::string& body, uint64_t seq = 0, Clock::time_point deadline = Clock::time_point::max());
    Answer status(uint64_t seq = 0, Clock::time_point deadline = Clock::time_point::max());
    Answer stored(const std::string& id);
    // The client of request seq went away: if it still waits for its turn, it never runs.
    void cancel(uint64_t seq) { turn_.cancel(seq); }
    void forget(uint64_t seq) { turn_.forget(seq); }
    // The register read between requests (in its turn), or nothing while it is not the desk's to
    // read: a request's outcome is being settled, or the line is not open. Without its numbers,
    // and with what the last reading knew where nothing can have changed it: the serial number,
    // and when the open shift was opened while no request has run since.
    std::optional<Reading> reading();
    // The request whose outcome holds the gate, "" when none does.
    std::string settling();
    // Stops: requests waiting for their turn leave (answered, nothing done), any asking later
    // too, and the keeper ends.
    void beginStop();
    // beginStop(); then true once nothing holds the register any more, within `wait`; false when
    // a request still runs (its ledger row tells the next start what to settle).
    bool stop(std::chrono::milliseconds wait);

    // A report whose answer was lost may print this long; its number moves only at the end.
    static constexpr std::chrono::seconds kReportPrinting{60};
    // How often the keeper looks at the device while nothing else wakes it.
    static constexpr std::chrono::seconds kWatchEvery{1};
    // Failed attempts after which the register is said unreachable rather than reconnecting:
    // the pause between attempts is then the longest.
    static constexpr int kAttemptsUntilUnreachable = 6;

private:
    // The request whose settlement holds the gate, and what it answers meanwhile.
    struct Unsettled {
        std::string id;
        Failure failure;
        Clock::time_point since;
    };
    // Holds the register's turn for one scope.
    class Held;

    // The answer the gate or the line gives at once; printed: what the id's own ledger row says
    // of it (false, or null while its outcome is not settled).
    std::optional<Answer> refusal(const std::string& id, std::optional<bool> printed);
    Answer operate(Kind kind, const std::string& body, uint64_t seq, Clock::time_point deadline, std::string& id);
    // A request that left the queue before its turn.
    Answer leftQueue(Turn::Wait why, const std::string& id, std::optional<bool> printed);
    Answer runRequest(Request& r, const std::string& request);
    // Stores the outcome; a pending one closes the gate. Tells the watcher what it showed.
    Answer record(const Entry& e, const Outcome& o);
    void tell(const Entry& e, const Outcome& o);
    Answer storedAnswer(const Entry& e);
    // What the store writes with an outcome: f with the store, nothing without it.
    Ledger::Within keep(Ledger::Within f) const { return stamp_ ? std::move(f) : Ledger::Within(); }
    // Settles every request left open, oldest first; false while one is still pending. Needs the
    // turn.
    bool settleAll();
    // Closes the gate on the oldest request left open, while the line is not there to settle it.
    void holdLeftOpen();

    // The keeper's work, each in the register's turn.
    void keeper();
    // One attempt to open the line; settles once it is open.
    void attempt();
    // The line failed or its device went: closed, to be opened again.
    void lost(const LineError& why, bool deviceGone);
    void tellLine();
    bool lineOpen();

    Ledger ledger_;
    Till till_;
    Line line_;
    Turn turn_;
    Notify notify_;
    std::optional<Reading> known_;   // the last reading; read and written in the turn
    unsigned unnamed_ = 0;           // X reports that came without an id; guarded by gate_
    std::mutex gate_;                // guards the members below; never held while the register is asked
    std::condition_variable wake_;
    std::optional<Unsettled> unsettled_;
    bool stop_ = false;
    bool open_ = false;              // the line is open
    bool suspect_ = false;           // the line failed the last call: it is to be opened again
    int failures_ = 0;               // attempts to open the line that failed in a row
    Clock::time_point nextAttempt_{};
    std::time_t lineSince_ = 0;      // when the line opened, or was lost
    LineError lineError_;            // the last reason it was lost or did not open
    std::thread keeper_;
    std::optional<nlohmann::json> stamp_;   // with the store: where the documents print
    std::function<void()> written_;
};

} // namespace Orn::Tools::Serve
