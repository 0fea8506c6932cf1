#pragma once
// A register's sender (norvex serve --store): a thread of the register's worker that takes the
// documents from the outbox in the register's ledger (Outbox.h), in the order they printed, a
// batch at a time, into the chain's database, and marks them sent once the database has them.
//
// It never holds up a sale: it has a connection of its own to the ledger's file and holds no
// transaction there while it talks to the database, so a sale waits at most for SQLite to write
// a mark. While the database is away it tries again, after 1 s and twice as long each time up
// to a minute; the documents wait on disk. A restart between the database's commit and the mark
// sends the batch again, and the database keeps each document once (its key, and a comparison).
//
// What it tells the worker's watcher (Events::kStore): the backlog, when the oldest unsent
// document printed, when one was last sent, whether it is connected, how many documents the
// database kept aside. It keeps the till's row in the database up to date (norvex.tills).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/serve/Outbox.h"
#include "tools/serve/StoreSettings.h"

namespace Orn::Tools::Serve {

class Sender {
public:
    using Notify = std::function<void(const nlohmann::json& event)>;

    // The register's name in the service, and its ledger (made already, with its outbox).
    Sender(StoreSettings settings, std::string registerName, std::string ledgerPath, Notify notify);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void start();
    // A document was written to the outbox: send it now.
    void wake();
    // Ends the thread; a statement waiting on the database is cancelled.
    void stop();

    static constexpr size_t kBatch = 100;
    static constexpr std::chrono::seconds kFirstPause{1};
    static constexpr std::chrono::seconds kLongestPause{60};
    // The till's row in the database is kept this fresh while nothing is sent.
    static constexpr std::chrono::seconds kContactEvery{60};
    // Without a wake, the outbox is looked at this often (another process may have written it).
    static constexpr std::chrono::seconds kLookEvery{5};
    static constexpr std::chrono::hours kPruneEvery{1};
    // For tests only: naming a file that exists, the worker removes it and dies right after a
    // batch the database committed, before the outbox's mark (once, whatever restarts follow).
    static constexpr const char* kExitAfterCommit = "NORVEX_STORE_TEST_EXIT_AFTER_COMMIT";

private:
    void run();
    // Sends one batch; false when the outbox had nothing unsent.
    bool sendBatch();
    void contact(bool due);
    void tell();
    void log(const std::string& text);
    // Waits for a wake, stop, or the time; false once stopping.
    bool pause(std::chrono::milliseconds d);

    const StoreSettings settings_;
    const std::string registerName_, ledgerPath_;
    const Notify notify_;
    std::unique_ptr<Outbox> box_;
    std::unique_ptr<Store::Sink> sink_;   // guarded by sinkMutex_ against stop's interrupt
    std::mutex sinkMutex_;
    std::mutex mutex_;   // guards the two below
    std::condition_variable changed_;
    bool stop_ = false, woken_ = false;
    std::thread thread_;

    // The sender thread's own.
    std::string serialNumber_, problem_;
    long long aside_ = 0;
    long long contactedBacklog_ = -1;   // what the till's row in the database says
    std::string contactedSerial_;
    std::string exitAfterCommit_;
    std::chrono::steady_clock::time_point lastContact_{}, lastPrune_{};
    nlohmann::json told_;
};

} // namespace Orn::Tools::Serve
