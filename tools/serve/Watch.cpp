/*
 * Keeps, for each register, a View that the front updates from its worker's state changes and its
 * worker's events, and renders that View without asking the register. worker(), event(), receipt()
 * and took() change the View under mutex_. Each change to state or events ends in restate(), which
 * stamps when the described state last changed. remember(), startOfShift(), answered() and
 * restate() expect the caller to hold the lock. view() hands out a copy, which describe() turns
 * into GET /registers' JSON and metrics() turns into exposition text for all registers at once.
 */
#include "tools/serve/Watch.h"

#include "tools/serve/Answer.h"
#include "tools/serve/Events.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;

// The switch names all four states; the final return only covers a value outside the enum.
const char* workerName(WorkerState s) {
    switch (s) {
    case WorkerState::Starting: return "starting";
    case WorkerState::Up: return "up";
    case WorkerState::Restarting: return "restarting";
    case WorkerState::Stopped: return "stopped";
    }
    return "stopped";
}

// A line that has sent no event yet (line still null) counts as open, so before the worker's first
// line event the state follows the worker alone.
bool lineOpen(const View& v) { return !v.line.is_object() || v.line.value("state", "") == "open"; }

// Whether what the last reading said of the register holds now: its worker is up, its line
// open, and the register answered since.
bool live(const View& v) { return v.worker == WorkerState::Up && lineOpen(v) && v.up && v.reading.is_object(); }

// The shift's age now, from one start for the whole shift (View::shiftStart).
long shiftAge(const View& v, std::time_t now) {
    // A closed shift is 0 seconds old; an open one whose start is not yet known gives -1. For
    // example, shiftStart 1000 and now 1600 give 600.
    const json& shift = v.reading.value("shift", json::object());
    if (!shift.value("open", false)) return 0;
    return v.shiftStart > 0 ? static_cast<long>(now - v.shiftStart) : -1;
}

} // namespace

// The checks run in order and the first match wins: the worker's state, then the line, then a
// settlement. A down worker reads as unreachable even while a settlement was in progress.
const char* registerState(const View& v) {
    if (v.worker == WorkerState::Starting) return "reconnecting";
    if (v.worker != WorkerState::Up) return "unreachable";
    // Only a line event whose state is "unreachable" makes the register unreachable here; any
    // other state that is not open reads as reconnecting.
    if (!lineOpen(v)) return v.line.value("state", "") == "unreachable" ? "unreachable" : "reconnecting";
    if (!v.settling.empty()) return "settling";
    return "serving";
}

// The worker starts as Starting, so restate() sets the state to "reconnecting" and stamps since
// with the construction time.
Watch::Watch(RegisterConfig config) : config_(std::move(config)) {
    view_.config = config_;
    // Counted from zero, so that a rate is there before the first receipt.
    view_.receipts["printed"] = 0;
    view_.settled["printed"] = view_.settled["not_printed"] = 0;
    restate();
}

void Watch::worker(WorkerState state, pid_t pid, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a Starting that follows Restarting counts as a restart. For example, Up, Restarting,
    // Starting counts one; a first Starting counts none.
    if (state == WorkerState::Starting && view_.worker == WorkerState::Restarting) ++view_.restarts;
    view_.worker = state;
    view_.pid = pid;
    view_.message = message;
    // The register opened when its worker became ready; nothing is known of it while none is.
    view_.up = state == WorkerState::Up;
    // With no worker up, nothing can be settling or running on the register, so both ids are
    // cleared rather than left over from the last worker.
    if (state != WorkerState::Up) view_.settling.clear();
    if (state != WorkerState::Up) view_.running.clear();
    restate();
}

// Called only from event(), which holds mutex_.
void Watch::answered() {
    view_.lastAnswer = std::time(nullptr);
}

void Watch::restate() {
    const std::string now = registerState(view_);
    // Events that leave the described state as it was keep the earlier since, so since tells how
    // long the state has lasted.
    if (now == view_.state) return;
    view_.state = now;
    view_.since = std::time(nullptr);
}

std::string Watch::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return view_.running;
}

void Watch::event(const json& e) {
    // The event's kind is read before the lock is taken, because it touches no shared state. Kinds
    // not listed below change nothing but still go through restate().
    const std::string kind = e.value("event", "");
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind == Events::kReceipt) {
        // An event without an outcome is counted under the empty key.
        ++view_.receipts[e.value("outcome", "")];
        remember(e);
    } else if (kind == Events::kSettled) {
        ++view_.settled[e.value("outcome", "")];
    } else if (kind == Events::kEvidence) {
        view_.up = e.value("up", false);
        if (view_.up) answered();
        // Evidence may leave the paper out; the last known paper state then stands.
        if (e.contains("paper")) view_.paper = e.value("paper", "");
    } else if (kind == Events::kSettling) {
        view_.settling = e.value("id", "");
    } else if (kind == Events::kRunning) {
        view_.running = e.value("id", "");
    } else if (kind == Events::kLine) {
        const bool open = e.value("state", "") == "open";
        // A reconnect is counted only when an open follows an earlier line event that was not
        // open. The first open after start, while line is still null, is not counted.
        if (open && view_.line.is_object() && !lineOpen(view_)) ++view_.reconnects;
        view_.line = e;
        view_.up = open;
        if (open) answered();
    } else if (kind == Events::kStore) {
        view_.store = e;
    } else if (kind == Events::kReading) {
        // A reading with up false keeps the previous reading, readAt and paper. live() then hides
        // them because up is false.
        view_.up = e.value("up", false);
        if (view_.up) {
            answered();
            view_.reading = e;
            view_.readAt = std::time(nullptr);
            view_.paper = e.value("paper", "");
            // readAt must be set before this call, because the shift's start is derived from it.
            startOfShift(e.value("shift", json::object()));
        }
    }
    restate();
}

void Watch::startOfShift(const json& shift) {
    // A closed shift, or a reading without an age, drops the carried start, so the next open shift
    // starts fresh.
    if (!shift.value("open", false) || !shift.contains("age")) {
        view_.shiftStart = 0;
        view_.shiftOpenedAt.clear();
        return;
    }
    // The register tells the age in whole minutes: the start is taken once a shift, and moved
    // only earlier, where the register's clock shows the shift older than carried on.
    const std::time_t start = view_.readAt - shift.value("age", 0L);
    const std::string opened = shift.value("openedAt", "");
    if (view_.shiftStart == 0 || opened != view_.shiftOpenedAt || start < view_.shiftStart) view_.shiftStart = start;
    view_.shiftOpenedAt = opened;
}

void Watch::receipt(const std::string& id, const std::string& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++view_.receipts[outcome];
    // Counted and listed exactly as a worker's receipt event, so front refusals show in the same
    // counts and lists.
    remember({{"id", id}, {"outcome", outcome}});
}

// Keeps only id, outcome, at and, when present and not null, receiptNumber and total. at defaults
// to now. The caller holds mutex_.
void Watch::remember(json receipt) {
    json r{{"id", receipt.value("id", "")}, {"outcome", receipt.value("outcome", "")}};
    for (const char* field : {"receiptNumber", "total"})
        if (receipt.contains(field) && !receipt[field].is_null()) r[field] = receipt[field];
    r["at"] = receipt.value("at", isoTime(std::time(nullptr)));
    // Each receipt goes into recent and into one of printed or refused; any outcome other than
    // "printed" counts as refused. Each list keeps at most kRecent entries, dropping the oldest.
    for (auto* list : {&view_.recent, r["outcome"] == "printed" ? &view_.printed : &view_.refused}) {
        list->push_front(r);
        if (list->size() > kRecent) list->pop_back();
    }
}

void Watch::took(const std::string& route, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A route's histogram is created on its first observation.
    view_.durations[route].observe(seconds);
}

View Watch::view() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so describe() and metrics() render without holding the lock.
    return view_;
}

json describe(const View& v, std::time_t now) {
    json d{{"name", v.config.name},
           {"path", "/registers/" + v.config.name},
           {"root", v.config.root},
           {"device", v.config.device},
           {"speed", v.config.speed > 0 ? json(v.config.speed) : json()},
           {"state", registerState(v)},
           {"up", v.worker == WorkerState::Up && lineOpen(v) && v.up},
           {"attempts", v.line.value("attempts", 0)},
           {"reconnects", v.reconnects},
           {"receipts", v.receipts},
           {"lastReceipts", v.recent},
           {"lastPrinted", v.printed},
           {"lastRefused", v.refused}};
    if (v.since > 0) d["since"] = isoTime(v.since);
    if (v.lastAnswer > 0) d["lastAnswerAt"] = isoTime(v.lastAnswer);
    if (v.line.contains("error")) d["lastError"] = v.line["error"];
    if (!lineOpen(v) && v.line.contains("nextAttemptAt")) d["nextAttemptAt"] = v.line["nextAttemptAt"];
    if (!v.running.empty()) d["running"] = v.running;
    json worker{{"state", workerName(v.worker)}, {"restarts", v.restarts}};
    if (v.pid > 0) worker["pid"] = v.pid;
    if (!v.message.empty()) worker["message"] = v.message;
    d["worker"] = worker;
    if (!v.settling.empty()) d["settling"] = v.settling;
    // Paper, shift, serial number and checkedAt appear only while the last reading still holds.
    // Otherwise the description stops at the worker and line fields.
    if (!live(v)) return d;
    if (!v.paper.empty()) d["paper"] = v.paper;
    json shift = v.reading.value("shift", json::object());
    // The register's rounded age is replaced by an age carried from shiftStart to now. For
    // example, 86400 seconds or more marks the shift expired.
    shift.erase("age");
    const long age = shiftAge(v, now);
    if (shift.value("open", false) && age >= 0) {
        shift["ageSeconds"] = age;
        shift["expired"] = age >= 24 * 3600;
    }
    d["shift"] = shift;
    if (v.reading.contains("serialNumber")) d["serialNumber"] = v.reading["serialNumber"];
    d["checkedAt"] = isoTime(v.readAt);
    return d;
}

namespace {

// Each family once, with a sample (or several) a register.
template <typename F>
void family(Exposition& out, const std::vector<View>& views, const char* name, const char* type, const char* help,
            F&& samples) {
    // The family's header is written once, then each register's samples; a register may add none.
    out.family(name, type, help);
    for (const View& v : views) samples(v, Labels{{"register", v.config.name}});
}

// What the register is like now.
void gauges(Exposition& out, const std::vector<View>& views, std::time_t now) {
    auto each = [&](const char* name, const char* help, auto&& samples) { family(out, views, name, "gauge", help, samples); };
    each("norvex_register_up", "1 while the register answers (its line open, its last request or status read answered), else 0",
         [&](const View& v, const Labels& l) {
             out.sample("norvex_register_up", l, v.worker == WorkerState::Up && lineOpen(v) && v.up);
         });
    each("norvex_register_last_answer_timestamp_seconds",
         "When the register last answered, in seconds since 1970 (only once it has answered since the service started)",
         [&](const View& v, const Labels& l) {
             // No sample until the register has answered since the service started.
             if (v.lastAnswer > 0) out.sample("norvex_register_last_answer_timestamp_seconds", l, static_cast<double>(v.lastAnswer));
         });
    each("norvex_paper_out", "1 while the register is out of paper, 0 while it has paper (only while it answers)",
         [&](const View& v, const Labels& l) {
             if (live(v) && !v.paper.empty()) out.sample("norvex_paper_out", l, v.paper == "out");
         });
    each("norvex_shift_open", "1 while the register's shift is open (only while it answers)",
         [&](const View& v, const Labels& l) {
             if (live(v)) out.sample("norvex_shift_open", l, v.reading["shift"].value("open", false));
         });
    each("norvex_shift_age_seconds",
         "Seconds since the open shift was opened, by the register's clock; 0 while it is closed. At 24 hours the "
         "register refuses receipts until a Z report",
         [&](const View& v, const Labels& l) {
             // -1 means the register is not live or the start is not known, and then no sample is
             // given; a closed shift gives 0.
             const long age = live(v) ? shiftAge(v, now) : -1;
             if (age >= 0) out.sample("norvex_shift_age_seconds", l, static_cast<double>(age));
         });
    each("norvex_register_settling",
         "1 while a request's lost outcome is being settled: the register takes no other request meanwhile",
         [&](const View& v, const Labels& l) {
             // Registers without a running worker give no sample rather than 0.
             if (v.worker == WorkerState::Up) out.sample("norvex_register_settling", l, !v.settling.empty());
         });
}

// A counter's samples by outcome.
void byOutcome(Exposition& out, const char* name, const View& v, const std::map<std::string, uint64_t>& counts) {
    // One sample per outcome key, including the zero keys set by the constructor.
    for (const auto& [outcome, n] : counts)
        out.sample(name, {{"register", v.config.name}, {"outcome", outcome}}, static_cast<double>(n));
}

// What happened since the service started.
void counts(Exposition& out, const std::vector<View>& views) {
    family(out, views, "norvex_receipts_total", "counter",
         "Receipts by outcome: printed (each receipt once, also when a settlement finds it printed), or the error "
         "code a request for a receipt was answered with",
         [&](const View& v, const Labels&) { byOutcome(out, "norvex_receipts_total", v, v.receipts); });
    family(out, views, "norvex_lost_answers_settled_total", "counter",
         "Requests whose outcome was left open (a lost answer, a worker gone in the middle) and then told by the "
         "register's numbers: printed, not_printed, or unknown where the numbers could not tell",
         [&](const View& v, const Labels&) { byOutcome(out, "norvex_lost_answers_settled_total", v, v.settled); });
    family(out, views, "norvex_request_duration_seconds", "histogram", "Seconds the service took to answer a request of the register's routes",
         [&](const View& v, const Labels&) {
             for (const auto& [route, h] : v.durations)
                 out.histogram("norvex_request_duration_seconds", {{"register", v.config.name}, {"route", route}}, h);
         });
    family(out, views, "norvex_reconnects_total", "counter",
           "Times the register's line was opened again after it was lost (its device gone, or the register silent)",
           [&](const View& v, const Labels& l) {
               out.sample("norvex_reconnects_total", l, static_cast<double>(v.reconnects));
           });
    family(out, views, "norvex_worker_restarts_total", "counter", "Times the register's worker process was started again",
           [&](const View& v, const Labels& l) {
               out.sample("norvex_worker_restarts_total", l, static_cast<double>(v.restarts));
           });
}

} // namespace

// Every family is written once over all views: the gauges first, then the counters, then the
// store's metrics.
std::string metrics(const std::vector<View>& views, std::time_t now) {
    Exposition out;
    gauges(out, views, now);
    counts(out, views);
    storeMetrics(out, views);
    return out.text();
}

} // namespace Orn::Tools::Serve
