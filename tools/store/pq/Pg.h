#pragma once
// A connection to the chain's database through libpq: made from a Target (the password from its
// file, never from the URL), statements run with text parameters, results freed on every way
// out, and a failure thrown as StoreError with the server's words and its SQLSTATE.
#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/store/Store.h"

namespace Orn::Tools::Store::Pq {

// A statement the database refused, with its SQLSTATE ("" when the connection failed).
struct DatabaseError : StoreError {
    DatabaseError(const std::string& what, std::string state) : StoreError(what), sqlstate(std::move(state)) {}
    std::string sqlstate;
};

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// A text parameter; nothing is NULL.
using Param = std::optional<std::string>;

class Connection {
public:
    // Connects; throws StoreError saying why not (libpq's own words).
    explicit Connection(const Target& target);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement; throws DatabaseError unless it succeeded.
    Result run(const std::string& sql, const std::vector<Param>& params = {});
    // Runs a script of statements without parameters (a migration); throws DatabaseError.
    void script(const std::string& sql);
    // From another thread: the statement running now is cancelled.
    void interrupt();

private:
    [[noreturn]] void fail(const PGresult* result, const std::string& what);

    PGconn* conn_ = nullptr;
    std::mutex cancelMutex_;
    PGcancel* cancel_ = nullptr;
};

// A result's cell as text; "" for NULL.
std::string cell(const PGresult* r, int row, int column);
bool isNull(const PGresult* r, int row, int column);

} // namespace Orn::Tools::Store::Pq
