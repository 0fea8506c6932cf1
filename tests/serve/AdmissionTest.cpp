// Who may ask the service what, and how it starts: the token, this computer's names, the
// allowed origins and their preflights, routes and methods, bounded bodies however they arrive,
// one service a port, private files, a device it may not open, its command line.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "serve/ServeFixture.h"
#include "tools/serve/Front.h"

namespace {

using namespace serve_test;

TEST_F(Serve, OnlyTheTokenHolderAndTheAllowedOriginsOnThisComputer) {
    start({"--allow-origin", "http://POS.example:8080/", "--allow-origin", "https://till.example:443"});
    const std::string port = std::to_string(service_->port()), token = service_->token();
    const struct {
        const char* name;
        std::string method;
        httplib::Headers headers;
        bool token;
        int status;
        const char* code;
    } cases[] = {
        {"no token", "GET", {}, false, 401, "unauthorized"},
        {"an empty token", "GET", {{"Authorization", "Bearer "}}, false, 401, "unauthorized"},
        {"a shortened token", "GET", {{"Authorization", "Bearer " + token.substr(0, token.size() - 1)}}, false, 401,
         "unauthorized"},
        {"a lengthened token", "GET", {{"Authorization", "Bearer " + token + "0"}}, false, 401, "unauthorized"},
        {"another scheme", "GET", {{"Authorization", "Basic " + token}}, false, 401, "unauthorized"},
        {"the scheme in lower case", "GET", {{"Authorization", "bearer " + token}}, false, 200, ""},
        {"a foreign origin", "GET", {{"Origin", "http://evil.example"}}, true, 403, "forbidden_origin"},
        {"a foreign host", "GET", {{"Host", "evil.example:" + port}}, true, 403, "forbidden_host"},
        {"a host that starts like this one", "GET", {{"Host", "localhost.evil.example:" + port}}, true, 403,
         "forbidden_host"},
        {"this computer on another port", "GET", {{"Host", "127.0.0.1:1" + port}}, true, 403, "forbidden_host"},
        {"the allowed origin, its slash dropped", "GET", {{"Origin", "http://pos.example:8080"}}, true, 200, ""},
        {"an allowed origin, its default port dropped", "GET", {{"Origin", "https://till.example"}}, true, 200, ""},
        {"localhost in capitals", "GET", {{"Host", "LOCALHOST:" + port}}, true, 200, ""},
        {"the allowed origin's preflight", "OPTIONS", {{"Origin", "http://pos.example:8080"}}, false, 204, ""},
        {"a foreign origin's preflight", "OPTIONS", {{"Origin", "http://evil.example"}}, false, 403,
         "forbidden_origin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = service_->request(c.method, "/status", "", c.headers, c.token);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.code(), c.code) << r.body;
        const bool allowed = c.headers.count("Origin") && c.status < 400;
        EXPECT_EQ(r.headers.count("Access-Control-Allow-Origin"), allowed ? 1u : 0u);
        if (c.status == 401) {
            EXPECT_EQ(r.header("WWW-Authenticate"), "Bearer");
        }
    }
}

TEST_F(Serve, PreflightsOfThePageAndOfThePrivateNetwork) {
    start({"--allow-origin", "https://pos.example"});
    const Reply r = service_->request("OPTIONS", "/receipts", "",
                                      {{"Origin", "https://pos.example"},
                                       {"Access-Control-Request-Method", "POST"},
                                       {"Access-Control-Request-Headers", "authorization,content-type"},
                                       {"Access-Control-Request-Private-Network", "true"}},
                                      false);
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "https://pos.example");
    EXPECT_EQ(r.header("Access-Control-Allow-Private-Network"), "true");
    EXPECT_NE(r.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
    EXPECT_NE(r.header("Access-Control-Allow-Methods").find("POST"), std::string::npos);
    EXPECT_FALSE(r.header("Access-Control-Max-Age").empty());
    const Reply plain = service_->request("OPTIONS", "/receipts", "", {{"Origin", "https://pos.example"}}, false);
    EXPECT_EQ(plain.headers.count("Access-Control-Allow-Private-Network"), 0u);
    // A page reads Retry-After only when the service lets it.
    const Reply busy = service_->request("GET", "/status", "", {{"Origin", "https://pos.example"}});
    EXPECT_NE(busy.header("Access-Control-Expose-Headers").find("Retry-After"), std::string::npos);
}

TEST_F(Serve, RoutesAndTheirMethods) {
    const struct {
        std::string method, path;
        int status;
        const char* allow;
    } cases[] = {
        {"GET", "/receipts", 405, "POST"},
        {"GET", "/x-report", 405, "POST"},
        {"POST", "/status", 405, "GET"},
        {"DELETE", "/receipts/x", 405, "GET"},
        {"PUT", "/receipts", 405, "POST"},
        {"GET", "/nowhere", 404, ""},
        {"POST", "/receipts/x/y", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        const Reply r = service_->request(c.method, c.path, "{}");
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.code(), c.status == 405 ? "method_not_allowed" : "not_found");
        EXPECT_EQ(r.header("Allow"), c.allow);
    }
}

// The service's memory, from /proc: the peak and what it holds now.
long kilobytes(pid_t pid, const std::string& what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(what + ":", 0) == 0) return std::atol(line.c_str() + what.size() + 1);
    return -1;
}

int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// The status line of the answer on the socket, which is closed then.
std::string statusLine(int s) {
    char answer[512] = {0};
    const ssize_t n = ::recv(s, answer, sizeof answer - 1, 0);
    ::close(s);
    const std::string text(answer, n > 0 ? static_cast<size_t>(n) : 0);
    return text.substr(0, text.find("\r\n"));
}

std::string head(const std::string& line, int port, const std::string& token, const std::string& more = "") {
    return line + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token + "\r\n" +
           more + "\r\n";
}

// What came back on a connection: everything the service sent, and whether it ended the
// connection (rather than leaving it open past the wait).
struct Received {
    std::string text;
    bool ended = false;
};

// Sends the body in chunks of `chunk` bytes on a socket of its own, stopping when the service
// closes, while reading everything it answers until it ends the connection (or 20 s pass). The
// client then ends its side, or (`closeAsked`) asks the service to close after its answer.
Received postChunked(int port, const std::string& token, const std::string& body, size_t chunk, bool closeAsked = false) {
    Received got;
    const int s = connectTo(port);
    if (s < 0) return got;
    const timeval wait{20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::thread reader([&got, s] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n > 0) {
                got.text.append(buffer, static_cast<size_t>(n));
                continue;
            }
            got.ended = n == 0 || errno == ECONNRESET;
            return;
        }
    });
    const std::string start = head("POST /receipts HTTP/1.1", port, token,
                                   std::string("Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n") +
                                       (closeAsked ? "Connection: close\r\n" : ""));
    bool sent = ::send(s, start.data(), start.size(), MSG_NOSIGNAL) > 0;
    for (size_t done = 0; sent && done < body.size(); done += chunk) {
        const std::string part = body.substr(done, chunk);
        std::ostringstream framed;
        framed << std::hex << part.size() << "\r\n" << part << "\r\n";
        const std::string piece = framed.str();
        sent = ::send(s, piece.data(), piece.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(piece.size());
    }
    if (sent) ::send(s, "0\r\n\r\n", 5, MSG_NOSIGNAL);
    if (!closeAsked) ::shutdown(s, SHUT_WR);
    reader.join();
    ::close(s);
    return got;
}

// How many answers a text holds: each starts with its status line.
size_t answers(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++n;
    return n;
}

// A POST without a body and without Content-Length, as curl -X POST sends it.
TEST_F(Serve, AnXReportWithoutABody) {
    const int s = connectTo(service_->port());
    ASSERT_GE(s, 0);
    const std::string request = head("POST /x-report HTTP/1.1", service_->port(), service_->token(),
                                     "Connection: close\r\n");
    ASSERT_GT(::send(s, request.data(), request.size(), MSG_NOSIGNAL), 0);
    EXPECT_EQ(statusLine(s), "HTTP/1.1 200 OK");
}

// The bound is the body's, to the byte, however its chunks fall: a sale padded to 64 KB prints,
// one byte more is refused, the chunk that crosses the bound taken no further.
TEST_F(Serve, AChunkedBodyIsBoundToTheByte) {
    const std::string sale = Serve::sale("padded").dump();
    for (const size_t size : {Orn::Tools::Serve::kMaxBody, Orn::Tools::Serve::kMaxBody + 1}) {
        SCOPED_TRACE(size);
        const std::string body = sale + std::string(size - sale.size(), ' ');
        const Received r = postChunked(service_->port(), service_->token(), body, 1000, true);
        const std::string status = r.text.substr(0, r.text.find("\r\n"));
        if (size == Orn::Tools::Serve::kMaxBody) {
            EXPECT_EQ(status, "HTTP/1.1 200 OK");
            continue;
        }
        // Refused with the rest of the body unread: the 413 may be overtaken by the reset.
        EXPECT_TRUE(status == "HTTP/1.1 413 Payload Too Large" || status.empty()) << status;
        EXPECT_TRUE(r.ended);
    }
    EXPECT_EQ(saleReceipts(), 1) << "the body one byte past the bound printed nothing";
}

// A body is bounded however it arrives: 10 MB sent in chunks leaves the service's memory as it
// was, and nothing reaches the register. The one answer, 413, ends the connection: the rest of
// the body is never read, least of all as further requests.
TEST_F(Serve, AChunkedBodyIsBoundedBeforeItIsRead) {
    ASSERT_EQ(service_->get("/status").status, 200);
    const long peak = kilobytes(service_->pid(), "VmHWM");
    ASSERT_GT(peak, 0);
    const uint64_t commands = emu_->commandCount();
    const Received r = postChunked(service_->port(), service_->token(), std::string(10 * 1024 * 1024, ' '), 64 * 1024);
    EXPECT_EQ(r.text.substr(0, r.text.find("\r\n")), "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(answers(r.text), 1u) << r.text;
    EXPECT_TRUE(r.ended) << "the connection ended after the answer";
    EXPECT_NE(r.text.find("\r\nConnection: close\r\n"), std::string::npos) << r.text;
    // Held, the body would add 10 MB; the allocator (and the sanitizers' one) some of its own.
    EXPECT_LT(kilobytes(service_->pid(), "VmHWM") - peak, 4096) << "the body was not held";
    EXPECT_EQ(emu_->commandCount(), commands);
    EXPECT_EQ(service_->request("POST", "/receipts", std::string(70 * 1024, ' ')).code(), "payload_too_large");
    EXPECT_EQ(service_->get("/status").status, 200) << "the service goes on";
}

// Starts norvex serve with the arguments, expecting it to refuse: its exit code and what it
// wrote to standard error. A service that starts after all (it prints its address) is stopped
// and reported as the exit code -2.
std::pair<int, std::string> startOnce(const std::vector<std::string>& args, bool withoutRoot = false) {
    Orn::Host::ProcessOptions o;
    o.captureErrors = true;
    o.withoutRoot = withoutRoot;
    Orn::Host::Process p(NORVEX_TOOL_PATH, args, o);
    const bool started = !p.line().empty();
    const int code = started ? (p.stop(), -2) : p.wait();
    return {code, p.errors()};
}

// A second service on the port of the first refuses to start, before it touches any register.
TEST_F(Serve, OneServiceAPort) {
    char dir[] = "/tmp/norvex-serve-second-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Orn::Emu::Emulator other(53);
    ASSERT_TRUE(other.start());
    const auto [code, errors] = startOnce(serveArgs(other.devicePath(), dir, std::to_string(service_->port())));
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("cannot listen on 127.0.0.1:" + std::to_string(service_->port())), std::string::npos) << errors;
    EXPECT_NE(errors.find("another program listens on it"), std::string::npos) << errors;
    EXPECT_EQ(other.commandCount(), 0u) << "the second register was never asked";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(service_->post("/receipts", sale("p-" + std::to_string(i))).status, 200);
    EXPECT_EQ(saleReceipts(), 6) << "every receipt on the first service's register";
    other.stop();
    std::filesystem::remove_all(dir);
}

TEST_F(Serve, ATokenFileOthersMayReadIsRefusedAtStart) {
    service_.reset();
    const std::string file = dataDir_ + "/norvex_serve.token";
    const uint64_t commands = emu_->commandCount();
    // Readable by its group, by others, or writable by them.
    for (const mode_t mode : {0644, 0640, 0604, 0620}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        const auto [code, errors] = startOnce(serveArgs(emu_->devicePath(), dataDir_, "0"));
        EXPECT_EQ(code, 1);
        EXPECT_NE(errors.find("token file " + file + " (mode 0" + std::to_string(mode >> 6) + std::to_string((mode >> 3) & 7) +
                              std::to_string(mode & 7) + ")"),
                  std::string::npos)
            << errors;
    }
    EXPECT_EQ(emu_->commandCount(), commands) << "refused before the register was opened";
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    start();
}

// A second service on the data directory of the first refuses to start, before it touches its
// register: two services would each take the same ledgers for their own.
TEST_F(Serve, OneServiceADataDirectory) {
    Orn::Emu::Emulator other(53);
    ASSERT_TRUE(other.start());
    const auto [code, errors] = startOnce(serveArgs(other.devicePath(), dataDir_, "0"));
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("another norvex serve uses the data directory " + dataDir_), std::string::npos) << errors;
    EXPECT_EQ(other.commandCount(), 0u);
    EXPECT_EQ(service_->post("/receipts", sale("still")).status, 200);
    other.stop();
}

// Started by a user outside the device's group, the service says so in the library's words.
TEST_F(Serve, ADeviceTheUserMayNotOpenIsSaidSo) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to start the service as another user";
    char dir[] = "/tmp/norvex-serve-nobody-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chmod(dir, 0777), 0);
    ASSERT_EQ(chmod(emu_->devicePath().c_str(), 0660), 0);
    const auto [code, errors] = startOnce(serveArgs(emu_->devicePath(), dir, "0"), true);
    EXPECT_EQ(code, 1) << errors;
    // The library's own text on the device: which one and why.
    EXPECT_NE(errors.find("the register's device does not open: Порт не найден: " + emu_->devicePath() +
                          ": not-permitted: owner root, group "),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("mode 0660; "), std::string::npos) << errors;
    std::filesystem::remove_all(dir);
}

TEST_F(Serve, ItsCommandLine) {
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;   // on standard output for 0, standard error otherwise
    } cases[] = {
        {{"serve", "--help"}, 0, "--allow-origin ORIGIN"},
        {{"--port", "8788", "serve", "--emulator"}, 2, "the service's TCP port goes after serve: norvex serve --port 8788"},
        {{"serve", "--emulator", "--allow-origin", "https://pos.example/till"}, 1, "without a path"},
        {{"serve", "--emulator", "--allow-origin", "pos.example"}, 1, "http:// or https://"},
        {{"serve", "--emulator", "--bogus"}, 2, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Orn::Host::ProcessOptions o;
        o.captureErrors = true;
        Orn::Host::Process p(NORVEX_TOOL_PATH, c.args, o);
        const std::string out = p.rest(), errors = p.errors();
        EXPECT_EQ(p.wait(), c.code) << errors;
        EXPECT_NE((c.code == 0 ? out : errors).find(c.says), std::string::npos) << out << errors;
    }
}

} // namespace
