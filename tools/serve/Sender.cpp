/*
 * Runs a thread that moves documents from a register's outbox to the chain's database. start opens
 * the Outbox and starts run. wake and stop signal the thread through mutex_ and changed_, and stop
 * also interrupts the sink under sinkMutex_ so a blocked call returns. Each round of run connects
 * when there is no sink, sends one batch with sendBatch, and refreshes the till's row with
 * contact. Between rounds it prunes the outbox hourly, reports state with tell, and pauses unless
 * a full batch suggests more. A StoreError drops the sink and the loop retries after a pause that
 * doubles up to kLongestPause. The remaining state belongs to the sender thread alone.
 */
#include "tools/serve/Sender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "tools/serve/Events.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A number or nothing: -1 is "none".
json orNull(long long n) { return n < 0 ? json() : json(n); }

} // namespace

Sender::Sender(StoreSettings settings, std::string registerName, std::string ledgerPath, Notify notify)
    : settings_(std::move(settings)),
      registerName_(std::move(registerName)),
      ledgerPath_(std::move(ledgerPath)),
      notify_(std::move(notify)) {
    // Records the file named by the environment variable, if set. sendBatch exits only when it
    // manages to remove that file, so the exit happens once.
    if (const char* file = std::getenv(kExitAfterCommit)) exitAfterCommit_ = file;
}

Sender::~Sender() { stop(); }

void Sender::start() {
    box_ = std::make_unique<Outbox>(ledgerPath_);
    // box_ is made before the thread starts because run uses it at once.
    thread_ = std::thread([this] { run(); });
}

void Sender::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the lock, so a wake that comes before pause starts waiting is
        // still seen by the wait's predicate.
        woken_ = true;
    }
    changed_.notify_all();
}

void Sender::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    {
        std::lock_guard<std::mutex> lock(sinkMutex_);
        // A put or contact blocked on the database is interrupted so that the join below does not
        // wait for it. Calling stop before start, or a second time, finds no sink and no joinable
        // thread.
        if (sink_) sink_->interrupt();
    }
    if (thread_.joinable()) thread_.join();
}

bool Sender::pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, d, [this] { return stop_ || woken_; });
    // Clearing the flag after the wait merges any wakes that came during a send into one extra
    // round.
    woken_ = false;
    return !stop_;
}

void Sender::log(const std::string& text) {
    std::fprintf(stderr, "norvex: register %s: store: %s\n", registerName_.c_str(), text.c_str());
    std::fflush(stderr);
}

void Sender::run() {
    tell();   // the backlog, before the database is reached
    std::chrono::milliseconds wait = kFirstPause;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) break;
        }
        bool more = false;
        try {
            if (!sink_) {
                // The connection is made outside sinkMutex_, so stop is not held up while
                // connecting. The sink is stored under the lock so that stop's interrupt can reach
                // it.
                std::unique_ptr<Store::Sink> sink = Store::connect(settings_.target);
                std::lock_guard<std::mutex> lock(sinkMutex_);
                sink_ = std::move(sink);
                if (!problem_.empty()) log("the chain's database answers again");
                problem_.clear();
                // true forces the till's row to be updated on each new connection.
                contact(true);
            }
            more = sendBatch();
            contact(false);
            // A round that succeeds resets the backoff to 1 s.
            wait = kFirstPause;
        } catch (const std::exception& e) {
            // The database away or refusing (connected again), or the outbox failing (the ledger
            // busy, say): everything waits on disk.
            if (dynamic_cast<const Store::StoreError*>(&e)) {
                std::lock_guard<std::mutex> lock(sinkMutex_);
                sink_.reset();
            }
            // Logged only when the message changes, so an outage that lasts logs once.
            if (problem_ != e.what()) log(std::string(e.what()) + "; the documents wait in the outbox");
            problem_ = e.what();
            tell();
            if (!pause(wait)) break;
            // The pause doubles, 1, 2, 4 … 32 s, then stays at 60 s.
            wait = std::min<std::chrono::milliseconds>(wait * 2, kLongestPause);
            continue;
        }
        if (Clock::now() - lastPrune_ >= kPruneEvery) {
            lastPrune_ = Clock::now();
            try {
                box_->prune(std::time(nullptr));
            } catch (const std::exception& e) {
                // A failed prune is only logged; sending goes on.
                log(e.what());
            }
        }
        tell();
        // After a full batch the loop goes on at once, with no pause.
        if (!more && !pause(kLookEvery)) break;
    }
    tell();
}

bool Sender::sendBatch() {
    const std::vector<Outbox::Document> docs = box_->unsent(kBatch);
    if (docs.empty()) return false;
    json batch = json::array();
    for (const Outbox::Document& d : docs) {
        // Parsing without exceptions yields a discarded value for a body that is not JSON, instead
        // of ending the batch.
        json doc = json::parse(d.body, nullptr, false);
        // The register's serial number is taken from the latest document that carries a non-empty
        // one.
        if (doc.is_object() && doc.value("serialNumber", "") != "") serialNumber_ = doc["serialNumber"];
        // A body that is not JSON goes as its text: the database keeps it aside.
        batch.push_back({{"seq", d.seq}, {"document", doc.is_discarded() ? json(d.body) : doc}});
    }
    const std::vector<Store::Sink::Outcome> outcomes = sink_->put(batch);
    if (!exitAfterCommit_.empty() && std::remove(exitAfterCommit_.c_str()) == 0) std::_Exit(3);   // tests
    std::vector<long long> seqs;
    for (const Store::Sink::Outcome& o : outcomes) {
        seqs.push_back(o.seq);
        if (o.outcome != "aside") continue;
        ++aside_;
        const auto it = std::find_if(batch.begin(), batch.end(), [&o](const json& e) { return e["seq"] == o.seq; });
        const json doc = it == batch.end() ? json() : (*it)["document"];
        log("document " + (doc.is_object() ? doc.value("documentNumber", json()).dump() : "?") + " of shift " +
            (doc.is_object() ? doc.value("shift", json()).dump() : "?") + " (request " +
            (doc.is_object() ? doc.value("requestId", "?") : "?") + ") was kept aside by the chain's database: it "
            "differs from the document stored under its key, or cannot be read (norvex store check lists it)");
    }
    // Every returned seq is marked sent, including those kept aside, which have been counted and
    // logged above.
    box_->sent(seqs, std::time(nullptr));
    // A full batch of kBatch suggests more waiting: for example, with 100 unsent the round returns
    // true and the next one finds none and returns false.
    return docs.size() == kBatch;
}

void Sender::contact(bool due) {
    const Outbox::Backlog b = box_->backlog();
    // Told at once when the outbox has just been emptied or the register's serial number is
    // first known, else every kContactEvery.
    const bool news = (contactedBacklog_ != 0 && b.count == 0) || contactedSerial_ != serialNumber_;
    if (!due && !news && Clock::now() - lastContact_ < kContactEvery) return;
    Store::Sink::Contact c;
    c.shop = settings_.shop;
    c.till = settings_.till;
    c.registerName = registerName_;
    c.serialNumber = serialNumber_;
    c.version = NORVEX_VERSION_TEXT;
    c.backlog = b.count;
    c.oldestUnsent = b.oldest;
    c.lastSent = b.lastSent;
    // The recorded values change only after contact returns, so if it throws, the next attempt
    // still treats the same change as news.
    sink_->contact(c);
    lastContact_ = Clock::now();
    contactedBacklog_ = b.count;
    contactedSerial_ = serialNumber_;
}

void Sender::tell() {
    if (!notify_) return;
    // connected reads sink_ without sinkMutex_. The sender thread, its only writer, is the one
    // calling here.
    json e{{"event", Events::kStore}, {"connected", sink_ != nullptr}, {"aside", aside_}};
    try {
        const Outbox::Backlog b = box_->backlog();
        e["backlog"] = b.count;
        e["oldestUnsent"] = orNull(b.oldest);
        e["lastSent"] = orNull(b.lastSent);
    } catch (const std::exception& x) {
        e["message"] = x.what();
    }
    // A store problem replaces any message from the backlog read.
    if (!problem_.empty()) e["message"] = problem_;
    // An event equal to the last one told is dropped, so the watcher hears only changes.
    if (e == told_) return;
    told_ = e;
    notify_(e);
}

} // namespace Orn::Tools::Serve
