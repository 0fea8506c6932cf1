#pragma once
// The service's memory of every request id: committed to disk before the register is asked
// anything, and again once the outcome is known, so that an id is printed at most once even
// when the service dies in the middle and a browser repeats the request. It also records the
// receipt and document numbers each request took, which settle a lost outcome (Settle.h).
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Sqlite.h"

namespace Orn::Tools::Serve {

// A request's states. Started: stored before its first command (a receipt: its close has not
// gone out). Closing: a receipt paid in full, stored with its number before its close, which
// alone prints it. Printed and failed: the outcome is known and its answer stored; printed is
// final, failed printed nothing fiscal and runs again when the id comes again. Unknown: the
// register's numbers cannot tell (a row from an older ledger without them), final.
// Only the closing state must reach the disk before the register acts on it: a lost started
// row leaves a receipt that is annulled at the next open, a lost answer one that the register's
// numbers settle again.
constexpr const char* kStarted = "started";
constexpr const char* kClosing = "closing";
constexpr const char* kPrinted = "printed";
constexpr const char* kFailed = "failed";
constexpr const char* kUnknown = "unknown";

struct Entry {
    std::string id;
    std::string kind;
    std::string request;             // the request as understood (JSON), compared when the id comes again
    std::string state;
    long long run = 0;               // grows with every run of any request: what ran after what
    long long receipt = -1;          // a receipt's own number, known once it is open
    long long documentBefore = -1;   // the last document number before the request, where read
    long long document = -1;         // the document number a printed request took, where known
    std::string pending;             // what a receipt's answer will hold once it is closed (JSON)
    std::string answer;              // the stored answer (JSON), once known
    int status = 0;                  // its HTTP status
    int attempts = 0;                // runs so far
    std::string created, updated;    // ISO 8601
};

// A request whose outcome is still to be settled.
inline bool leftOpen(const Entry& e) { return e.state == kStarted || e.state == kClosing; }

class Ledger {
public:
    // Opens or creates the file (mode 0600); throws std::runtime_error with SQLite's reason.
    explicit Ledger(const std::string& path);
    struct Reader {};
    // Opens the file of a worker to read it alone, as the front does while no worker is up;
    // throws std::runtime_error when there is no such ledger.
    Ledger(const std::string& path, Reader);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    std::optional<Entry> find(const std::string& id);
    // Stores a request as started for its next run: a new row, or a failed one run again. Each
    // write is committed before it returns.
    void start(Entry& entry, const std::string& now);
    void closing(const std::string& id, long long receipt, const std::string& pending, const std::string& now);
    // A receipt known not to be printed whose annulment is still to be done.
    void reopened(const std::string& id, const std::string& now);
    // What else is written on the ledger's connection in the same transaction as its own rows
    // (the store's outbox): written together with them or not at all.
    using Within = std::function<void(sqlite3*)>;
    void finish(const std::string& id, const std::string& state, int status, const std::string& answer,
                long long document, const std::string& now, const Within& within = {});
    // Runs f in one transaction of its own, under the ledger's lock.
    void within(const Within& f);
    const std::string& path() const { return path_; }
    // Requests whose outcome is still to be settled, oldest first.
    std::vector<Entry> unsettled();
    // Whether a request that ran after `run` took this receipt (or document) number.
    bool takenAfter(long long run, bool receipt, long long number);

private:
    using Params = std::vector<Orn::Sqlite::Param>;
    // Runs a statement; throws std::runtime_error with SQLite's reason when it fails.
    void exec(const char* sql, const Params& params);
    std::vector<Entry> select(const std::string& where, const Params& params);
    void migrate();

    const std::string path_;
    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;   // the front reads stored requests while a request runs
};

} // namespace Orn::Tools::Serve
