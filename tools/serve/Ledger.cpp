#include "tools/serve/Ledger.h"

#include <stdexcept>

namespace serve {

namespace {

constexpr int kBusyMs = 2000;

// Finalises a statement however the call ends.
struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

std::string column(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

Entry entryOf(sqlite3_stmt* s) {
    Entry e;
    e.id = column(s, 0);
    e.kind = column(s, 1);
    e.digest = column(s, 2);
    e.state = column(s, 3);
    e.receipt = sqlite3_column_int64(s, 4);
    e.documentBefore = sqlite3_column_int64(s, 5);
    e.pending = column(s, 6);
    e.answer = column(s, 7);
    e.status = sqlite3_column_int(s, 8);
    return e;
}

constexpr const char* kColumns =
    "ID, KIND, DIGEST, STATE, RECEIPT, DOCUMENT_BEFORE, PENDING, ANSWER, STATUS";

} // namespace

Ledger::Ledger(const std::string& path) {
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
         "STATUS INTEGER, CREATED TEXT DEFAULT CURRENT_TIMESTAMP, UPDATED TEXT DEFAULT CURRENT_TIMESTAMP)",
         {});
}

Ledger::~Ledger() { sqlite3_close(db_); }

void Ledger::exec(const char* sql, const std::vector<Bind>& binds) {
    Statement st;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st.s, nullptr);
    int i = 1;
    for (const Bind& b : binds) {
        if (rc != SQLITE_OK) break;
        rc = b.isNumber ? sqlite3_bind_int64(st.s, i++, b.number)
                        : sqlite3_bind_text(st.s, i++, b.text.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK) {
        do rc = sqlite3_step(st.s);
        while (rc == SQLITE_ROW);
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
}

std::optional<Entry> Ledger::find(const std::string& id) {
    Statement st;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM REQUESTS WHERE ID = ?";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(st.s, 1, id.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK)
        throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) return entryOf(st.s);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
    return std::nullopt;
}

void Ledger::start(const Entry& e) {
    exec("INSERT INTO REQUESTS (ID, KIND, DIGEST, STATE, RECEIPT, DOCUMENT_BEFORE) VALUES (?, ?, ?, ?, ?, ?)",
         {e.id, e.kind, e.digest, kStarted, e.receipt, e.documentBefore});
}

void Ledger::closing(const std::string& id, long long receipt, const std::string& pending) {
    // On the disk before the close goes out.
    exec("PRAGMA synchronous = FULL", {});
    exec("UPDATE REQUESTS SET STATE = ?, RECEIPT = ?, PENDING = ?, UPDATED = CURRENT_TIMESTAMP WHERE ID = ?",
         {kClosing, receipt, pending, id});
    exec("PRAGMA synchronous = NORMAL", {});
}

void Ledger::done(const std::string& id, int status, const std::string& answer) {
    exec("UPDATE REQUESTS SET STATE = ?, ANSWER = ?, STATUS = ?, UPDATED = CURRENT_TIMESTAMP WHERE ID = ?",
         {kDone, answer, static_cast<long long>(status), id});
}

std::vector<Entry> Ledger::unsettled() {
    Statement st;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM REQUESTS WHERE STATE <> ? ORDER BY CREATED";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(st.s, 1, kDone, -1, SQLITE_STATIC) != SQLITE_OK)
        throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
    std::vector<Entry> out;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) out.push_back(entryOf(st.s));
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("ledger: ") + sqlite3_errmsg(db_));
    return out;
}

} // namespace serve
