/*
 * Stores printed documents in two tables of the ledger's SQLite file. The OutboxRows functions run
 * on the ledger's connection inside its transactions: create makes the tables, draft keeps a
 * request's future document under its id, printed turns that draft into an OUTBOX row merged with
 * the stamp and the answer's numbers, and dropped removes it. The Outbox class opens its own
 * connection for the sender, which reads unsent rows in SEQ order, marks them sent in one
 * transaction, sums up the backlog and prunes old rows. A document reaches OUTBOX only from an
 * existing draft.
 */
#include "tools/serve/Outbox.h"

#include <stdexcept>

#include "core/Sqlite.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;
using Orn::Sqlite::Statement;

constexpr int kBusyMs = 5000;

std::runtime_error failure(sqlite3* db) { return std::runtime_error("outbox: " + Orn::Sqlite::reason(db)); }

void run(sqlite3* db, const char* sql, std::initializer_list<Orn::Sqlite::Param> params) {
    Statement st(db, sql);
    if (!st.ok() || !st.bindAll(params) || !st.run()) throw failure(db);
}

// Compact output; invalid UTF-8 is replaced instead of making dump throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

} // namespace

namespace OutboxRows {

void create(sqlite3* db) {
    // SEQ is never used again (AUTOINCREMENT): the order the documents printed in.
    for (const char* sql : {"CREATE TABLE IF NOT EXISTS OUTBOX (SEQ INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "ID TEXT NOT NULL UNIQUE, BODY TEXT NOT NULL, PRINTED INTEGER NOT NULL, SENT INTEGER)",
                            "CREATE INDEX IF NOT EXISTS OUTBOX_UNSENT ON OUTBOX (SEQ) WHERE SENT IS NULL",
                            "CREATE TABLE IF NOT EXISTS OUTBOX_DRAFTS (ID TEXT PRIMARY KEY, BODY TEXT NOT NULL, "
                            "CREATED INTEGER NOT NULL)"})
        run(db, sql, {});
}

void draft(sqlite3* db, const std::string& id, const json& draft) {
    // A second draft for the same id replaces the first and restarts its CREATED time.
    run(db, "INSERT OR REPLACE INTO OUTBOX_DRAFTS (ID, BODY, CREATED) VALUES (?, ?, ?)",
        {id, dump(draft), static_cast<long long>(std::time(nullptr))});
}

void printed(sqlite3* db, const std::string& id, const json& answer, const json& stamp) {
    json doc;
    {
        Statement st(db, "SELECT BODY FROM OUTBOX_DRAFTS WHERE ID = ?");
        if (!st.ok() || !st.bindAll({id})) throw failure(db);
        const int rc = st.step();
        // No draft: nothing is written and the draft table is left as it is.
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) throw failure(db);
        // With exceptions off, text that does not parse gives a discarded value, which the next
        // line turns into an empty object.
        doc = json::parse(st.text(0), nullptr, false);
    }
    if (!doc.is_object()) doc = json::object();
    // Stamp keys overwrite draft keys of the same name; requestId is set afterwards, so it wins
    // over both.
    for (const auto& [key, value] : stamp.items()) doc[key] = value;
    doc["requestId"] = id;
    // The register's number where it told it; a document without one is kept aside by the
    // database and reported.
    if (answer.contains("documentNumber")) doc["documentNumber"] = answer["documentNumber"];
    if (answer.contains("printedAt")) doc["printedAt"] = answer["printedAt"];
    // A request printed once is final: its document is written once.
    run(db, "INSERT OR IGNORE INTO OUTBOX (ID, BODY, PRINTED) VALUES (?, ?, ?)",
        {id, dump(doc), static_cast<long long>(std::time(nullptr))});
    run(db, "DELETE FROM OUTBOX_DRAFTS WHERE ID = ?", {id});
}

void dropped(sqlite3* db, const std::string& id) { run(db, "DELETE FROM OUTBOX_DRAFTS WHERE ID = ?", {id}); }

} // namespace OutboxRows

Outbox::Outbox(const std::string& ledgerPath) {
    // The ledger made the file and its tables (mode 0600): opened as it is, never created.
    if (sqlite3_open_v2(ledgerPath.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string why = Orn::Sqlite::reason(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("outbox " + ledgerPath + " cannot be opened: " + why);
    }
    sqlite3_busy_timeout(db_, kBusyMs);
}

Outbox::~Outbox() { sqlite3_close(db_); }

std::vector<Outbox::Document> Outbox::unsent(size_t max) {
    Statement st(db_, "SELECT SEQ, BODY FROM OUTBOX WHERE SENT IS NULL ORDER BY SEQ LIMIT ?");
    if (!st.ok() || !st.bindAll({static_cast<long long>(max)})) throw failure(db_);
    std::vector<Document> out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) out.push_back({st.number(0), st.text(1)});
    if (rc != SQLITE_DONE) throw failure(db_);
    return out;
}

void Outbox::exec(const char* sql, const std::vector<long long>& numbers) {
    Statement st(db_, sql);
    std::vector<Orn::Sqlite::Param> params(numbers.begin(), numbers.end());
    if (!st.ok() || !st.bindAll(params) || !st.run()) throw failure(db_);
}

void Outbox::sent(const std::vector<long long>& seqs, std::time_t at) {
    if (!Orn::Sqlite::execute(db_, "BEGIN IMMEDIATE")) throw failure(db_);
    try {
        // Prepared once and reset after each run so the next seq can be bound; "SENT IS NULL"
        // keeps the first time for a seq already marked, and an unknown seq changes nothing.
        Statement st(db_, "UPDATE OUTBOX SET SENT = ? WHERE SEQ = ? AND SENT IS NULL");
        if (!st.ok()) throw failure(db_);
        for (long long seq : seqs) {
            if (!st.bindAll({static_cast<long long>(at), seq}) || !st.run()) throw failure(db_);
            st.reset();
        }
        if (!Orn::Sqlite::execute(db_, "COMMIT")) throw failure(db_);
    } catch (...) {
        Orn::Sqlite::execute(db_, "ROLLBACK");
        throw;
    }
}

Outbox::Backlog Outbox::backlog() {
    Statement st(db_, "SELECT (SELECT COUNT(*) FROM OUTBOX WHERE SENT IS NULL), "
                      "(SELECT MIN(PRINTED) FROM OUTBOX WHERE SENT IS NULL), (SELECT MAX(SENT) FROM OUTBOX)");
    if (!st.ok() || st.step() != SQLITE_ROW) throw failure(db_);
    // COUNT is never NULL; MIN and MAX are NULL with no matching row and come back as -1.
    return {st.number(0), st.number(1, -1), st.number(2, -1)};
}

void Outbox::prune(std::time_t now) {
    constexpr long long kDay = 24 * 3600;
    // Deletes sent rows whose SENT is older than now minus 7 days, except the one with the latest
    // SENT (the highest SEQ on a tie), which backlog's lastSent reads; unsent rows are never
    // deleted.
    exec("DELETE FROM OUTBOX WHERE SENT IS NOT NULL AND SENT < ? "
         "AND SEQ <> (SELECT SEQ FROM OUTBOX WHERE SENT IS NOT NULL ORDER BY SENT DESC, SEQ DESC LIMIT 1)",
         {static_cast<long long>(now) - OutboxRows::kKeepSentDays * kDay});
    // Drafts older than 30 days go, whatever became of their requests.
    exec("DELETE FROM OUTBOX_DRAFTS WHERE CREATED < ?", {static_cast<long long>(now) - OutboxRows::kKeepDraftDays * kDay});
}

} // namespace Orn::Tools::Serve
