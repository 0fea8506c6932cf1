#include "tools/serve/Desk.h"

#include <ctime>

#include "tools/serve/Events.h"
#include "tools/serve/Outbox.h"

namespace norvex_tool::serve {

namespace {

using nlohmann::json;

std::string now() { return isoTime(std::time(nullptr)); }

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json parsed(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    return j.is_discarded() ? json() : j;
}

// What GET /receipts/ID says of a stored state.
const char* publicState(const std::string& state) {
    if (state == kPrinted) return "printed";
    if (state == kFailed) return "failed";
    return "unknown";
}

// Failures that show the register not answering.
bool unanswered(const std::string& code) {
    return code == "register_unreachable" || code == "outcome_unknown" || code == "device_unavailable";
}

} // namespace

Desk::Desk(const norvex_host::Library& lib, const std::string& ledgerPath, Notify notify)
    : ledger_(ledgerPath), till_(lib, ledger_), notify_(std::move(notify)) {}

Desk::~Desk() {
    {
        std::lock_guard<std::mutex> g(gate_);
        stop_ = true;
    }
    wake_.notify_all();
    if (settler_.joinable()) settler_.join();
}

void Desk::keepDocuments(json stamp, std::function<void()> written) {
    ledger_.within(outbox::create);
    stamp_ = std::move(stamp);
    written_ = std::move(written);
    till_.keepDrafts();
}

void Desk::start() {
    settleAll();
    settler_ = std::thread([this] { settler(); });
}

std::optional<Answer> Desk::gateRefusal(const std::string& id) {
    std::lock_guard<std::mutex> g(gate_);
    if (!unsettled_) return std::nullopt;
    if (unsettled_->id == id) return failed(unsettled_->failure);
    Failure f;
    f.code = "busy";
    f.id = unsettled_->id;
    f.message = "nothing was done: the register is still to settle the outcome of request " + unsettled_->id +
                "; repeat after Retry-After";
    return failed(f);
}

Answer Desk::operation(Kind kind, const std::string& body) {
    std::string id;
    const Answer a = operate(kind, body, id);
    // A printed receipt is told once, when it prints (record); every refusal as it is answered.
    if (kind == Kind::Receipt && a.status != 200 && notify_)
        notify_({{"event", events::kReceipt}, {"id", id}, {"outcome", a.body.value("/error/code"_json_pointer, "")}});
    return a;
}

Answer Desk::operate(Kind kind, const std::string& body, std::string& id) {
    Request r;
    try {
        r = parseRequest(kind, body);
    } catch (const BadRequest& b) {
        Failure f;
        f.code = b.code;
        f.field = b.field;
        f.message = b.what();
        return failed(f);
    }
    id = r.id;
    if (std::optional<Answer> refusal = gateRefusal(r.id)) return *refusal;
    std::lock_guard<std::mutex> lock(register_);
    // A request ahead of this one may have left its outcome open.
    if (std::optional<Answer> refusal = gateRefusal(r.id)) return *refusal;
    if (!r.idGiven) id = r.id = std::string(kindName(kind)) + "-" + std::to_string(std::time(nullptr)) + "-" +
                                std::to_string(++unnamed_);
    const std::string request = dump(r.canonical());
    if (const std::optional<Entry> e = ledger_.find(r.id)) {
        if (e->request != request) {
            Failure f;
            f.code = "id_conflict";
            f.field = "id";
            f.message = "id " + r.id + " was used for another request";
            return failed(f);
        }
        // Only what printed is final; what printed nothing runs again.
        if (e->state != kFailed) return storedAnswer(*e);
    }
    return runRequest(r, request);
}

Answer Desk::runRequest(Request& r, const std::string& request) {
    Entry e;
    e.id = r.id;
    e.kind = kindName(r.kind);
    e.request = request;
    if (r.kind != Kind::Receipt) {
        // What tells, after a lost answer, whether the register did it: its next document.
        const Numbers before = till_.numbers();
        if (!before.known()) {
            Failure f;
            f.code = "register_unreachable";
            f.step = e.kind;
            return failed(f);
        }
        e.documentBefore = before.document;
    }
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
        ledger_.finish(id, kPrinted, a.status, dump(a.body), o.document, now(), keep([&](sqlite3* db) {
                           outbox::printed(db, id, a.body, *stamp_);
                       }));
        if (written_) written_();
        return a;
    }
    Failure f = o.failure;
    if (o.result != Result::Failed) f.id = id;
    const Answer a = failed(f);
    if (o.result == Result::Pending) {
        {
            std::lock_guard<std::mutex> g(gate_);
            if (!unsettled_ || unsettled_->id != id) unsettled_ = Unsettled{id, f, std::chrono::steady_clock::now()};
            else unsettled_->failure = f;
        }
        wake_.notify_all();
        if (notify_) notify_({{"event", events::kSettling}, {"id", id}});
        return a;
    }
    ledger_.finish(id, o.result == Result::Failed ? kFailed : kUnknown, a.status, dump(a.body), -1, now(),
                   keep([&](sqlite3* db) { outbox::dropped(db, id); }));
    return a;
}

void Desk::tell(const Entry& e, const Outcome& o) {
    if (!notify_) return;
    const bool printed = o.result == Result::Printed;
    if (o.settled)
        notify_({{"event", events::kSettled},
                 {"kind", e.kind},
                 {"outcome", printed ? "printed" : o.result == Result::Failed ? "not_printed" : "unknown"}});
    const bool receipt = e.kind == kindName(Kind::Receipt);
    if (printed && receipt)
        notify_({{"event", events::kReceipt},
                 {"id", e.id},
                 {"outcome", "printed"},
                 {"receiptNumber", o.answer.value("receiptNumber", json())},
                 {"total", o.answer.value("total", json())},
                 {"at", o.answer.value("printedAt", now())}});
    json evidence{{"event", events::kEvidence}, {"up", printed || !unanswered(o.failure.code)}};
    if (printed && receipt) evidence["paper"] = "loaded";
    if (!printed && o.failure.code == "paper_out") evidence["paper"] = "out";
    notify_(evidence);
}

Answer Desk::storedAnswer(const Entry& e) {
    if (e.state != kPrinted && e.state != kFailed && e.state != kUnknown) {
        // Left open but not held by the gate: settle it now, as the gate would.
        const Outcome o = till_.settle(e, false);
        return record(e, o);
    }
    Answer a;
    a.status = e.status;
    a.body = parsed(e.answer);
    if (a.status == 503) a.retryAfter = kRetryAfterSeconds;
    return a;
}

bool Desk::settleAll() {
    std::lock_guard<std::mutex> lock(register_);
    for (const Entry& e : ledger_.unsettled()) {
        bool reportMayBePrinting = true;
        {
            std::lock_guard<std::mutex> g(gate_);
            if (unsettled_ && unsettled_->id == e.id)
                reportMayBePrinting = std::chrono::steady_clock::now() - unsettled_->since < kReportPrinting;
        }
        const Outcome o = till_.settle(e, reportMayBePrinting);
        record(e, o);
        if (o.result == Result::Pending) return false;
    }
    bool opened = false;
    {
        std::lock_guard<std::mutex> g(gate_);
        opened = unsettled_.has_value();
        unsettled_.reset();
    }
    if (opened && notify_) notify_({{"event", events::kSettling}, {"id", ""}});
    return true;
}

void Desk::settler() {
    std::unique_lock<std::mutex> g(gate_);
    while (!stop_) {
        if (!unsettled_) {
            wake_.wait(g);
            continue;
        }
        g.unlock();
        const bool settled = settleAll();
        g.lock();
        if (!settled && !stop_) wake_.wait_for(g, kSettleRetry);
    }
}

Answer Desk::status() {
    {
        // The register is the settler's until the outcome is known: say whose it is.
        std::lock_guard<std::mutex> g(gate_);
        if (unsettled_) return failed(unsettled_->failure);
    }
    std::lock_guard<std::mutex> lock(register_);
    return Till::status(till_.read());
}

std::optional<Reading> Desk::reading() {
    if (!settling().empty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(register_);
    if (!settling().empty()) return std::nullopt;
    const Reading r = till_.read(known_ ? &*known_ : nullptr);
    if (r.answered && r.failure.code.empty()) known_ = r;
    return r;
}

std::string Desk::settling() {
    std::lock_guard<std::mutex> g(gate_);
    return unsettled_ ? unsettled_->id : "";
}

Answer Desk::stored(const std::string& id) {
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
    json answer = parsed(e->answer);
    {
        std::lock_guard<std::mutex> g(gate_);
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

} // namespace norvex_tool::serve
