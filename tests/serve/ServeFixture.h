#pragma once
// norvex serve as a program, against norvex-emu in the test's own process (so a test can lose
// the register's answers and count what it printed), through a real HTTP client.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "emulator/Emulator.h"
#include "host/NorvexHost.h"

namespace serve_test {

using nlohmann::json;

struct Reply {
    int status = 0;
    json body;
    std::string text;   // the body as it came
    httplib::Headers headers;
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    std::string code() const { return body.is_object() ? body.value("/error/code"_json_pointer, "") : ""; }
};

// Waits (bounded generously) until f() holds.
template <typename F> bool eventually(F f, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The arguments that start norvex serve on the device with the data directory.
inline std::vector<std::string> serveArgs(const std::string& device, const std::string& dataDir, const std::string& port,
                                          const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--device", device, "serve", "--port", port, "--data-dir", dataDir};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

class Service {
public:
    Service(const std::string& device, const std::string& dataDir, const std::vector<std::string>& extra = {})
        : Service(serveArgs(device, dataDir, "0", extra)) {}
    // norvex with these arguments, which start the service on a port of its choice.
    explicit Service(const std::vector<std::string>& args) {
        Orn::Host::ProcessOptions o;
        o.captureErrors = true;
        o.endWithParent = true;
        process_ = std::make_unique<Orn::Host::Process>(NORVEX_TOOL_PATH, args, o);
        const std::string url = process_->line();
        const std::string tokenFile = process_->line();
        port_ = url.rfind("http://127.0.0.1:", 0) == 0 ? std::atoi(url.c_str() + 17) : -1;
        std::ifstream(tokenFile) >> token_;
        tokenFile_ = tokenFile;
        // With --metrics-address, the metrics' own address follows: http://HOST:PORT/metrics.
        if (std::find(args.begin(), args.end(), "--metrics-address") != args.end()) {
            const std::string metrics = process_->line();
            const size_t colon = metrics.rfind(':');
            if (colon != std::string::npos) metricsPort_ = std::atoi(metrics.c_str() + colon + 1);
        }
    }
    ~Service() { process_->stop(); }

    bool up() const { return port_ > 0 && !token_.empty(); }
    int port() const { return port_; }
    int metricsPort() const { return metricsPort_; }
    pid_t pid() const { return process_->pid(); }
    const std::string& token() const { return token_; }
    const std::string& tokenFile() const { return tokenFile_; }
    std::string errors() { return process_->errors(); }
    void kill() {
        ::kill(process_->pid(), SIGKILL);
        process_->stop(false);
    }
    // Sends the signal and waits for the service's end (bounded generously: a minute): its exit
    // code (-1 when a signal ended it), and the seconds it took.
    int stopWith(int sig, double& seconds) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = process_->pid();
        ::kill(pid, sig);
        auto ended = std::async(std::launch::async, [this] { return process_->wait(); });
        if (ended.wait_for(std::chrono::minutes(1)) != std::future_status::ready) ::kill(pid, SIGKILL);
        const int code = ended.get();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return code;
    }

    // A request with the token, unless headers say otherwise.
    Reply request(const std::string& method, const std::string& path, const std::string& body = "",
                  httplib::Headers headers = {}, bool withToken = true) const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(300, 0);
        if (withToken) headers.emplace("Authorization", "Bearer " + token_);
        httplib::Request req;
        req.method = method;
        req.path = path;
        req.headers = headers;
        req.body = body;
        if (method == "POST") req.set_header("Content-Type", "application/json");
        httplib::Result r = c.send(req);
        Reply out;
        if (!r) return out;
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        out.text = r->body;
        out.headers = r->headers;
        return out;
    }
    Reply post(const std::string& path, const json& body) const { return request("POST", path, body.dump()); }
    Reply post(const std::string& path, const std::string& body) const { return request("POST", path, body); }
    Reply get(const std::string& path) const { return request("GET", path); }

    // A register as GET /registers describes it; null when it lists none of that name.
    json described(const std::string& name) const {
        for (const json& r : get("/registers").body.value("registers", json::array()))
            if (r.value("name", "") == name) return r;
        return json();
    }
    pid_t workerOf(const std::string& name) const { return described(name)["worker"].value("pid", -1); }

private:
    std::unique_ptr<Orn::Host::Process> process_;
    int port_ = -1;
    int metricsPort_ = -1;
    std::string token_, tokenFile_;
};

// A sale of `count` loaves at 45.50 paid with 100.00 in cash: 91.00, change 9.00.
inline json saleOf(const std::string& id, const json& count = "2") {
    return json{{"id", id},
                {"type", "sale"},
                {"items", {{{"name", "Хлеб"}, {"price", "45.50"}, {"quantity", count}}}},
                {"payments", {{{"type", "cash"}, {"amount", "100.00"}}}}};
}

inline std::string newDataDir() {
    char dir[] = "/tmp/norvex-serve-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

class Serve : public ::testing::Test {
protected:
    void SetUp() override {
        dataDir_ = newDataDir();
        ASSERT_FALSE(dataDir_.empty());
        emu_ = std::make_unique<Orn::Emu::Emulator>(53);
        std::string err;
        ASSERT_TRUE(emu_->start(&err)) << err;
        start();
    }
    void TearDown() override {
        service_.reset();
        emu_->stop();
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }

    void start(const std::vector<std::string>& extra = {}) { startOn(emu_->devicePath(), extra); }
    // The service on the emulator's link, which unplug() and plug() keep at the same path.
    void startOnLink(const std::vector<std::string>& extra = {}) {
        std::string err;
        ASSERT_TRUE(emu_->createLink(link(), &err)) << err;
        startOn(link(), extra);
    }
    void startOn(const std::string& device, const std::vector<std::string>& extra = {}) {
        service_.reset();
        service_ = std::make_unique<Service>(device, dataDir_, extra);
        ASSERT_TRUE(service_->up()) << service_->errors();
    }
    std::string link() const { return dataDir_ + "/register.tty"; }

    static json sale(const std::string& id, const json& count = "2") { return saleOf(id, count); }

    template <typename F> auto reg(F&& f) { return emu_->withRegister(std::forward<F>(f)); }
    int saleReceipts() { return reg([](Orn::Emu::Register& r) { return r.totals().receipts[1]; }); }
    int annulled() { return reg([](Orn::Emu::Register& r) { return r.totals().annulled; }); }
    int64_t sold() { return reg([](Orn::Emu::Register& r) { return r.totals().registrations[1]; }); }
    int chequeOpen() { return reg([](Orn::Emu::Register& r) { return r.chequeType(); }); }

    std::string dataDir_;
    std::unique_ptr<Orn::Emu::Emulator> emu_;
    std::unique_ptr<Service> service_;
};

// One service with two registers, "hall" and "bar", each a norvex-emu of its own, served at
// /registers/hall/... and /registers/bar/... by a worker process each.
class TwoRegisters : public ::testing::Test {
protected:
    static constexpr const char* kNames[] = {"hall", "bar"};

    void SetUp() override {
        dataDir_ = newDataDir();
        ASSERT_FALSE(dataDir_.empty());
        for (size_t i = 0; i < std::size(emus_); ++i) {
            emus_[i] = std::make_unique<Orn::Emu::Emulator>(53);
            std::string err;
            ASSERT_TRUE(emus_[i]->start(&err)) << err;
            // Served through a link, which unplug() and plug() keep at the same path.
            ASSERT_TRUE(emus_[i]->createLink(link(kNames[i]), &err)) << err;
        }
        start();
    }
    void TearDown() override {
        service_.reset();
        for (auto& e : emus_) e->stop();
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }

    void start(const std::vector<std::string>& extra = {}) {
        service_.reset();
        std::vector<std::string> args{"serve", "--port", "0", "--data-dir", dataDir_};
        for (size_t i = 0; i < std::size(emus_); ++i) {
            args.push_back("--register");
            args.push_back(std::string(kNames[i]) + "=" + link(kNames[i]));
        }
        args.insert(args.end(), extra.begin(), extra.end());
        service_ = std::make_unique<Service>(args);
        ASSERT_TRUE(service_->up()) << service_->errors();
    }

    Orn::Emu::Emulator& emu(const std::string& name) { return *emus_[name == kNames[0] ? 0 : 1]; }
    std::string link(const std::string& name) const { return dataDir_ + "/" + name + ".tty"; }
    int saleReceipts(const std::string& name) {
        return emu(name).withRegister([](Orn::Emu::Register& r) { return r.totals().receipts[1]; });
    }
    Reply sell(const std::string& name, const std::string& id) const {
        return service_->post("/registers/" + name + "/receipts", saleOf(id));
    }

    std::string dataDir_;
    std::unique_ptr<Orn::Emu::Emulator> emus_[2];
    std::unique_ptr<Service> service_;
};

} // namespace serve_test
