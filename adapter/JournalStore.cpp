// The local electronic journal in SQLite: the file in the data directory, its schema, and
// the statements that store and select documents. Nothing here raises into the adapter.
#include "adapter/JournalStore.h"

#include <initializer_list>
#include <sstream>

#include "core/Logger.h"
#include "core/Platform.h"
#include "core/Sqlite.h"

namespace Orn::Fptr::Norvex {

namespace {

const wchar_t* const kFileName = L"norvex_tavro.db";

// Every connection alike: the rollback journal in a file beside the database and syncs at the
// critical moments only, so a crash or a power loss rolls an unfinished update back instead
// of damaging the file; a writer in another process is waited for a while.
const char* const kSqlJournalOnDisk = "PRAGMA journal_mode = DELETE";
const char* const kSqlSynchronousNormal = "PRAGMA synchronous = NORMAL";
constexpr int kBusyTimeoutMs = 2000;

const char* const kSqlBegin = "BEGIN IMMEDIATE";
const char* const kSqlCommit = "COMMIT";
const char* const kSqlRollback = "ROLLBACK";

const char* const kSqlCreateEj =
    "CREATE TABLE IF NOT EXISTS EJ(NUMBER INTEGER,SHIFT INTEGER,DATA TEXT,TS DATETIME,PRIMARY KEY(NUMBER, SHIFT));";
const char* const kSqlCreateInfo = "CREATE TABLE IF NOT EXISTS INFO(NAME TEXT,VALUE TEXT,PRIMARY KEY(NAME));";
// The copies by shift and the trim by date would otherwise read the whole table; files of
// earlier versions gain them at their next preparation.
const char* const kSqlIndexShift = "CREATE INDEX IF NOT EXISTS EJ_SHIFT ON EJ(SHIFT);";
const char* const kSqlIndexTs = "CREATE INDEX IF NOT EXISTS EJ_TS ON EJ(TS);";
const char* const kSqlSelectVersion = "SELECT VALUE FROM INFO WHERE NAME = 'VERSION'";
const char* const kSqlWriteVersion = "INSERT OR REPLACE INTO INFO VALUES('VERSION', ?);";
// A row written and taken back: proves that the file and its rollback journal can be
// written (SQLite skips a write that changes nothing, so a mere rewrite proves nothing).
const char* const kSqlProbeWrite =
    "SAVEPOINT probe; INSERT INTO INFO VALUES('PROBE', 1); ROLLBACK TO probe; RELEASE probe;";
// The timestamp is bound like the other values, so no text can change the statement.
const char* const kSqlInsert = "INSERT OR REPLACE INTO EJ VALUES(?, ?, ?, DATETIME(?));";
const char* const kSqlSelectNumber = "SELECT DATA FROM EJ WHERE NUMBER = ?;";
const char* const kSqlSelectRange = "SELECT DATA FROM EJ WHERE NUMBER >= ? AND NUMBER <= ?;";
const char* const kSqlSelectShift = "SELECT DATA FROM EJ WHERE SHIFT = ?;";
const char* const kSqlPurge = "DELETE FROM EJ WHERE TS < DATETIME('now', '-1 years', 'localtime');";

constexpr int kSchemaVersion = 1;

std::wstring& pathOverride() {
    static std::wstring path;
    return path;
}

using Sqlite::Statement;
using Sqlite::execute;

// The connection's last message, or a note that there is no connection at all.
std::wstring lastMessage(sqlite3* db) { return Platform::fromUtf8(Sqlite::reason(db)); }

void logFailure(sqlite3* db, const wchar_t* fmt) {
    Logger::instance().write(2, fmt, lastMessage(db).c_str());
}

// Prepares, binds the integers and reads column 0 of every row as one text. Any failure
// gives the empty text.
std::wstring selectTexts(sqlite3* db, const char* sql, std::initializer_list<int32_t> values) {
    Statement stmt(db, sql);
    if (!stmt.ok()) {
        logFailure(db, L"sqlite3_prepare_v2 error: %ls");
        return std::wstring();
    }
    if (!stmt.bindAll(values)) {
        logFailure(db, L"sqlite3_bind_int error: %ls");
        return std::wstring();
    }
    std::wstring result;
    while (stmt.step() == SQLITE_ROW) result += Platform::fromUtf8(stmt.text(0));
    if (!stmt.finish()) {
        logFailure(db, L"sqlite3_finalize error: %ls");
        return std::wstring();
    }
    return result;
}

// Writes the version row when it is missing or not a number; any other version stays.
bool writeVersion(sqlite3* db) {
    bool found = false;
    int version = 0;
    {
        Statement read(db, kSqlSelectVersion);
        if (!read.ok()) return false;
        if (read.step() == SQLITE_ROW) {
            found = true;
            std::istringstream in(read.text(0));
            if (!(in >> version)) version = 0;
        }
    }
    if (found && version != 0) return true;
    Statement write(db, kSqlWriteVersion);
    return write.ok() && write.bind(1, kSchemaVersion) == SQLITE_OK && write.step() == SQLITE_DONE;
}

// Binds one document to the prepared insert and steps it; a failure is logged.
bool insertOne(sqlite3* db, Statement& stmt, const JournalEntry& entry) {
    stmt.reset();
    if (stmt.bind(1, entry.number) != SQLITE_OK || stmt.bind(2, entry.shift) != SQLITE_OK) {
        logFailure(db, L"sqlite3_bind_int error: %ls");
        return false;
    }
    if (stmt.bind(3, entry.data) != SQLITE_OK || stmt.bind(4, entry.timestamp) != SQLITE_OK) {
        logFailure(db, L"sqlite3_bind_text error: %ls");
        return false;
    }
    if (stmt.step() != SQLITE_DONE) {
        logFailure(db, L"sqlite3_step error: %ls");
        return false;
    }
    return true;
}

} // namespace

std::wstring journalPath() {
    if (!pathOverride().empty()) return pathOverride();
    // The directory keeps its own final separator, so the name follows it directly.
    return Platform::dataDirectory() + kFileName;
}

void setJournalPathForTests(const std::wstring& path) { pathOverride() = path; }

sqlite3* openJournal() {
    const std::wstring path = journalPath();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(Platform::toUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        Logger::instance().write(2, L"journal %ls cannot be opened: %ls", path.c_str(), lastMessage(db).c_str());
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Failures here surface again, with their reason, at the first statement that needs the file.
    execute(db, kSqlJournalOnDisk);
    execute(db, kSqlSynchronousNormal);
    return db;
}

int32_t initJournal(sqlite3* db) {
    if (!db) return 0;
    // One transaction: the tables, the indexes, the version row and a probe that proves that
    // documents can be stored later.
    const bool ok = execute(db, kSqlBegin) && execute(db, kSqlCreateEj) && execute(db, kSqlCreateInfo) &&
                    execute(db, kSqlIndexShift) && execute(db, kSqlIndexTs) && writeVersion(db) &&
                    execute(db, kSqlProbeWrite) && execute(db, kSqlCommit);
    if (!ok) {
        const std::wstring reason = lastMessage(db);
        execute(db, kSqlRollback);
        Logger::instance().write(2, L"journal %ls cannot be written: %ls", journalPath().c_str(), reason.c_str());
    }
    return 0;
}

int32_t insertJournalEntries(sqlite3* db, const std::vector<JournalEntry>& entries) {
    if (!execute(db, kSqlBegin)) {
        logFailure(db, L"journal update not stored: %ls");
        return -1;
    }
    int32_t stored = 0;
    {
        Statement stmt(db, kSqlInsert);
        if (!stmt.ok()) {
            logFailure(db, L"sqlite3_prepare_v2 error: %ls");
            execute(db, kSqlRollback);
            return -1;
        }
        for (const JournalEntry& entry : entries) {
            if (insertOne(db, stmt, entry)) {
                ++stored;
                continue;
            }
            // Only a document's own fault skips it alone; a journal that fails (read-only, full,
            // an I/O error) keeps none of the update rather than failing every document. So does
            // a refusal that took the transaction with it: the rest would be stored outside it.
            const int code = sqlite3_errcode(db) & 0xFF;
            const bool ownFault = code == SQLITE_CONSTRAINT || code == SQLITE_TOOBIG;
            if (!ownFault || sqlite3_get_autocommit(db)) {
                if (!sqlite3_get_autocommit(db)) execute(db, kSqlRollback);
                return -1;
            }
        }
    }
    if (!execute(db, kSqlCommit)) {
        logFailure(db, L"journal update not stored: %ls");
        execute(db, kSqlRollback);
        return -1;
    }
    return stored;
}

int32_t insertJournalEntry(sqlite3* db, int32_t number, int32_t shift, const std::string& timestamp,
                           const std::string& data) {
    return insertJournalEntries(db, {JournalEntry{number, shift, timestamp, data}}) == 1 ? 0 : -1;
}

std::wstring selectByNumber(sqlite3* db, int32_t first, int32_t last) {
    if (last == -1) return selectTexts(db, kSqlSelectNumber, {first});
    return selectTexts(db, kSqlSelectRange, {first, last});
}

std::wstring selectByShift(sqlite3* db, int32_t shift) { return selectTexts(db, kSqlSelectShift, {shift}); }

int32_t purgeJournal(sqlite3* db) {
    if (db && !execute(db, kSqlPurge)) logFailure(db, L"sqlite3_exec error: %ls");
    return 0;
}

void closeJournal(sqlite3* db) {
    if (db) sqlite3_close(db);
}

} // namespace Orn::Fptr::Norvex
