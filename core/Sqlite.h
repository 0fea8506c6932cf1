#pragma once
// One SQLite statement for the journal and the service's ledger: prepared, bound, stepped and
// read, and finalized on every way out; what failed is told by the connection's own message.
// Header only: it needs SQLite, which only the layers that keep a file link.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace Orn::Sqlite {

// A statement's parameter: a number, a text or NULL.
struct Param {
    Param(int n) : kind(Number), number(n) {}
    Param(long n) : kind(Number), number(n) {}
    Param(long long n) : kind(Number), number(n) {}
    Param(std::string t) : kind(Text), text(std::move(t)) {}
    Param(const char* t) : kind(Text), text(t) {}
    Param(std::nullptr_t) : kind(Null) {}

    enum Kind { Number, Text, Null } kind;
    long long number = 0;
    std::string text;
};

// Why the connection's last call failed, or that there is no connection at all.
inline std::string reason(sqlite3* db) {
    if (!db) return "no database connection";
    const char* message = sqlite3_errmsg(db);
    return message ? message : "";
}

// One-shot execution of statements without parameters; false when it failed (reason tells why).
inline bool execute(sqlite3* db, const char* sql) {
    return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

class Statement {
public:
    // Prepared on the connection; ok() is false when it could not be (or there is none).
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }

    // SQLite's result code of binding the parameter at index (from 1).
    int bind(int index, const Param& p) {
        switch (p.kind) {
        case Param::Number: return sqlite3_bind_int64(stmt_, index, p.number);
        case Param::Text: return sqlite3_bind_text(stmt_, index, p.text.c_str(), -1, SQLITE_TRANSIENT);
        default: return sqlite3_bind_null(stmt_, index);
        }
    }
    // The parameters in order from the first; false at the first that fails.
    template <typename List> bool bindAll(const List& params) {
        int index = 1;
        for (const auto& p : params)
            if (bind(index++, p) != SQLITE_OK) return false;
        return true;
    }
    bool bindAll(std::initializer_list<Param> params) { return bindAll<std::initializer_list<Param>>(params); }

    // One step: SQLITE_ROW, SQLITE_DONE or the failure's code.
    int step() { return sqlite3_step(stmt_); }
    // Steps past any rows; true when the statement ran to its end.
    bool run() {
        int rc;
        do rc = step();
        while (rc == SQLITE_ROW);
        return rc == SQLITE_DONE;
    }
    // Ready to run again with new parameters.
    void reset() { sqlite3_reset(stmt_); }

    // The current row's columns (from 0): a text (empty for NULL), a number (ifNull for NULL).
    std::string text(int column) const {
        const unsigned char* t = sqlite3_column_text(stmt_, column);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
    long long number(int column, long long ifNull = 0) const {
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL ? ifNull : sqlite3_column_int64(stmt_, column);
    }

    // Finalizes now; false when the statement (or its last step) failed.
    bool finish() {
        const int rc = sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return rc == SQLITE_OK;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace Orn::Sqlite
