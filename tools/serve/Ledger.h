#pragma once
// The service's memory of every request id: committed to disk before the register is asked
// anything, and again once the outcome is known, so that an id is printed at most once even
// when the service dies in the middle and a browser repeats the request.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace serve {

// A request's states: started (stored before its first command), closing (a receipt paid in
// full, stored with its number before its close: only the close prints it), done (its answer
// stored). Only the closing state must reach the disk before the register acts on it: a lost
// started row leaves a receipt that is annulled at the next open, a lost answer one that the
// register's numbers settle again.
constexpr const char* kStarted = "started";
constexpr const char* kClosing = "closing";
constexpr const char* kDone = "done";

struct Entry {
    std::string id;
    std::string kind;
    std::string digest;
    std::string state;
    long long receipt = -1;          // a receipt's own number, known once it is open
    long long documentBefore = -1;   // other requests: the last document number before them
    std::string pending;             // what a receipt's answer will hold once it is closed (JSON)
    std::string answer;              // the stored answer (JSON), once done
    int status = 0;                  // its HTTP status
};

class Ledger {
public:
    // Opens or creates the file; throws std::runtime_error with SQLite's reason.
    explicit Ledger(const std::string& path);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    std::optional<Entry> find(const std::string& id);
    // Stores a new request as started; each write is committed and synced before it returns.
    void start(const Entry& entry);
    void closing(const std::string& id, long long receipt, const std::string& pending);
    void done(const std::string& id, int status, const std::string& answer);
    // Requests whose outcome a service that died left open.
    std::vector<Entry> unsettled();

    // A statement's parameter: a text or a number.
    struct Bind {
        Bind(std::string t) : text(std::move(t)) {}
        Bind(const char* t) : text(t) {}
        Bind(long long n) : isNumber(true), number(n) {}
        bool isNumber = false;
        std::string text;
        long long number = 0;
    };

private:
    void exec(const char* sql, const std::vector<Bind>& binds);

    sqlite3* db_ = nullptr;
};

} // namespace serve
