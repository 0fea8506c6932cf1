#include "tools/serve/Desk.h"

#include <ctime>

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

} // namespace

Desk::Desk(const norvex_host::Library& lib, const std::string& ledgerPath) : ledger_(ledgerPath), till_(lib, ledger_) {}

Desk::~Desk() {
    {
        std::lock_guard<std::mutex> g(gate_);
        stop_ = true;
    }
    wake_.notify_all();
    if (settler_.joinable()) settler_.join();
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
    if (std::optional<Answer> refusal = gateRefusal(r.id)) return *refusal;
    std::lock_guard<std::mutex> lock(register_);
    // A request ahead of this one may have left its outcome open.
    if (std::optional<Answer> refusal = gateRefusal(r.id)) return *refusal;
    if (!r.idGiven) r.id = std::string(kindName(kind)) + "-" + std::to_string(std::time(nullptr)) + "-" +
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
    return record(e.id, till_.run(r, e));
}

Answer Desk::record(const std::string& id, const Outcome& o) {
    if (o.result == Result::Printed) {
        json body = o.answer;
        body["id"] = id;
        const Answer a = succeeded(body);
        ledger_.finish(id, kPrinted, a.status, dump(a.body), o.document, now());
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
        return a;
    }
    ledger_.finish(id, o.result == Result::Failed ? kFailed : kUnknown, a.status, dump(a.body), -1, now());
    return a;
}

Answer Desk::storedAnswer(const Entry& e) {
    if (e.state != kPrinted && e.state != kFailed && e.state != kUnknown) {
        // Left open but not held by the gate: settle it now, as the gate would.
        const Outcome o = till_.settle(e, false);
        return record(e.id, o);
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
        record(e.id, o);
        if (o.result == Result::Pending) return false;
    }
    std::lock_guard<std::mutex> g(gate_);
    unsettled_.reset();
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
    return till_.status();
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
