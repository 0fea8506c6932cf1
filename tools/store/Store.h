#pragma once
// The chain's store: every document the tills' norvex serve printed, in the chain's own
// PostgreSQL, each once. `norvex store migrate` makes and upgrades its schema, `norvex store
// check` reconciles it, and each register's worker sends its outbox there through a Sink.
// Built where libpq is found; a build without it has this interface all the same, and every
// entry says that this build has no store.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Orn::Tools::Store {

// What keeps the store from being used now: the database cannot be reached or refused a
// statement, or this build has none. A sender tries again later; a command exits with 2.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The chain's database and how to reach it.
struct Target {
    std::string url;            // a libpq connection string or URI, without a password
    std::string passwordFile;   // a file holding the password, the user's alone; "" for libpq's own
                                // (PGPASSFILE, ~/.pgpass)
    std::string application;    // the connection's application_name where the URL names none
};

// Whether this build has the store (libpq).
bool available();

// Throws std::invalid_argument when the target cannot be used, saying why: a URL libpq does not
// read, or one that holds a password (it would show in the process list and the shell's
// history); a password file that is missing, not a file, or readable by others. Throws
// StoreError when this build has no store. Nothing is connected.
void checkTarget(const Target& target);

// A register's sender's side of the database.
class Sink {
public:
    // What became of a document: "stored"; "duplicate" (the same document is stored under its
    // key already); "aside" (another document is, or it cannot be read: kept apart, reported).
    struct Outcome {
        long long seq = 0;
        std::string outcome;
    };
    // How far the till's outbox is, kept in the database per shop, till and register.
    struct Contact {
        std::string shop, till, registerName, serialNumber, version;
        long long backlog = 0;
        long long oldestUnsent = -1;   // Unix time the oldest unsent document was printed, -1: none
        long long lastSent = -1;       // Unix time a document last arrived, -1: never
    };

    virtual ~Sink() = default;
    // Stores a batch, [{"seq": N, "document": {...}}, ...], in one transaction: each document
    // once, under its register's serial number, shift and document number. Throws StoreError
    // (nothing of the batch is then stored).
    virtual std::vector<Outcome> put(const nlohmann::json& batch) = 0;
    virtual void contact(const Contact& contact) = 0;
    // From another thread: the call waiting on the database gives up with StoreError.
    virtual void interrupt() = 0;
};

// Connected to the target, its schema at the version this program writes; throws StoreError.
std::unique_ptr<Sink> connect(const Target& target);

// norvex store COMMAND [ARG...]: migrate and check. The exit code: 0 all well, 1 findings, 2 a
// command line it cannot run or a database it cannot reach. Throws Orn::Cli::UsageError for a
// command line it cannot run.
int command(const std::vector<std::string>& args);

} // namespace Orn::Tools::Store
