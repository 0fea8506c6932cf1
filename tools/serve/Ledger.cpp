/*
 * Keeps one SQLite row per request id in table REQUESTS, read and written through a single
 * connection that a recursive mutex guards, so that public methods may call one another (start
 * calls find). The writing constructor makes the file and its WAL side files owner-only, turns on
 * WAL with NORMAL sync, creates the table and migrates older ones. The Reader constructor opens an
 * existing file without creating or migrating it. A row goes from start (started) through closing
 * to finish (printed or failed); only finish and within wrap their writes in an explicit
 * transaction. Every read goes through select with kColumns, which entryOf maps by position, so
 * the two must keep the same column order.
 */
#include "tools/serve/Ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <set>
#include <stdexcept>

namespace Orn::Tools::Serve {

namespace {

constexpr int kBusyMs = 2000;
constexpr mode_t kMode = 0600;   // the ledger tells what was sold: the service's user's alone

using Orn::Sqlite::Statement;

// Older ledgers kept SQLite's own UTC time ("2026-12-13 11:05:11").
std::string isoTime(std::string t) {
    // Only a 19-character text with a space at index 10 is rewritten, as the date part + "T" + the
    // time part + "Z"; any other text, an ISO one included, comes back unchanged.
    if (t.size() == 19 && t[10] == ' ') t = t.substr(0, 10) + "T" + t.substr(11) + "Z";
    return t;
}

// A number the register did not tell is NULL in the ledger and -1 in an entry.
constexpr long long kUntold = -1;

// Reads columns by position in kColumns order (0 ID … 13 UPDATED); a NULL receipt, documentBefore,
// run or document becomes kUntold, while status and attempts are read without a fallback.
Entry entryOf(const Statement& s) {
    Entry e;
    e.id = s.text(0);
    e.kind = s.text(1);
    e.request = s.text(2);
    e.state = s.text(3);
    e.receipt = s.number(4, kUntold);
    e.documentBefore = s.number(5, kUntold);
    e.pending = s.text(6);
    e.answer = s.text(7);
    e.status = static_cast<int>(s.number(8));
    e.run = s.number(9, kUntold);
    e.document = s.number(10, kUntold);
    e.attempts = static_cast<int>(s.number(11));
    e.created = isoTime(s.text(12));
    e.updated = isoTime(s.text(13));
    return e;
}

// Why the ledger failed, as SQLite tells it.
std::runtime_error failure(sqlite3* db) { return std::runtime_error("ledger: " + Orn::Sqlite::reason(db)); }

// DIGEST holds the request as understood (JSON); rows of older versions hold a hash of the body.
constexpr const char* kColumns = "ID, KIND, DIGEST, STATE, RECEIPT, DOCUMENT_BEFORE, PENDING, ANSWER, STATUS, RUN, "
                                 "DOCUMENT, ATTEMPTS, CREATED, UPDATED";

// The file made or kept readable by its owner only, before SQLite opens it.
void ownerOnly(const std::string& path) {
    // The ledger itself is created when absent; the -wal and -shm files are only opened when they
    // already exist. fchmod sets 0600 on a file that already existed, since open's mode applies
    // only on creation.
    for (const std::string& p : {path, path + "-wal", path + "-shm"}) {
        const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC | (p == path ? O_CREAT : 0), kMode);
        if (fd < 0 && p != path) continue;
        if (fd < 0 || fchmod(fd, kMode) != 0) {
            // errno is copied before close, which could change it.
            const std::string why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("ledger " + p + " cannot be made private: " + why);
        }
        ::close(fd);
    }
}

} // namespace

// ownerOnly runs first, so the file exists with mode 0600 before SQLite could create it with its
// default permissions.
Ledger::Ledger(const std::string& path) : path_(path) {
    ownerOnly(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        // sqlite3_open leaves db_ null only when it could not allocate a handle; any other failed
        // handle must still be closed.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("ledger " + path + " cannot be opened: " + why);
    }
    // Waits up to kBusyMs on a lock held by another connection to the file (the outbox's) before a
    // statement fails as busy.
    sqlite3_busy_timeout(db_, kBusyMs);
    // Write-ahead log: a commit is one append; synced only where the state demands it.
    exec("PRAGMA journal_mode = WAL", {});
    exec("PRAGMA synchronous = NORMAL", {});
    // RUN, DOCUMENT and ATTEMPTS come last because migrate adds them to older tables; reads name
    // their columns, so the table's own order does not matter.
    exec("CREATE TABLE IF NOT EXISTS REQUESTS (ID TEXT PRIMARY KEY, KIND TEXT NOT NULL, DIGEST TEXT NOT NULL, "
         "STATE TEXT NOT NULL, RECEIPT INTEGER, DOCUMENT_BEFORE INTEGER, PENDING TEXT, ANSWER TEXT, "
         "STATUS INTEGER, CREATED TEXT DEFAULT CURRENT_TIMESTAMP, UPDATED TEXT DEFAULT CURRENT_TIMESTAMP, "
         "RUN INTEGER, DOCUMENT INTEGER, ATTEMPTS INTEGER DEFAULT 0)",
         {});
    // Runs on every open; it adds only the columns that are missing.
    migrate();
}

Ledger::Ledger(const std::string& path, Reader) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("ledger " + path + " cannot be read: " + why);
    }
    sqlite3_busy_timeout(db_, kBusyMs);
}

Ledger::~Ledger() { sqlite3_close(db_); }

// A ledger of an older version gets the columns it lacks; its answers were all final then.
void Ledger::migrate() {
    std::set<std::string> have;
    {
        Statement st(db_, "PRAGMA table_info(REQUESTS)");
        if (!st.ok()) throw failure(db_);
        while (st.step() == SQLITE_ROW) have.insert(st.text(1));
    }
    if (!have.count("RUN")) exec("ALTER TABLE REQUESTS ADD COLUMN RUN INTEGER", {});
    if (!have.count("DOCUMENT")) exec("ALTER TABLE REQUESTS ADD COLUMN DOCUMENT INTEGER", {});
    if (!have.count("ATTEMPTS")) exec("ALTER TABLE REQUESTS ADD COLUMN ATTEMPTS INTEGER DEFAULT 0", {});
    // A row an older version left as 'done' becomes printed with status 200 and failed otherwise;
    // later opens find no 'done' rows and change nothing.
    exec("UPDATE REQUESTS SET STATE = CASE WHEN STATUS = 200 THEN ? ELSE ? END WHERE STATE = 'done'",
         {kPrinted, kFailed});
}

// A number the register did not tell is stored as NULL.
static Orn::Sqlite::Param orNull(long long n) {
    // Any negative number is stored as NULL; 0 and positive numbers are stored as they are.
    return n < 0 ? Orn::Sqlite::Param(nullptr) : Orn::Sqlite::Param(n);
}

void Ledger::exec(const char* sql, const Params& params) {
    Statement st(db_, sql);
    if (!st.ok() || !st.bindAll(params) || !st.run()) throw failure(db_);
}

std::vector<Entry> Ledger::select(const std::string& where, const Params& params) {
    // where is appended as SQL text; values reach the statement only through params and its ?
    // placeholders.
    const std::string sql = std::string("SELECT ") + kColumns + " FROM REQUESTS " + where;
    Statement st(db_, sql.c_str());
    if (!st.ok() || !st.bindAll(params)) throw failure(db_);
    std::vector<Entry> out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) out.push_back(entryOf(st));
    // Anything but SQLITE_DONE after the last row is an error in the middle of the read.
    if (rc != SQLITE_DONE) throw failure(db_);
    return out;
}

std::optional<Entry> Ledger::find(const std::string& id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // ID is the primary key, so at most one row comes back.
    std::vector<Entry> e = select("WHERE ID = ?", {id});
    if (e.empty()) return std::nullopt;
    return e.front();
}

void Ledger::start(Entry& e, const std::string& now) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // RUN is one more than the largest so far (runs 3 and 7 stored: 8). A repeated id keeps its
    // KIND, DIGEST and CREATED, is set back to started with every outcome column cleared, takes
    // the new run and counts one more attempt; a new row starts at 1 attempt. ?6 sets both CREATED
    // and UPDATED.
    exec("INSERT INTO REQUESTS (ID, KIND, DIGEST, STATE, DOCUMENT_BEFORE, RUN, ATTEMPTS, CREATED, UPDATED) "
         "VALUES (?1, ?2, ?3, ?4, ?5, (SELECT COALESCE(MAX(RUN), 0) + 1 FROM REQUESTS), 1, ?6, ?6) "
         "ON CONFLICT (ID) DO UPDATE SET STATE = ?4, DOCUMENT_BEFORE = ?5, RUN = excluded.RUN, "
         "ATTEMPTS = COALESCE(ATTEMPTS, 0) + 1, RECEIPT = NULL, DOCUMENT = NULL, PENDING = NULL, ANSWER = NULL, "
         "STATUS = NULL, UPDATED = ?6",
         {e.id, e.kind, e.request, kStarted, orNull(e.documentBefore), now});
    // Reads the row back so the caller's entry carries run, attempts and times as stored; find
    // locks the recursive mutex a second time.
    e = find(e.id).value();
}

void Ledger::closing(const std::string& id, long long receipt, const std::string& pending, const std::string& now) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // On the disk before the close goes out.
    exec("PRAGMA synchronous = FULL", {});
    exec("UPDATE REQUESTS SET STATE = ?, RECEIPT = ?, PENDING = ?, UPDATED = ? WHERE ID = ?",
         {kClosing, receipt, pending, now, id});
    exec("PRAGMA synchronous = NORMAL", {});
}

void Ledger::reopened(const std::string& id, const std::string& now) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only the state goes back to started; RECEIPT and PENDING stay.
    exec("UPDATE REQUESTS SET STATE = ?, UPDATED = ? WHERE ID = ?", {kStarted, now, id});
}

void Ledger::finish(const std::string& id, const std::string& state, int status, const std::string& answer,
                    long long document, const std::string& now, const Within& also) {
    // Inside within, so the row's update and also's writes on the same connection commit together
    // or roll back together.
    within([&](sqlite3*) {
        exec("UPDATE REQUESTS SET STATE = ?, ANSWER = ?, STATUS = ?, DOCUMENT = ?, UPDATED = ? WHERE ID = ?",
             {state, answer, static_cast<long long>(status), orNull(document), now, id});
        if (also) also(db_);
    });
}

void Ledger::within(const Within& f) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // BEGIN IMMEDIATE takes the write lock at the start, so f's statements do not wait for it
    // midway.
    exec("BEGIN IMMEDIATE", {});
    try {
        f(db_);
        exec("COMMIT", {});
    } catch (...) {
        // The rollback's result is not checked, so the exception that stopped f is the one
        // rethrown.
        Orn::Sqlite::execute(db_, "ROLLBACK");
        throw;
    }
}

std::vector<Entry> Ledger::unsettled() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // COALESCE puts rows without a RUN (older ledgers) first; rowid orders rows of equal run by
    // insertion.
    return select("WHERE STATE IN (?, ?) ORDER BY COALESCE(RUN, 0), rowid", {kStarted, kClosing});
}

bool Ledger::takenAfter(long long run, bool receipt, long long number) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The flag only chooses the column; the number is bound. Run 5, receipt, 42: any printed row
    // with RUN > 5 and RECEIPT = 42. LIMIT 1 because only whether one exists matters.
    const std::string where = std::string("WHERE STATE = ? AND RUN > ? AND ") + (receipt ? "RECEIPT" : "DOCUMENT") +
                              " = ? LIMIT 1";
    return !select(where, {kPrinted, run, number}).empty();
}

} // namespace Orn::Tools::Serve
