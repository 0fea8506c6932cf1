#pragma once
// The store's outbox in a register's ledger (norvex serve --store): every document the service
// printed, written in the same SQLite transaction as the outcome that printed it (nothing printed
// is stored without it, nor it without its outcome), kept in the order it printed until the
// sender has it in the chain's database.
//
// Before a request goes out, what it will print is kept as its draft: a receipt's lines as the
// register added them up, its payments, total and change; a report's counters read just before
// it. A settlement after the worker died finds it there. The outcome turns the draft into the
// document (with its document number and when it printed) or drops it.
//
// Bounded by days, not by memory: the outbox is on disk and the sender holds one batch of it at
// a time. A document never leaves the outbox unsent, however long the database is away (the disk
// is the bound: a few kilobytes a document); a sent one is kept kKeepSentDays, then removed.
#include <sqlite3.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Orn::Tools::Serve {

namespace OutboxRows {

constexpr int kKeepSentDays = 7;
// A draft whose request never came to an outcome with the store on (the service started
// without --store meanwhile) is removed after this long.
constexpr int kKeepDraftDays = 30;

// On the ledger's own connection, inside its transactions (Ledger::within and finish); each
// throws std::runtime_error with SQLite's reason.
void create(sqlite3* db);
void draft(sqlite3* db, const std::string& id, const nlohmann::json& draft);
// The printed request's document: its draft, the document number and printedAt its answer
// tells, the request's id and the stamp (where it printed: shop, till, register). Nothing when
// the request has no draft (it ran without the store).
void printed(sqlite3* db, const std::string& id, const nlohmann::json& answer, const nlohmann::json& stamp);
// A request that printed nothing: its draft goes.
void dropped(sqlite3* db, const std::string& id);

} // namespace OutboxRows

// The sender's side of the outbox, on a connection of its own to the ledger's file: reading
// never waits for a sale, and a sale waits for a mark only as long as SQLite writes it.
class Outbox {
public:
    // Throws std::runtime_error when the file does not open.
    explicit Outbox(const std::string& ledgerPath);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    struct Document {
        long long seq = 0;   // the order it printed in
        std::string body;    // JSON
    };
    // The oldest unsent documents, at most max of them.
    std::vector<Document> unsent(size_t max);
    // Marks them as in the chain's database.
    void sent(const std::vector<long long>& seqs, std::time_t at);

    struct Backlog {
        long long count = 0;      // unsent documents
        long long oldest = -1;    // Unix time the oldest of them printed, -1 with none
        long long lastSent = -1;  // Unix time a document was last marked sent, -1 for never
    };
    Backlog backlog();
    // Removes sent documents older than kKeepSentDays (the newest sent one stays: it tells when
    // the last was sent) and drafts older than kKeepDraftDays.
    void prune(std::time_t now);

private:
    void exec(const char* sql, const std::vector<long long>& numbers);
    sqlite3* db_ = nullptr;
};

} // namespace Orn::Tools::Serve
