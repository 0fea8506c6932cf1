#pragma once
// The service's HTTP front: who may ask (this computer's names only, the bearer token, the
// allowed web origins with CORS and the preflights), what may be asked (the routes, their
// methods, bodies of at most kMaxBody however they arrive), and every error in the one shape.
// What is asked of a register goes to its worker (Fleet); the list of registers, the metrics and
// the status page are answered from what the front knows, without asking a register.
#include <memory>
#include <string>
#include <vector>

namespace Orn::Tools::Serve {

class Fleet;

constexpr size_t kMaxBody = 64 * 1024;
// The one address the service's routes listen on: this computer's own.
constexpr const char* kAddress = "127.0.0.1";

// A route of the service; "{id}" stands for a request id, "{register}" for a register's name.
struct Route {
    std::string path;
    const char* method;
};
const std::vector<Route>& routes();
// Whether a path is the route's: each "{...}" stands for one whole segment.
bool matches(const std::string& route, const std::string& path);

// The status page, served without the token (it holds no data; its own calls carry the token).
constexpr const char* kPagePath = "/";

// An origin as browsers send it (scheme://host[:port], lower case, no default port). A trailing
// slash is dropped; a path, query or user part is refused (std::invalid_argument says why).
std::string normalizeOrigin(const std::string& origin);

class Front {
public:
    Front(std::string token, std::vector<std::string> origins);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Binds 127.0.0.1:port (0 takes a free one) for this process alone; "" when it is bound,
    // else why not.
    std::string bind(int port);
    int port() const { return port_; }
    // Also serves GET /metrics alone, without the token, on address:port (0 takes a free one),
    // for a Prometheus on another machine: the service's other routes stay on 127.0.0.1. ""
    // when it is bound, else why not.
    std::string bindMetrics(const std::string& address, int port);
    int metricsPort() const { return metricsPort_; }
    // Answers requests until stop() (or SIGINT or SIGTERM, see Service.cpp).
    void serve(Fleet& fleet);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = -1;
    int metricsPort_ = -1;
};

} // namespace Orn::Tools::Serve
