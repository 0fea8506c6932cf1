/*
 * Serves the emulator's web console over HTTP. start binds the loopback address, registers the
 * routes and runs the server's listen loop on a thread of its own. Every request first passes a
 * guard on its Host header, and POSTs also on the control header. Then a route serves the page's
 * files, builds a JSON or text view, opens an event stream, or changes the emulator. Event streams
 * each hold a pool thread while they wait on the emulator's change count, and stop wakes them
 * through stopping_ and wakeWaiters before it ends and joins the server.
 */
#include "emulator/web/WebConsole.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "emulator/Script.h"
#include "emulator/web/PageFiles.h"
#include "emulator/web/Views.h"

namespace Orn::Emu {

namespace {

// The server binds to this address only, so other machines cannot connect. The Host check below is
// a separate guard.
constexpr const char* kHost = "127.0.0.1";
constexpr const char* kJson = "application/json";
constexpr size_t kMaxTrace = Emulator::kTraceSize;
constexpr std::chrono::milliseconds kKeepAlive{15000};   // a comment line keeps idle event streams open
// A stream waiting for a change still looks this often whether its page is gone, which frees
// the thread the page held.
constexpr std::chrono::milliseconds kPageCheck{2000};
constexpr size_t kThreads = 16;          // each open page holds one for its event stream

// A whole number within [lo, hi] from a request parameter; false when absent or malformed.
bool number(const httplib::Request& req, const char* name, long lo, long hi, long& out) {
    // strtol must consume the whole text: "12x" stops at 'x' and fails, and an empty text fails
    // too. The parsed value must also lie in [lo, hi].
    if (!req.has_param(name)) return false;
    const std::string v = req.get_param_value(name);
    char* end = nullptr;
    out = std::strtol(v.c_str(), &end, 10);
    return !v.empty() && *end == 0 && out >= lo && out <= hi;
}

void reply(httplib::Response& res, int status, const std::string& error = {}) {
    res.status = status;
    // The body is {"ok":true}, or {"ok":false,"error":...}. The replace handler substitutes bytes
    // that are not valid UTF-8 instead of throwing.
    nlohmann::json body{{"ok", error.empty()}};
    if (!error.empty()) body["error"] = error;
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
}

// Only names of this computer may address the console (no other site through DNS rebinding).
bool localHost(const std::string& host) {
    // Drops whatever follows the last colon: "localhost:8080" gives "localhost". A host without a
    // colon is kept whole. A missing Host header reads as empty and is refused.
    const std::string name = host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
    return name == "127.0.0.1" || name == "localhost";
}

} // namespace

WebConsole::WebConsole(Emulator& emu) : emu_(emu) {}

WebConsole::~WebConsole() { stop(); }

bool WebConsole::start(int port, std::string* error) {
    // Calling start again while it runs changes nothing, and the port stays as it was.
    if (server_) return true;
    server_ = std::make_unique<httplib::Server>();
    // The pool is set before the routes and the listen loop, so every connection runs on one of
    // its kThreads threads.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    routes();
    // bind_to_any_port returns the chosen port, or a negative number when it fails. A failed
    // bind_to_port maps to -1, so both failures land below.
    port_ = port == 0 ? server_->bind_to_any_port(kHost) : (server_->bind_to_port(kHost, port) ? port : -1);
    if (port_ <= 0) {
        if (error) *error = "cannot listen on " + std::string(kHost) + ":" + std::to_string(port);
        server_.reset();
        port_ = 0;
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() can end the server only once it runs.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void WebConsole::stop() {
    if (!server_) return;
    // stopping_ is set before the waiters are woken, so a woken sendNext sees it and ends its
    // stream instead of waiting again.
    stopping_ = true;
    emu_.wakeWaiters();   // event streams waiting for a change end now
    // Ends the listen loop, which lets the join below return.
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    port_ = 0;
}

void WebConsole::routes() {
    guardRequests();
    servePageFiles();
    serveViews();
    serveEvents();
    serveControls();
}

void WebConsole::guardRequests() {
    // Returning Handled sends the 403 and skips routing. Unhandled passes the request on to its
    // route.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!localHost(req.get_header_value("Host"))) {
            reply(res, 403, "this console answers to 127.0.0.1 and localhost only");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only the header's presence is checked, whatever its value.
        if (req.method == "POST" && !req.has_header(kControlHeader)) {
            reply(res, 403, std::string("controls need the header ") + kControlHeader);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

void WebConsole::servePageFiles() {
    for (size_t i = 0; i < kPageFileCount; ++i) {
        const PageFile& f = kPageFiles[i];
        // The lambda keeps a reference to the table entry and sends its bytes with the entry's
        // content type.
        auto serve = [&f](const httplib::Request&, httplib::Response& res) {
            res.set_content(reinterpret_cast<const char*>(f.data), f.size, f.type);
        };
        server_->Get(f.path, serve);
        if (std::string(f.path) == "/index.html") server_->Get("/", serve);
    }
}

void WebConsole::serveViews() {
    httplib::Server& s = *server_;
    s.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(stateJson(emu_), kJson);
    });
    s.Get("/tape", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(tapeText(emu_), "text/plain; charset=utf-8");
    });
    s.Get("/paper", [this](const httplib::Request& req, httplib::Response& res) {
        long from = 0;
        // With no "from", from stays 0 and the whole paper is sent.
        if (req.has_param("from") && !number(req, "from", 0, 0x7FFFFFFF, from))
            return reply(res, 400, "from must be a line number");
        res.set_content(paperJson(emu_, static_cast<size_t>(from)), kJson);
    });
    s.Get("/trace", [this](const httplib::Request& req, httplib::Response& res) {
        // With no "limit", the whole trace buffer (kMaxTrace entries) is sent.
        long limit = static_cast<long>(kMaxTrace);
        if (req.has_param("limit") && !number(req, "limit", 0, static_cast<long>(kMaxTrace), limit))
            return reply(res, 400, "limit must be 0 to " + std::to_string(kMaxTrace));
        res.set_content(traceJson(emu_, static_cast<size_t>(limit)), kJson);
    });
}

struct WebConsole::EventStream {
    uint64_t sent = ~uint64_t{0};   // no count yet: the first call tells the current one
    std::chrono::steady_clock::time_point idleSince = std::chrono::steady_clock::now();
};

// Live updates: an event each time the emulator changed; the page then fetches what it shows.
void WebConsole::serveEvents() {
    server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        // Counted when the stream opens. The releaser below uncounts it when the stream ends for
        // any reason.
        ++listeners_;
        // The stream's state must outlive each call of the provider, so the lambda holds it by
        // shared pointer.
        auto stream = std::make_shared<EventStream>();
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](size_t, httplib::DataSink& sink) { return sendNext(*stream, sink); },
            [this](bool) { --listeners_; });
    });
}

bool WebConsole::sendNext(EventStream& stream, httplib::DataSink& sink) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // Returning false ends the chunked response.
        if (stopping_ || !sink.is_writable()) return false;
        const Clock::duration idle = Clock::now() - stream.idleSince;
        if (idle >= kKeepAlive) {
            stream.idleSince = Clock::now();
            // A line starting with ':' is a comment in the event-stream format, which the page
            // ignores.
            return sink.write(":\n\n", 3);
        }
        // Example: idle 14.5 s gives min(2000, 500) = 500 ms, so the keep-alive goes out on time.
        // Idle 3 s gives min(2000, 12000) = 2000 ms, so the writability check comes back sooner.
        const auto wait = std::min(kPageCheck, std::chrono::ceil<std::chrono::milliseconds>(kKeepAlive - idle));
        const std::optional<uint64_t> now = emu_.waitForChange(stream.sent, wait, &stopping_);
        if (!now) return false;   // the console or the emulator stops
        // An equal count means the wait only timed out. The loop then rechecks stopping_,
        // writability and keep-alive.
        if (*now != stream.sent) {
            stream.sent = *now;
            stream.idleSince = Clock::now();
            const std::string event = "event: change\ndata: " + std::to_string(*now) + "\n\n";
            return sink.write(event.data(), event.size());
        }
    }
}

void WebConsole::serveControls() {
    httplib::Server& s = *server_;
    s.Post("/control/paper", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string state = req.get_param_value("state");
        if (state != "out" && state != "in") return reply(res, 400, "state must be out or in");
        // The register is changed under the emulator's lock. changed() then lets the event streams
        // tell the pages.
        emu_.withRegister([&](Register& r) { r.setPaperOut(state == "out"); });
        emu_.changed();
        reply(res, 200);
    });
    s.Post("/control/line", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string state = req.get_param_value("state");
        if (state != "unplugged" && state != "plugged") return reply(res, 400, "state must be unplugged or plugged");
        std::string err;
        // Unplugging is attempted only when the line is plugged, so unplugging an unplugged line
        // succeeds doing nothing. A failed plug or unplug answers 500 with its reason.
        if (state == "plugged" ? !emu_.plug(&err) : emu_.plugged() && !emu_.unplug(&err)) return reply(res, 500, err);
        reply(res, 200);
    });
    s.Post("/control/fault", [this](const httplib::Request& req, httplib::Response& res) {
        const FaultControl* f = findFault(req.get_param_value("name"));
        if (!f) return reply(res, 400, "unknown fault");
        long value = 0;
        // A missing value fails too, since number needs the parameter present.
        if (!number(req, "value", 0, f->max, value))
            return reply(res, 400, "value must be 0 to " + std::to_string(f->max));
        f->set(emu_, static_cast<int>(value), -1);
        reply(res, 200);
    });
    s.Post("/control/script", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string line = req.get_param_value("line");
        std::string err;
        const bool ok = runScript(emu_, line, &err);
        // changed() is called whether the script line succeeded or not.
        emu_.changed();
        if (!ok) return reply(res, 400, err);
        reply(res, 200);
    });
}

} // namespace Orn::Emu
