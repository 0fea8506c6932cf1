#include "tools/serve/Front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tools/serve/Answer.h"
#include "tools/serve/Files.h"
#include "tools/serve/Fleet.h"
#include "tools/serve/Page.h"
#include "tools/serve/Request.h"

namespace Orn::Tools::Serve {

namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kPreflightMaxAge = "600";   // seconds a browser may keep a preflight's answer

const struct {
    const char* path;
    Kind kind;
} kOperations[] = {{"/receipts", Kind::Receipt}, {"/cash-in", Kind::CashIn}, {"/cash-out", Kind::CashOut},
                   {"/x-report", Kind::XReport}, {"/z-report", Kind::ZReport}};
constexpr const char* kStatusPath = "/status";
constexpr const char* kStoredPath = "/receipts/{id}";
// A register's routes are its own under this prefix; those of --device's also at the root.
constexpr const char* kRegisterPrefix = "/registers/{register}";
constexpr const char* kRegistersPath = "/registers";
constexpr const char* kMetricsPath = "/metrics";
constexpr size_t kMetricsThreads = 2;   // a scrape or two at a time
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
// The page's own script and styles only, its calls to this service only, never in a frame.
constexpr const char* kPagePolicy = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// The prefixes as httplib's patterns: the register's name is the first match where there is one.
constexpr const char* kPrefixPatterns[] = {"", "/registers/([^/]+)"};
// Threads answering requests: a register's requests wait for it, so each register has its own
// share and one that hangs never takes another's.
constexpr size_t kThreadsEach = 8;
constexpr size_t kThreadsShared = 4;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The socket of a request's connection, found by its two ends among this process's descriptors
// (cpp-httplib 0.11 hands a handler no socket); -1 when none is found. The connection stays
// open while its handler runs.
int connectionOf(const httplib::Request& req) {
    return findDescriptor([&req](int fd, const struct stat& st) {
        sockaddr_storage peer{}, local{};
        socklen_t peerSize = sizeof peer, localSize = sizeof local;
        if (!S_ISSOCK(st.st_mode) || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || peer.ss_family != local.ss_family)
            return false;
        char address[INET6_ADDRSTRLEN] = {0};
        int peerPort = -1, localPort = -1;
        if (peer.ss_family == AF_INET) {
            const auto& p4 = reinterpret_cast<const sockaddr_in&>(peer);
            inet_ntop(AF_INET, &p4.sin_addr, address, sizeof address);
            peerPort = ntohs(p4.sin_port);
            localPort = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto& p6 = reinterpret_cast<const sockaddr_in6&>(peer);
            inet_ntop(AF_INET6, &p6.sin6_addr, address, sizeof address);
            peerPort = ntohs(p6.sin6_port);
            localPort = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
        }
        return peerPort == req.remote_port && localPort == req.local_port && req.remote_addr == address;
    });
}

// The answer ends the connection, and nothing more of it is read: httplib would read what is
// left of a body the service did not read to its end as further requests. Its reading side shut,
// the answer still goes out and httplib's next read finds the end, which closes the connection.
void endConnection(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Connection", "close");
    const int fd = connectionOf(req);
    if (fd >= 0) ::shutdown(fd, SHUT_RD);
}

enum class BodyRead { Whole, TooLarge, Broken };

// The request's body read up to kMaxBody, however it comes (Content-Length or chunked). One
// that is larger or breaks off is not read further, and the connection ends with the answer: a
// body too long by its Content-Length httplib skips to its end itself, a chunked one would be
// read on as further requests.
BodyRead readBounded(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read,
                     std::string& body) {
    const bool chunked = lower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
    if (!chunked && !req.has_header("Content-Length")) return BodyRead::Whole;
    bool tooLarge = false;
    const bool whole = read([&](const char* data, size_t n) {
        if (body.size() + n > kMaxBody) return !(tooLarge = true);
        body.append(data, n);
        return true;
    });
    if (whole) return BodyRead::Whole;
    if (chunked) endConnection(req, res);
    else res.set_header("Connection", "close");
    return tooLarge || res.status == 413 ? BodyRead::TooLarge : BodyRead::Broken;
}

std::string dump(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void reply(httplib::Response& res, const Answer& a) {
    res.status = a.status;
    if (a.retryAfter > 0) res.set_header("Retry-After", std::to_string(a.retryAfter));
    if (!a.allow.empty()) res.set_header("Allow", a.allow);
    res.set_content(dump(a.body), kJson);
}

void refuse(httplib::Response& res, const std::string& code, const std::string& message = "") {
    Failure f;
    f.code = code;
    f.message = message;
    reply(res, failed(f));
}

// Compares without stopping at the first difference, so the time taken tells nothing; texts of
// different lengths never match.
bool sameSecret(const std::string& a, const std::string& b) {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
    return diff == 0;
}

// The methods the path takes, comma-separated; "" for a path the service does not have.
std::string allowed(const std::string& path) {
    std::string allow;
    for (const Route& r : routes())
        if (matches(r.path, path)) allow += (allow.empty() ? "" : ", ") + std::string(r.method);
    return allow;
}

// Whether the methods ("GET, POST") hold this one.
bool takes(const std::string& allow, const std::string& method) {
    size_t at = 0;
    while ((at = allow.find(method, at)) != std::string::npos) {
        const size_t end = at + method.size();
        if ((at == 0 || allow[at - 1] == ' ') && (end == allow.size() || allow[end] == ',')) return true;
        at = end;
    }
    return false;
}

// Why 127.0.0.1:port cannot be bound, asked of a socket of our own.
std::string whyNotBound(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return std::strerror(errno);
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int err = errno;
    ::close(s);
    if (rc == 0) return "it could not be bound";
    if (err == EADDRINUSE)
        return "another program listens on it (another norvex serve?): give each service a port of its own";
    return std::strerror(err);
}

// Whether the client closed its side of the connection (or it broke).
bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// The seconds a client waits for its request to start, from RFC 7240's "Prefer: wait=N"; -1
// when it gives none (a preference the service does not read is ignored, as the RFC asks).
long preferredWait(const httplib::Request& req) {
    long wait = -1;
    for (size_t i = 0; i < req.get_header_value_count("Prefer"); ++i) {
        const std::string value = lower(req.get_header_value("Prefer", i));
        size_t at = 0;
        while (at < value.size()) {
            const size_t end = std::min(value.find_first_of(",;", at), value.size());
            std::string token = value.substr(at, end - at);
            token.erase(0, token.find_first_not_of(" \t"));
            token.erase(token.find_last_not_of(" \t") + 1);
            if (token.rfind("wait=", 0) == 0) {
                const std::string n = token.substr(5);
                if (!n.empty() && n.size() <= 6 && n.find_first_not_of("0123456789") == std::string::npos)
                    wait = std::stol(n);
            }
            at = end + 1;
        }
    }
    return wait;
}

// One service a port: no SO_REUSEPORT, which would let a second one listen beside the first.
void exclusive(httplib::Server& server) {
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

} // namespace

const std::vector<Route>& routes() {
    static const std::vector<Route> all = [] {
        std::vector<Route> r;
        for (const std::string prefix : {"", kRegisterPrefix}) {
            for (const auto& op : kOperations) r.push_back({prefix + op.path, "POST"});
            r.push_back({prefix + kStatusPath, "GET"});
            r.push_back({prefix + kStoredPath, "GET"});
        }
        r.push_back({kRegistersPath, "GET"});
        r.push_back({kMetricsPath, "GET"});
        r.push_back({kPagePath, "GET"});
        return r;
    }();
    return all;
}

bool matches(const std::string& route, const std::string& path) {
    size_t r = 0, p = 0;
    while (r < route.size() && p < path.size()) {
        if (route[r] == '{') {
            const size_t end = path.find('/', p);
            if (end == p) return false;   // an empty segment is no name
            p = end == std::string::npos ? path.size() : end;
            r = route.find('}', r) + 1;
        } else if (route[r++] != path[p++]) {
            return false;
        }
    }
    return r == route.size() && p == path.size();
}

std::string normalizeOrigin(const std::string& given) {
    std::string o = lower(given);
    const size_t scheme = o.find("://");
    if (scheme == std::string::npos || (o.compare(0, scheme, "http") != 0 && o.compare(0, scheme, "https") != 0))
        throw std::invalid_argument("--allow-origin " + given + ": an origin is http:// or https:// and a host");
    if (!o.empty() && o.back() == '/') o.pop_back();
    const std::string rest = o.substr(scheme + 3);
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string::npos)
        throw std::invalid_argument("--allow-origin " + given +
                                    ": an origin is a scheme, a host and a port, without a path (as the "
                                    "browser sends it: https://pos.example or http://pos.example:8080)");
    const std::string defaultPort = o.compare(0, scheme, "https") == 0 ? ":443" : ":80";
    if (o.size() > defaultPort.size() && o.compare(o.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        o.erase(o.size() - defaultPort.size());
    return o;
}

struct Front::Impl {
    std::string token;
    std::vector<std::string> origins;
    httplib::Server server;
    int port = -1;
    Fleet* fleet = nullptr;
    std::unique_ptr<httplib::Server> metrics;   // --metrics-address's, when given
    std::thread metricsThread;

    void serveMetrics();

    bool admit(const httplib::Request& req, httplib::Response& res);
    bool fromAllowedOrigin(const httplib::Request& req, httplib::Response& res);
    void routes();
    void registerRoutes(const std::string& prefix, bool named);
    Worker* target(const httplib::Request& req, bool named, httplib::Response& res,
                   const httplib::ContentReader* read);
    template <typename Ask>
    void ask(const httplib::Request& req, httplib::Response& res, bool named, const char* route, Ask&& ask,
             const httplib::ContentReader* read = nullptr);
    void operation(Worker& w, Kind kind, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& read);
    void page(httplib::Response& res);
};

// Host, origin, preflight, token, route and method: false when the request is answered already.
bool Front::Impl::admit(const httplib::Request& req, httplib::Response& res) {
    // Only names of this computer: a page elsewhere cannot reach the service through DNS.
    const std::string host = lower(req.get_header_value("Host"));
    const std::string suffix = ":" + std::to_string(port);
    if (host != kAddress + suffix && host != "localhost" + suffix) {
        refuse(res, "forbidden_host");
        return false;
    }
    if (!fromAllowedOrigin(req, res)) return false;
    if (req.method == "OPTIONS") {
        res.set_header("Access-Control-Allow-Methods", "GET, POST");
        res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Prefer");
        res.set_header("Access-Control-Max-Age", kPreflightMaxAge);
        // Browsers that still ask before a public page reaches this computer.
        if (lower(req.get_header_value("Access-Control-Request-Private-Network")) == "true")
            res.set_header("Access-Control-Allow-Private-Network", "true");
        res.status = 204;
        return false;
    }
    const std::string allow = allowed(req.path);
    if (req.path == kPagePath && takes(allow, req.method == "HEAD" ? "GET" : req.method)) return true;
    const std::string auth = req.get_header_value("Authorization");
    if (auth.size() < 7 || lower(auth.substr(0, 7)) != "bearer " || !sameSecret(auth.substr(7), token)) {
        res.set_header("WWW-Authenticate", "Bearer");
        refuse(res, "unauthorized",
               std::string("a bearer token is required: the file ") + kTokenFile + " in the service's data directory");
        return false;
    }
    if (allow.empty()) {
        refuse(res, "not_found", "no route " + req.path);
        return false;
    }
    if (!takes(allow, req.method == "HEAD" ? "GET" : req.method)) {
        Failure f;
        f.code = "method_not_allowed";
        f.message = req.path + " takes " + allow;
        Answer a = failed(f);
        a.allow = allow;
        reply(res, a);
        return false;
    }
    return true;
}

bool Front::Impl::fromAllowedOrigin(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Origin")) return true;
    const std::string origin = lower(req.get_header_value("Origin"));
    if (std::find(origins.begin(), origins.end(), origin) == origins.end()) {
        refuse(res, "forbidden_origin", "origin " + origin + " is not allowed (see --allow-origin)");
        return false;
    }
    res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
    res.set_header("Access-Control-Expose-Headers", "Retry-After, Preference-Applied");
    res.set_header("Vary", "Origin");
    return true;
}

// The register a request's path names: the root routes' register, or that of /registers/NAME.
// For none, the body the request carries is read (`read`) within the bound and set aside, so that
// the connection stays in step.
Worker* Front::Impl::target(const httplib::Request& req, bool named, httplib::Response& res,
                            const httplib::ContentReader* read) {
    Worker* w = named ? fleet->find(req.matches[1]) : fleet->root();
    if (w) return w;
    std::string ignored;
    if (read) readBounded(req, res, *read, ignored);
    refuse(res, "not_found",
           named ? "no register named " + std::string(req.matches[1]) + " (GET /registers lists them)"
                 : "this service has no register at the root routes: its registers' routes are /registers/NAME/... "
                   "(GET /registers lists them)");
    return nullptr;
}

// Asks the register the path names, and counts the time the answer took.
template <typename Ask>
void Front::Impl::ask(const httplib::Request& req, httplib::Response& res, bool named, const char* route, Ask&& ask,
                      const httplib::ContentReader* read) {
    Worker* w = target(req, named, res, read);
    if (!w) return;
    const auto start = std::chrono::steady_clock::now();
    ask(*w);
    w->watch().took(route, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// A body read up to kMaxBody, however it comes (Content-Length or chunked), before anything
// parses it.
void Front::Impl::operation(Worker& w, Kind kind, const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& read) {
    std::string body;
    const BodyRead got = readBounded(req, res, read, body);
    if (got != BodyRead::Whole) {
        const std::string code = got == BodyRead::TooLarge ? "payload_too_large" : "invalid_json";
        if (kind == Kind::Receipt) w.watch().receipt("", code);
        return refuse(res, code,
                      got == BodyRead::TooLarge ? "the body is larger than " + std::to_string(kMaxBody) + " bytes"
                                                : "the body could not be read");
    }
    // Not started on the register within the client's wait, or once the client has gone, it
    // is not run.
    const long wait = preferredWait(req);
    Worker::Clock::time_point deadline = Worker::Clock::time_point::max();
    if (wait >= 0) {
        deadline = Worker::Clock::now() + std::chrono::seconds(wait);
        res.set_header("Preference-Applied", "wait=" + std::to_string(wait));
    }
    int connection = -2;   // not looked for yet
    reply(res, w.operation(kind, body, deadline, [&req, &connection] {
        if (connection == -2) connection = connectionOf(req);
        return connection >= 0 && hungUp(connection);
    }));
}

// A register's routes under the prefix: its name is the first match when named.
void Front::Impl::registerRoutes(const std::string& prefix, bool named) {
    for (const auto& op : kOperations) {
        const Kind kind = op.kind;
        const char* route = op.path;
        server.Post(prefix + op.path, [this, kind, named, route](const httplib::Request& req, httplib::Response& res,
                                                                const httplib::ContentReader& read) {
            ask(req, res, named, route, [&](Worker& w) { operation(w, kind, req, res, read); }, &read);
        });
    }
    server.Get(prefix + kStatusPath, [this, named](const httplib::Request& req, httplib::Response& res) {
        ask(req, res, named, kStatusPath, [&](Worker& w) { reply(res, w.status()); });
    });
    server.Get(prefix + "/receipts/([^/]+)", [this, named](const httplib::Request& req, httplib::Response& res) {
        ask(req, res, named, kStoredPath, [&](Worker& w) { reply(res, w.stored(req.matches[named ? 2 : 1])); });
    });
}

void Front::Impl::page(httplib::Response& res) {
    res.set_header("Content-Security-Policy", kPagePolicy);
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(statusPage(), "text/html; charset=utf-8");
}

void Front::Impl::routes() {
    registerRoutes(kPrefixPatterns[0], false);
    registerRoutes(kPrefixPatterns[1], true);
    server.Get(kRegistersPath, [this](const httplib::Request&, httplib::Response& res) { reply(res, fleet->registers()); });
    server.Get(kMetricsPath, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(fleet->metrics(), kMetricsType);
    });
    server.Get(kPagePath, [this](const httplib::Request&, httplib::Response& res) { page(res); });
}

Front::Front(std::string token, std::vector<std::string> origins) : impl_(std::make_unique<Impl>()) {
    impl_->token = std::move(token);
    impl_->origins = std::move(origins);
}

Front::~Front() = default;

std::string Front::bindMetrics(const std::string& address, int port) {
    impl_->metrics = std::make_unique<httplib::Server>();
    httplib::Server& m = *impl_->metrics;
    exclusive(m);
    metricsPort_ = port == 0 ? m.bind_to_any_port(address) : (m.bind_to_port(address, port) ? port : -1);
    if (metricsPort_ > 0) return "";
    return errno == EADDRINUSE ? "another program listens on it" : "it could not be bound (" + std::string(std::strerror(errno)) + ")";
}

// GET /metrics alone, for anyone who reaches the address: it tells counts and states, never a
// request's content.
void Front::Impl::serveMetrics() {
    if (!metrics) return;
    metrics->new_task_queue = [] { return new httplib::ThreadPool(kMetricsThreads); };
    metrics->Get(kMetricsPath, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(fleet->metrics(), kMetricsType);
    });
    metrics->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (res.status == 404) refuse(res, "not_found", "only GET " + std::string(kMetricsPath) + " is served here, not " + req.path);
    });
    metricsThread = std::thread([this] { metrics->listen_after_bind(); });
}

std::string Front::bind(int port) {
    httplib::Server& server = impl_->server;
    exclusive(server);
    port_ = port == 0 ? server.bind_to_any_port(kAddress) : (server.bind_to_port(kAddress, port) ? port : -1);
    impl_->port = port_;
    if (port_ > 0) return "";
    return port == 0 ? "no free port" : whyNotBound(port);
}

void Front::serve(Fleet& fleet) {
    Impl& impl = *impl_;
    impl.fleet = &fleet;
    const size_t threads = kThreadsShared + kThreadsEach * fleet.workers().size();
    impl.server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    impl.server.set_payload_max_length(kMaxBody);
    impl.server.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response& res) {
        return impl.admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
    });
    // Errors of the server itself (a request it cannot read) answer in the one shape too.
    impl.server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const int s = res.status;
        refuse(res, s == 413 ? "payload_too_large" : s == 404 ? "not_found" : s < 500 ? "invalid_json" : "internal_error");
        res.status = s;
    });
    impl.server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string why = "the service failed";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            why += std::string(": ") + x.what();
        } catch (...) {
        }
        refuse(res, "internal_error", why);
    });
    impl.routes();
    impl.serveMetrics();
    impl.server.listen_after_bind();
    if (impl.metricsThread.joinable()) {
        impl.metrics->stop();
        impl.metricsThread.join();
    }
}

void Front::stop() { impl_->server.stop(); }

} // namespace Orn::Tools::Serve
