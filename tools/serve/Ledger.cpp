#include "tools/serve/Ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <set>
#include <stdexcept>

namespace serve {

namespace {

constexpr int kBusyMs = 2000;
constexpr mode_t kMode = 0600;   // the ledger tells what was sold: the service's user's alone

// Finalises a statement however the call ends.
struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

std::string column(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

long long number(sqlite3_stmt* s, int i) {
    return sqlite3_column_type(s, i) == SQLITE_NULL ? -1 : sqlite3_column_int64(s, i);
}

// Older ledgers kept SQLite's own UTC time ("2026-12-13 11:05:11").
std::string isoTime(std::string t) {
    if (t.size() == 19 && t[10] == ' ') t = t.substr(0, 10) + "T" + t.substr(11) + "Z";
    return t;
}

Entry entryOf(sqlite3_stmt* s) {
    Entry e;
    e.id = column(s, 0);
    e.kind = column(s, 1);
    e.request = column(s, 2);
    e.state = column(s, 3);
    e.receipt = number(s, 4);
    e.documentBefore = number(s, 5);
    e.pending = column(s, 6);
    e.answer = column(s, 7);
    e.status = sqlite3_column_int(s, 8);
    e.run = number(s, 9);
    e.document = number(s, 10);
    e.attempts = sqlite3_column_int(s, 11);
    e.created = isoTime(column(s, 12));
    e.updated = isoTime(column(s, 13));
    return e;
}

// DIGEST holds the request as understood (JSON); rows of older versions hold a hash of the body.
constexpr const char* kColumns = "ID, KIND, DIGEST, STATE, RECEIPT, DOCUMENT_BEFORE, PENDING, ANSWER, STATUS, RUN, "
                                 "DOCUMENT, ATTEMPTS, CREATED, UPDATED";

// The file made or kept readable by its owner only, before SQLite opens it.
void ownerOnly(const std::string& path) {
    for (const std::string& p : {path, path + "-wal", path + "-shm"}) {
        const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC | (p == path ? O_CREAT : 0), kMode);
        if (fd < 0 && p != path) continue;
        if (fd < 0 || fchmod(fd, kMode) != 0) {
            const std::string why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("ledger " + p + " cannot be made private: " + why);
        }
        ::close(fd);
    }
}

} // namespace

Ledger::Ledger(const std::string& path) {
    ownerOnly(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("ledger " + path + " cannot be opened: " + why);
    }
    sqlite3_busy_timeout(db_, kBusyMs);
    // Write-ahead log: a commit is one append; synced only where the state demands it.
    exec("PRAGMA journal_mode = WAL", {});
    exec("PRAGMA synchronous = NORMAL", {});
    exec("CREATE TABLE IF NOT EXISTS REQUESTS (ID TEXT PRIMARY KEY, KIND TEXT NOT NULL, DIGEST TEXT NOT NULL, "
         "STATE TEXT NOT NULL, RECEIPT INTEGER, DOCUMENT_BEFORE INTEGER, PENDING TEXT, ANSWER TEXT, "
         "STATUS INTEGER, CREATED TEXT DEFAULT CURRENT_TIMESTAMP, UPDATED TEXT DEFAULT CURRENT_TIMESTAMP, "
         "RUN INTEGER, DOCUMENT INTEGER, ATTEMPTS INTEGER DEFAULT 0)",
         {});
    migrate();
}

Ledger::~Ledger() { sqlite3_close(db_); }

// A ledger of an older version gets the columns it lacks; its answers were all final then.
void Ledger::migrate() {
    std::set<std::string> have;
    {
        Statement st;
        if (sqlite3_prepare_v2(db_, "PRAGMA table_info(REQUESTS)", -1, &st.s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
        while (sqlite3_step(st.s) == SQLITE_ROW) have.insert(column(st.s, 1));
    }
    if (!have.count("RUN")) exec("ALTER TABLE REQUESTS ADD COLUMN RUN INTEGER", {});
    if (!have.count("DOCUMENT")) exec("ALTER TABLE REQUESTS ADD COLUMN DOCUMENT INTEGER", {});
    if (!have.count("ATTEMPTS")) exec("ALTER TABLE REQUESTS ADD COLUMN ATTEMPTS INTEGER DEFAULT 0", {});
    exec("UPDATE REQUESTS SET STATE = CASE WHEN STATUS = 200 THEN ? ELSE ? END WHERE STATE = 'done'",
         {kPrinted, kFailed});
}

// A number the register did not tell (-1) is stored as NULL.
static Ledger::Bind orNull(long long n) { return n < 0 ? Ledger::Bind(nullptr) : Ledger::Bind(n); }

bool Ledger::bind(sqlite3_stmt* s, const std::vector<Bind>& binds) {
    int i = 1;
    for (const Bind& b : binds) {
        const int rc = b.isNull     ? sqlite3_bind_null(s, i)
                       : b.isNumber ? sqlite3_bind_int64(s, i, b.number)
                                    : sqlite3_bind_text(s, i, b.text.c_str(), -1, SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) return false;
        ++i;
    }
    return true;
}

void Ledger::exec(const char* sql, const std::vector<Bind>& binds) {
    Statement st;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st.s, nullptr);
    if (rc == SQLITE_OK && !bind(st.s, binds)) rc = SQLITE_ERROR;
    if (rc == SQLITE_OK) {
        do rc = sqlite3_step(st.s);
        while (rc == SQLITE_ROW);
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
}

std::vector<Entry> Ledger::select(const std::string& where, const std::vector<Bind>& binds) {
    Statement st;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM REQUESTS " + where;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr);
    if (rc == SQLITE_OK && !bind(st.s, binds)) rc = SQLITE_ERROR;
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
    std::vector<Entry> out;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) out.push_back(entryOf(st.s));
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
    return out;
}

std::optional<Entry> Ledger::find(const std::string& id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Entry> e = select("WHERE ID = ?", {id});
    if (e.empty()) return std::nullopt;
    return e.front();
}

void Ledger::start(Entry& e, const std::string& now) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    exec("INSERT INTO REQUESTS (ID, KIND, DIGEST, STATE, DOCUMENT_BEFORE, RUN, ATTEMPTS, CREATED, UPDATED) "
         "VALUES (?1, ?2, ?3, ?4, ?5, (SELECT COALESCE(MAX(RUN), 0) + 1 FROM REQUESTS), 1, ?6, ?6) "
         "ON CONFLICT (ID) DO UPDATE SET STATE = ?4, DOCUMENT_BEFORE = ?5, RUN = excluded.RUN, "
         "ATTEMPTS = COALESCE(ATTEMPTS, 0) + 1, RECEIPT = NULL, DOCUMENT = NULL, PENDING = NULL, ANSWER = NULL, "
         "STATUS = NULL, UPDATED = ?6",
         {e.id, e.kind, e.request, kStarted, orNull(e.documentBefore), now});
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
    exec("UPDATE REQUESTS SET STATE = ?, UPDATED = ? WHERE ID = ?", {kStarted, now, id});
}

void Ledger::finish(const std::string& id, const std::string& state, int status, const std::string& answer,
                    long long document, const std::string& now) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    exec("UPDATE REQUESTS SET STATE = ?, ANSWER = ?, STATUS = ?, DOCUMENT = ?, UPDATED = ? WHERE ID = ?",
         {state, answer, static_cast<long long>(status), orNull(document), now, id});
}

std::vector<Entry> Ledger::unsettled() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return select("WHERE STATE IN (?, ?) ORDER BY COALESCE(RUN, 0), rowid", {kStarted, kClosing});
}

bool Ledger::takenAfter(long long run, bool receipt, long long number) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string where = std::string("WHERE STATE = ? AND RUN > ? AND ") + (receipt ? "RECEIPT" : "DOCUMENT") +
                              " = ? LIMIT 1";
    return !select(where, {kPrinted, run, number}).empty();
}

} // namespace serve
