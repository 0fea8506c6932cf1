#include "tools/serve/Service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/NorvexHost.h"
#include "tools/serve/Ledger.h"
#include "tools/serve/Request.h"
#include "tools/serve/Till.h"

namespace serve {

namespace {

using nlohmann::json;

constexpr const char* kAddress = "127.0.0.1";
constexpr const char* kJson = "application/json";
constexpr size_t kMaxBody = 64 * 1024;
constexpr const char* kTokenFile = "norvex_serve.token";
constexpr const char* kLedgerFile = "norvex_serve.db";
constexpr size_t kTokenBytes = 32;

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dump(body), kJson);
}

void error(httplib::Response& res, int status, const std::string& why) {
    reply(res, status, json{{"ok", false}, {"error", why}});
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool sameSecret(const std::string& a, const std::string& b) {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
    return diff == 0;
}

// The token every request carries: made at the first start, readable by this user only.
std::string token(const std::string& path) {
    std::ifstream in(path);
    std::string t;
    if (in >> t && t.size() == 2 * kTokenBytes) return t;
    unsigned char raw[kTokenBytes];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(raw), sizeof raw)) throw std::runtime_error("no random bytes for a token");
    static const char* hex = "0123456789abcdef";
    t.clear();
    for (unsigned char c : raw) {
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const std::string line = t + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write " + path);
    return t;
}

class Service {
public:
    Service(const Options& options, const std::string& dataDir, const norvex_host::Library& lib)
        : token_(token(dataDir + "/" + kTokenFile)), ledger_(dataDir + "/" + kLedgerFile),
          till_(lib, ledger_) {
        for (const std::string& o : options.origins) origins_.push_back(lower(o));
    }

    // What a dead service left open is settled before anything new is taken.
    void settleLeftovers() {
        for (const Entry& e : ledger_.unsettled()) {
            const Outcome o = till_.settle(e);
            if (o.known) ledger_.done(e.id, o.status, dump(o.answer));
        }
    }

    bool listen(int port) {
        server_.set_payload_max_length(kMaxBody);
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
        });
        // Errors of the server itself (no route, a body too large) answer in JSON too.
        server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) error(res, res.status, "HTTP status " + std::to_string(res.status));
        });
        server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
            std::string why = "internal error";
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                why += std::string(": ") + x.what();
            } catch (...) {
            }
            error(res, 500, why);
        });
        routes();
        port_ = port == 0 ? server_.bind_to_any_port(kAddress) : (server_.bind_to_port(kAddress, port) ? port : -1);
        return port_ > 0;
    }

    int port() const { return port_; }

    void serve() {
        std::thread watcher([this] {
            while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            server_.stop();
        });
        server_.listen_after_bind();
        g_stop = true;
        watcher.join();
    }

private:
    // Host, origin, preflight and token: false when the request is answered already.
    bool admit(const httplib::Request& req, httplib::Response& res) {
        // Only names of this computer: a page elsewhere cannot reach the service through DNS.
        const std::string host = lower(req.get_header_value("Host"));
        const std::string port = ":" + std::to_string(port_);
        if (host != "127.0.0.1" + port && host != "localhost" + port) {
            error(res, 403, "the service answers to 127.0.0.1 and localhost only");
            return false;
        }
        const std::string origin = req.get_header_value("Origin");
        if (!origin.empty()) {
            if (std::find(origins_.begin(), origins_.end(), lower(origin)) == origins_.end()) {
                error(res, 403, "origin " + origin + " is not allowed (see --allow-origin)");
                return false;
            }
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Vary", "Origin");
        }
        if (req.method == "OPTIONS") {
            res.set_header("Access-Control-Allow-Methods", "GET, POST");
            res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
            res.set_header("Access-Control-Max-Age", "600");
            res.status = 204;
            return false;
        }
        const std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) != 0 || !sameSecret(auth.substr(7), token_)) {
            res.set_header("WWW-Authenticate", "Bearer");
            error(res, 401, "a bearer token is required (the file " + std::string(kTokenFile) +
                                " in the service's data directory)");
            return false;
        }
        return true;
    }

    void routes() {
        const struct {
            const char* path;
            Kind kind;
        } kOperations[] = {{"/receipts", Kind::Receipt}, {"/cash-in", Kind::CashIn}, {"/cash-out", Kind::CashOut},
                           {"/x-report", Kind::XReport}, {"/z-report", Kind::ZReport}};
        for (const auto& op : kOperations) {
            const Kind kind = op.kind;
            server_.Post(op.path, [this, kind](const httplib::Request& req, httplib::Response& res) {
                operation(kind, req.body, res);
            });
        }
        server_.Get("/status", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            const Outcome o = till_.status();
            reply(res, o.known && o.status == 200 ? 200 : 503, o.answer);
        });
        server_.Get(R"(/receipts/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string id = req.matches[1];
            if (!validId(id)) return error(res, 400, "id must be 1 to 64 letters, digits and \"-_.:\"");
            std::lock_guard<std::mutex> lock(mutex_);
            const std::optional<Entry> e = ledger_.find(id);
            if (!e) return error(res, 404, "no request with id " + id);
            answerStored(*e, res);
        });
    }

    void operation(Kind kind, const std::string& body, httplib::Response& res) {
        Request r;
        try {
            r = parseRequest(kind, body);
        } catch (const BadRequest& e) {
            return error(res, 400, e.what());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        settleLeftovers();
        if (const std::optional<Entry> e = ledger_.find(r.id)) {
            if (e->digest != r.digest) return error(res, 409, "id " + r.id + " was used for another request");
            return answerStored(*e, res);
        }
        Entry e;
        e.id = r.id;
        e.kind = kindName(kind);
        e.digest = r.digest;
        if (kind != Kind::Receipt) {
            // What tells, after a failure, whether the register did it: its next document.
            const Numbers before = till_.numbers();
            if (!before.known()) return error(res, 503, "the register does not answer: nothing was done");
            e.documentBefore = before.document;
        }
        ledger_.start(e);
        const Outcome o = till_.run(r);
        if (o.known) ledger_.done(r.id, o.status, dump(o.answer));
        reply(res, o.status, o.answer);
    }

    // A stored answer, or the outcome settled now.
    void answerStored(const Entry& e, httplib::Response& res) {
        if (e.state == kDone) {
            const json answer = json::parse(e.answer, nullptr, false);
            return reply(res, e.status, answer.is_discarded() ? json{{"ok", false}} : answer);
        }
        const Outcome o = till_.settle(e);
        if (o.known) ledger_.done(e.id, o.status, dump(o.answer));
        reply(res, o.status, o.answer);
    }

    std::string token_;
    Ledger ledger_;
    Till till_;
    std::vector<std::string> origins_;
    httplib::Server server_;
    std::mutex mutex_;
    int port_ = -1;
};

} // namespace

int run(const Options& options) {
    const std::string& dataDir = options.dataDir;
    struct stat st {};
    if (stat(dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("the data directory " + dataDir + " does not exist");
    // The library keeps its journal and log beside the service's ledger.
    setenv("NORVEX_DATA_DIR", dataDir.c_str(), 1);

    std::optional<norvex_host::Emulator> emu;
    std::string device = options.device;
    if (options.emulator) {
        emu.emplace(options.emulatorProgram);
        device = emu->path();
    }
    if (device.empty()) throw std::runtime_error("serve needs --device PATH or --emulator");
    norvex_host::Library lib(options.library);
    if (norvex_host::openOnDevice(lib, device) != 0) {
        std::fprintf(stderr, "norvex: the register on %s does not open\n", device.c_str());
        return 1;
    }
    int code = 0;
    {
        Service service(options, dataDir, lib);
        service.settleLeftovers();
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);
        if (!service.listen(options.port)) {
            std::fprintf(stderr, "norvex: cannot listen on %s:%d\n", kAddress, options.port);
            code = 1;
        } else {
            std::printf("http://%s:%d/\n%s/%s\n", kAddress, service.port(), dataDir.c_str(), kTokenFile);
            std::fflush(stdout);
            service.serve();
        }
    }
    lib.call<int32_t>("CloseDLL");
    return code;
}

} // namespace serve
