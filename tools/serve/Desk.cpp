/*
 * Runs requests against one register, one at a time, and stores each outcome in the ledger so that
 * a repeated id is answered from it. A request is parsed, checked against the ledger (finalAnswer)
 * and the gate's refusals, then waits in turn_; a Held releases the turn when its scope ends.
 * runRequest stores the entry as started, runs it through till_, and record() stores the outcome
 * or holds it as unsettled. The keeper thread, started by start(), reopens the line, drops a
 * silent one and settles left-open entries under the same turn. gate_ guards the line's state and
 * unsettled_.
 */
#include "tools/serve/Desk.h"

#include <ctime>

#include "tools/serve/Events.h"
#include "tools/serve/Outbox.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;

std::string now() { return isoTime(std::time(nullptr)); }

// Serialises compactly. Invalid UTF-8 is replaced, so bad text in an answer does not make dump
// throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json parsed(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    // Text that is not JSON reads as null instead of throwing.
    return j.is_discarded() ? json() : j;
}

// A stored answer as this version answers: one an earlier service stored names the document only
// by "documentNumber", its earlier name.
json answerAsStored(const std::string& text) {
    json j = parsed(text);
    if (j.is_object() && j.contains("documentNumber") && !j.contains("document")) j["document"] = j["documentNumber"];
    return j;
}

// What GET /receipts/ID says of a stored state.
const char* publicState(const std::string& state) {
    if (state == kPrinted) return "printed";
    if (state == kFailed) return "failed";
    // Every state other than printed and failed, including started, reads as "unknown".
    return "unknown";
}

// Failures that show the register not answering.
bool unanswered(const std::string& code) {
    return code == "register_unreachable" || code == "outcome_unknown" || code == "device_unavailable";
}

Failure unreachableNow(const std::string& message) {
    Failure f;
    f.code = "register_unreachable";
    f.message = message;
    return f;
}

} // namespace

// This canonical form is what finalAnswer compares a repeated id's request against.
std::string ledgerRequest(const Request& r) { return dump(r.canonical()); }

std::optional<bool> printedSoFar(const std::optional<Entry>& e) {
    // An entry left open may have printed, so printed is not known. Otherwise nothing has printed,
    // since finalAnswer has already answered printed entries.
    if (e && leftOpen(*e)) return std::nullopt;
    return false;
}

std::optional<Answer> finalAnswer(const std::optional<Entry>& e, const std::string& request) {
    if (!e) return std::nullopt;
    // The same id with a different canonical request is id_conflict, whatever state the entry is
    // in.
    if (e->request != request) {
        Failure f;
        f.code = "id_conflict";
        f.field = "id";
        f.message = "id " + e->id + " was used for another request";
        return failed(f);
    }
    // Only printed and unknown outcomes are final. A failed entry goes on and may be run again.
    if (e->state != kPrinted && e->state != kUnknown) return std::nullopt;
    Answer a;
    a.status = e->status;
    a.body = answerAsStored(e->answer);
    // What is final stays as it is: repeating it changes nothing.
    if (a.body.contains("error")) a.body["error"]["retryable"] = false;
    return a;
}

// Ties the turn to a scope. Whoever took turn_ creates a Held at once, and its destructor releases
// the turn even on an early return. With an id, it tells listeners that request is running, and
// clears that when done.
class Desk::Held {
public:
    explicit Held(Desk& d, const std::string& id = "") : d_(d), id_(id) {
        if (!id_.empty() && d_.notify_) d_.notify_({{"event", Events::kRunning}, {"id", id_}});
    }
    ~Held() {
        d_.turn_.release();
        if (!id_.empty() && d_.notify_) d_.notify_({{"event", Events::kRunning}, {"id", ""}});
    }

private:
    Desk& d_;
    const std::string id_;
};

Desk::Desk(const Orn::Host::Library& lib, const std::string& device, int speed, const std::string& ledgerPath,
           Notify notify)
    : ledger_(ledgerPath), till_(lib, ledger_), line_(lib, device, speed), notify_(std::move(notify)) {}

Desk::~Desk() {
    // Waits without limit for the turn to go idle and the keeper to end before the line is closed.
    stop(std::chrono::milliseconds::max());
    line_.close();
}

std::optional<LineError> Desk::start() {
    // The first attempt holds the turn as the service's own work, so no request runs before the
    // line is tried and what was left open is settled.
    turn_.take(Turn::kOwnWork, "");
    {
        Held held(*this);
        attempt();
    }
    // The keeper starts only after the first attempt. The result reports that attempt: nothing
    // when the line opened, otherwise its error.
    keeper_ = std::thread([this] { keeper(); });
    std::lock_guard<std::mutex> g(gate_);
    if (open_) return std::nullopt;
    return lineError_;
}

void Desk::beginStop() {
    // Stopping the turn makes queued requests leave with Wait::Stopping. Setting stop_ under the
    // gate and notifying ends the keeper's wait.
    turn_.stop();
    {
        std::lock_guard<std::mutex> g(gate_);
        stop_ = true;
    }
    wake_.notify_all();
}

bool Desk::stop(std::chrono::milliseconds wait) {
    beginStop();
    const Clock::time_point until =
        wait == std::chrono::milliseconds::max() ? Clock::time_point::max() : Clock::now() + wait;
    // Polls every 20 ms until turn_ reports idle. On timeout it returns false without joining the
    // keeper.
    while (!turn_.idle()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (keeper_.joinable()) keeper_.join();
    return true;
}

void Desk::keepDocuments(json stamp, std::function<void()> written) {
    // Creates the outbox table in the ledger's database. stamp_ is what record() writes into each
    // printed row.
    ledger_.within(OutboxRows::create);
    stamp_ = std::move(stamp);
    written_ = std::move(written);
    till_.keepDrafts();
}

// ---- requests ---------------------------------------------------------------------------------

std::optional<Answer> Desk::refusal(const std::string& id, std::optional<bool> printed) {
    // Refusals come in this order. First, an unsettled outcome owns the register: its own id gets
    // the settlement's failure again, and any other id is busy and names it. Then a closed or
    // suspect line answers register_unreachable. Nothing means the request may queue.
    std::lock_guard<std::mutex> g(gate_);
    if (unsettled_) {
        if (unsettled_->id == id) return failed(unsettled_->failure);
        Failure f;
        f.code = "busy";
        f.id = unsettled_->id;
        f.printed = printed;
        f.message = "nothing was done: the register is still to settle the outcome of request " + unsettled_->id +
                    "; repeat after Retry-After";
        return failed(f);
    }
    // A line that failed the last call is not asked again by the requests queued behind it:
    // each would wait out the link's timeouts.
    if (!open_ || suspect_) {
        Failure f = unreachableNow(open_ ? "the register stopped answering; its line is being opened again: nothing "
                                           "was done; repeat after Retry-After"
                                         : "the register's line is being opened again (" + lineError_.message +
                                               "): nothing was done; repeat after Retry-After");
        f.printed = printed;
        return failed(f);
    }
    return std::nullopt;
}

Answer Desk::operation(Kind kind, const std::string& body, uint64_t seq, Clock::time_point deadline) {
    std::string id;
    const Answer a = operate(kind, body, seq, deadline, id);
    // A printed receipt is told once, when it prints (record); every refusal as it is answered.
    if (kind == Kind::Receipt && a.status != 200 && notify_)
        notify_({{"event", Events::kReceipt}, {"id", id}, {"outcome", a.body.value("/error/code"_json_pointer, "")}});
    return a;
}

Answer Desk::leftQueue(Turn::Wait why, const std::string& id, std::optional<bool> printed) {
    // Stopping comes first: a queued request is told to repeat once the service is started again.
    if (why == Turn::Wait::Stopping) {
        Failure f = unreachableNow("the service is stopping: nothing was done; repeat once it is started again");
        f.printed = printed;
        return failed(f);
    }
    // The gate is checked again, so an unsettled outcome or a lost line is named instead of a
    // plain busy.
    if (std::optional<Answer> refused = refusal(id, printed)) return *refused;
    Failure f;
    f.code = "busy";
    // Names who holds the turn now or, if no one does, who held it last.
    f.id = turn_.holder();
    if (f.id.empty()) f.id = turn_.lastHolder();
    f.printed = printed;
    if (f.id.empty()) {
        // Only the worker's own work (opening the line, reading the register) held it.
        f = unreachableNow("the register did not take the request before its deadline (Prefer: wait): nothing was "
                           "done; repeat after Retry-After");
        f.printed = printed;
        return failed(f);
    }
    // Late means the Prefer: wait deadline passed. Any other reason for leaving the queue is told
    // as the client having gone away.
    f.message = why == Turn::Wait::Late ? "nothing was done: the request waited until its deadline (Prefer: wait) for "
                                          "request " + f.id + " before it; repeat after Retry-After"
                                        : "nothing was done: the client went away while the request waited for request " +
                                              f.id + " before it";
    return failed(f);
}

Answer Desk::operate(Kind kind, const std::string& body, uint64_t seq, Clock::time_point deadline, std::string& id) {
    Request r;
    try {
        // A body that fails to parse is answered with the BadRequest's code and field, before any
        // ledger or register work.
        r = parseRequest(kind, body);
    } catch (const BadRequest& b) {
        Failure f;
        f.code = b.code;
        f.field = b.field;
        f.message = b.what();
        return failed(f);
    }
    if (!r.idGiven) {
        std::lock_guard<std::mutex> g(gate_);
        // The counter is bumped under the gate, so two unnamed requests in the same second still
        // get different ids.
        r.id = std::string(kindName(kind)) + "-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(++unnamed_);
    }
    id = r.id;
    const std::string request = ledgerRequest(r);
    // What the id printed is answered first, whatever holds the register.
    std::optional<Entry> e = ledger_.find(r.id);
    // A printed or unknown outcome is answered before queueing, so a repeat never waits behind
    // other requests.
    if (std::optional<Answer> a = finalAnswer(e, request)) return *a;
    if (std::optional<Answer> refused = refusal(r.id, printedSoFar(e))) return *refused;
    // seq sets the place in the queue, and the wait ends at the deadline.
    if (const Turn::Wait w = turn_.take(seq, r.id, deadline); w != Turn::Wait::Taken)
        return leftQueue(w, r.id, printedSoFar(e));
    Held held(*this, r.id);
    // The turn before this one may have printed this id, or left the gate closed.
    e = ledger_.find(r.id);
    if (std::optional<Answer> a = finalAnswer(e, request)) return *a;
    if (std::optional<Answer> refused = refusal(r.id, printedSoFar(e))) return *refused;
    // Left open but not held by the gate: settled now, as the gate would.
    Answer a = e && leftOpen(*e) ? storedAnswer(*e) : runRequest(r, request);
    // A line lost during the call marks it suspect. The keeper then closes and reopens it, and
    // requests behind this one are refused instead of waiting out timeouts.
    if (till_.lineLost()) {
        std::lock_guard<std::mutex> g(gate_);
        suspect_ = true;
    }
    // Wakes the keeper to act on suspect_ or on a new unsettled outcome.
    wake_.notify_all();
    return a;
}

Answer Desk::runRequest(Request& r, const std::string& request) {
    Entry e;
    e.id = r.id;
    e.kind = kindName(r.kind);
    e.request = request;
    // What tells, after a lost answer, whether the register did it: its next document. A
    // receipt is told by its own number; its document number, where the register cannot say
    // it after the close, is the one after this.
    const long long known = r.kind == Kind::Receipt ? till_.lastDocument() : -1;
    e.documentBefore = known >= 0 ? known : till_.numbers().document;
    // Nothing has been written to the ledger yet, so this refusal leaves no entry to settle.
    if (e.documentBefore < 0) {
        Failure f = unreachableNow("the register does not answer: nothing was done");
        f.step = r.kind == Kind::Receipt ? "open" : e.kind;
        if (notify_) notify_({{"event", Events::kEvidence}, {"up", false}});
        return failed(f);
    }
    // The entry is stored as started before the register is touched. A lost answer therefore
    // leaves an entry for settleAll to resolve.
    ledger_.start(e, now());
    return record(e, till_.run(r, e));
}

Answer Desk::record(const Entry& e, const Outcome& o) {
    // Whatever ran may have closed the shift and opened another.
    if (known_) known_->shiftOpen = false;
    tell(e, o);
    const std::string& id = e.id;
    if (o.result == Result::Printed) {
        json body = o.answer;
        body["id"] = id;
        const Answer a = succeeded(body);
        // The stored answer is the body sent now, so a repeat of the id gets the same answer from
        // finalAnswer.
        ledger_.finish(id, kPrinted, a.status, dump(a.body), o.document, now(), keep([&](sqlite3* db) {
                           OutboxRows::printed(db, id, a.body, *stamp_);
                       }));
        if (written_) written_();
        return a;
    }
    Failure f = o.failure;
    // Every outcome except Failed names the id, which the client can ask about again.
    if (o.result != Result::Failed) f.id = id;
    // Unknown is final, so it is not retryable whatever the kind says.
    if (o.result == Result::Unknown) f.retryable = false;   // final: the numbers will never tell
    const Answer a = failed(f);
    // Pending leaves the ledger entry open and holds it in unsettled_, so refusal() turns every
    // other request away as busy until settleAll resolves it. A repeat for the same id keeps the
    // first since-time and replaces only the failure.
    if (o.result == Result::Pending) {
        till_.forgetNumbers();
        {
            std::lock_guard<std::mutex> g(gate_);
            if (!unsettled_ || unsettled_->id != id) unsettled_ = Unsettled{id, f, Clock::now()};
            else unsettled_->failure = f;
        }
        wake_.notify_all();
        if (notify_) notify_({{"event", Events::kSettling}, {"id", id}});
        return a;
    }
    // Failed and Unknown close the entry with no document number and record its outbox row as
    // dropped.
    ledger_.finish(id, o.result == Result::Failed ? kFailed : kUnknown, a.status, dump(a.body), -1, now(),
                   keep([&](sqlite3* db) { OutboxRows::dropped(db, id); }));
    return a;
}

void Desk::tell(const Entry& e, const Outcome& o) {
    if (!notify_) return;
    const bool printed = o.result == Result::Printed;
    // A settled event goes out only when the outcome is marked as settled.
    if (o.settled)
        notify_({{"event", Events::kSettled},
                 {"kind", e.kind},
                 {"outcome", printed ? "printed" : o.result == Result::Failed ? "not_printed" : "unknown"}});
    const bool receipt = e.kind == kindName(Kind::Receipt);
    if (printed && receipt)
        notify_({{"event", Events::kReceipt},
                 {"id", e.id},
                 {"outcome", "printed"},
                 {"receiptNumber", o.answer.value("receiptNumber", json())},
                 {"total", o.answer.value("total", json())},
                 {"at", o.answer.value("printedAt", now())}});
    // The register counts as up unless the failure is one that shows it not answering. A printed
    // receipt shows paper loaded; a paper_out failure shows paper out.
    json evidence{{"event", Events::kEvidence}, {"up", printed || !unanswered(o.failure.code)}};
    if (printed && receipt) evidence["paper"] = "loaded";
    if (!printed && o.failure.code == "paper_out") evidence["paper"] = "out";
    notify_(evidence);
}

Answer Desk::storedAnswer(const Entry& e) {
    // An entry not held as unsettled is treated as possibly still printing a report.
    bool reportMayBePrinting = true;
    {
        std::lock_guard<std::mutex> g(gate_);
        // A report may still be printing within kReportPrinting of the entry becoming unsettled.
        // After that, settle is told it is not.
        if (unsettled_ && unsettled_->id == e.id) reportMayBePrinting = Clock::now() - unsettled_->since < kReportPrinting;
    }
    const Outcome o = till_.settle(e, reportMayBePrinting);
    return record(e, o);
}

bool Desk::settleAll() {
    // Settles left-open entries in the ledger's order and stops at the first that is still
    // pending, which record() keeps in unsettled_. Only when all are settled is the gate cleared
    // and true returned.
    for (const Entry& e : ledger_.unsettled()) {
        const Outcome o = till_.settle(e, [&] {
            std::lock_guard<std::mutex> g(gate_);
            return !unsettled_ || unsettled_->id != e.id || Clock::now() - unsettled_->since < kReportPrinting;
        }());
        record(e, o);
        if (o.result == Result::Pending) return false;
    }
    bool opened = false;
    {
        std::lock_guard<std::mutex> g(gate_);
        opened = unsettled_.has_value();
        unsettled_.reset();
    }
    // Listeners hear that settling ended only if an outcome had been held.
    if (opened && notify_) notify_({{"event", Events::kSettling}, {"id", ""}});
    return true;
}

void Desk::holdLeftOpen() {
    // Only the first left-open entry is held. With no line nothing can be settled, so requests are
    // refused until it can be.
    const std::vector<Entry> left = ledger_.unsettled();
    if (left.empty()) return;
    const Entry& e = left.front();
    Failure f;
    f.id = e.id;
    // A receipt still only started never sent its close, so it did not print and is annulled
    // later. In any other case it may have printed, so printed is left unknown.
    if (e.kind == kindName(Kind::Receipt) && e.state == kStarted) {
        f.code = "register_unreachable";
        f.step = "settle";
        f.message = "not printed: its close never went out; the receipt left open is annulled once the register answers";
    } else {
        f.code = "outcome_unknown";
        f.printed = std::nullopt;
        f.step = e.kind == kindName(Kind::Receipt) ? "close" : e.kind;
        f.message = "the register does not answer: the outcome is not known yet; repeat the request with the same id "
                    "to learn it";
    }
    {
        std::lock_guard<std::mutex> g(gate_);
        // An outcome already held keeps its own failure and since-time.
        if (unsettled_) return;
        unsettled_ = Unsettled{e.id, f, Clock::now()};
    }
    if (notify_) notify_({{"event", Events::kSettling}, {"id", e.id}});
}

// ---- the register's state -----------------------------------------------------------------------

Answer Desk::status(uint64_t seq, Clock::time_point deadline) {
    {
        // The register is the settler's until the outcome is known: say whose it is.
        std::lock_guard<std::mutex> g(gate_);
        if (unsettled_) return failed(unsettled_->failure);
    }
    if (std::optional<Answer> refused = refusal("", false)) return *refused;
    if (const Turn::Wait w = turn_.take(seq, "", deadline); w != Turn::Wait::Taken) return leftQueue(w, "", false);
    Held held(*this);
    // Checked again once the turn is held, since the turn before may have opened a settlement or
    // lost the line.
    if (std::optional<Answer> refused = refusal("", false)) return *refused;
    const Answer a = Till::status(till_.read());
    if (till_.lineLost()) {
        std::lock_guard<std::mutex> g(gate_);
        suspect_ = true;
    }
    wake_.notify_all();
    return a;
}

std::optional<Reading> Desk::reading() {
    // Checked before queueing and again after, so a reading never runs while a settlement holds
    // the register or the line is closed.
    if (!settling().empty() || !lineOpen()) return std::nullopt;
    if (turn_.take(Turn::kOwnWork, "") != Turn::Wait::Taken) return std::nullopt;
    Held held(*this);
    if (!settling().empty() || !lineOpen()) return std::nullopt;
    const Reading r = till_.read(known_ ? &*known_ : nullptr);
    // Only an answered reading without failure replaces known_, which the next read gets as its
    // base.
    if (r.answered && r.failure.code.empty()) known_ = r;
    if (till_.lineLost()) {
        {
            std::lock_guard<std::mutex> g(gate_);
            suspect_ = true;
        }
        wake_.notify_all();
        return std::nullopt;   // the keeper tells what became of the line
    }
    return r;
}

std::string Desk::settling() {
    std::lock_guard<std::mutex> g(gate_);
    return unsettled_ ? unsettled_->id : "";
}

bool Desk::lineOpen() {
    std::lock_guard<std::mutex> g(gate_);
    return open_;
}

Answer Desk::stored(const std::string& id) {
    // A malformed id is refused before the ledger is searched.
    if (!validId(id)) {
        Failure f;
        f.code = "invalid_field";
        f.field = "id";
        f.message = "id: must be 1 to 64 letters, digits and \"-_.:\"";
        return failed(f);
    }
    const std::optional<Entry> e = ledger_.find(id);
    if (!e) {
        Failure f;
        f.code = "not_found";
        f.message = "no request with id " + id;
        return failed(f);
    }
    json answer = answerAsStored(e->answer);
    // An unknown outcome is final, so its error is not retryable.
    if (e->state == kUnknown && answer.contains("error")) answer["error"]["retryable"] = false;
    {
        std::lock_guard<std::mutex> g(gate_);
        // While this entry is still unsettled, the live failure replaces the stored answer.
        if (unsettled_ && unsettled_->id == id) answer = failed(unsettled_->failure).body;
    }
    const std::string state = publicState(e->state);
    return succeeded({{"id", e->id},
                      {"kind", e->kind},
                      {"request", parsed(e->request)},
                      {"state", state},
                      {"printed", state == "printed" ? json(true) : state == "failed" ? json(false) : json()},
                      {"answer", answer},
                      {"attempts", e->attempts},
                      {"createdAt", e->created},
                      {"updatedAt", e->updated}});
}

// ---- the line and the settlements ------------------------------------------------------------

void Desk::tellLine() {
    if (!notify_) return;
    json e{{"event", Events::kLine}};
    {
        std::lock_guard<std::mutex> g(gate_);
        // An open line is "open". A closed line is "unreachable" once failures_ reaches
        // kAttemptsUntilUnreachable, and "reconnecting" before that.
        e["state"] = open_ ? "open" : failures_ >= kAttemptsUntilUnreachable ? "unreachable" : "reconnecting";
        e["since"] = isoTime(lineSince_);
        e["attempts"] = failures_;
        if (!lineError_.reason.empty())
            e["error"] = {{"reason", lineError_.reason}, {"message", lineError_.message}, {"at", isoTime(lineError_.at)}};
        // The steady-clock distance to the next attempt is added to the wall-clock now. An attempt
        // already due gives a time at or before now.
        if (!open_ && failures_ > 0)
            e["nextAttemptAt"] = isoTime(std::time(nullptr) + std::chrono::duration_cast<std::chrono::seconds>(
                                                                   nextAttempt_ - Clock::now()).count());
    }
    notify_(e);
}

void Desk::attempt() {
    const bool opened = line_.open();
    {
        std::lock_guard<std::mutex> g(gate_);
        const bool wasOpen = open_;
        open_ = opened;
        // Every attempt clears suspect_, since the line is now freshly opened or closed.
        suspect_ = false;
        if (opened) {
            failures_ = 0;
        } else {
            ++failures_;
            lineError_ = line_.error();
            // failures_ counts the failed attempts since the line was last open, and Line::pause
            // turns that count into the wait before the next try.
            nextAttempt_ = Clock::now() + Line::pause(failures_);
        }
        // lineSince_ changes only when the line flips between open and closed, or on the very
        // first attempt, so it dates the current state.
        if (opened != wasOpen || lineSince_ == 0) lineSince_ = std::time(nullptr);
    }
    tellLine();
    till_.forgetNumbers();
    // Before anything else once the line is there: what a failure left open is settled.
    if (opened) {
        settleAll();
        // Settling may itself lose the line; suspect_ then makes the keeper close and reopen it.
        if (till_.lineLost()) {
            std::lock_guard<std::mutex> g(gate_);
            suspect_ = true;
        }
    } else {
        // With the line down, the first left-open entry is held, so requests are refused rather
        // than run past it.
        holdLeftOpen();
    }
}

void Desk::lost(const LineError& why, bool deviceGone) {
    line_.close();
    {
        std::lock_guard<std::mutex> g(gate_);
        open_ = false;
        suspect_ = false;
        // failures_ starts again at 0 because the line had been open; losing it counts as no
        // failed attempt.
        failures_ = 0;
        lineError_ = why;
        lineSince_ = std::time(nullptr);
        // A device that went may be back already: tried at once. A silent register: after the
        // first pause.
        nextAttempt_ = deviceGone ? Clock::now() : Clock::now() + Line::pause(1);
    }
    tellLine();
}

void Desk::keeper() {
    std::unique_lock<std::mutex> g(gate_);
    while (!stop_) {
        // The state is copied and the gate released before any register work, because attempt,
        // lost and settleAll take the gate themselves.
        const bool open = open_, suspect = suspect_, unsettled = unsettled_.has_value();
        const Clock::time_point next = nextAttempt_;
        g.unlock();
        enum { Nothing, Attempt, Lost, Gone, Settle } work = Nothing;
        // A closed line is tried again when its device changed or its pause has passed. An open
        // line is dropped as gone if its device changed, closed as lost if it stopped answering,
        // and otherwise any unsettled outcome is tried again.
        if (!open) work = line_.deviceChanged() || Clock::now() >= next ? Attempt : Nothing;
        else if (line_.deviceChanged()) work = Gone;
        else if (suspect) work = Lost;
        else if (unsettled) work = Settle;
        // The keeper takes the turn as its own work, so it never touches the register while a
        // request holds it. If the turn is refused, nothing is done this pass.
        if (work != Nothing && turn_.take(Turn::kOwnWork, "") == Turn::Wait::Taken) {
            Held held(*this);
            if (work == Attempt) {
                attempt();
            } else if (work == Gone) {
                LineError why;
                why.reason = "missing";
                why.message = "the register's device " + line_.device() + " went away (unplugged?)";
                why.at = std::time(nullptr);
                lost(why, true);
            } else if (work == Lost) {
                // The register did not answer the last thing asked: the line is opened again.
                LineError why;
                why.reason = "no-answer";
                why.message = "the register on " + line_.device() + " stopped answering";
                why.at = std::time(nullptr);
                lost(why, false);
            } else if (work == Settle) {
                settleAll();
                if (till_.lineLost()) {
                    std::lock_guard<std::mutex> lock(gate_);
                    suspect_ = true;
                }
            }
        }
        g.lock();
        if (stop_) break;
        if (open_ && suspect_) continue;   // closed at once
        // Nothing to do now: wait for a request's news, the next attempt, or the next look at
        // the device (and the next try of a settlement).
        Clock::time_point until = Clock::now() + kWatchEvery;
        // A closed line sleeps at most until its next attempt. Otherwise kWatchEvery bounds the
        // sleep, so device changes and settlement retries are seen even without a wake.
        if (!open_ && nextAttempt_ < until) until = nextAttempt_;
        // wait_until releases the gate while it waits; requests wake it through wake_.
        wake_.wait_until(g, until);
    }
}

} // namespace Orn::Tools::Serve
