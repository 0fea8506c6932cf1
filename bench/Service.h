#pragma once
// norvex serve as the benchmarks run it: a program on a port of its choice with a data directory
// of its own, rung with receipts through a real HTTP client.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/NorvexHost.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

inline double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// norvex serve with these options, on a port of its choice and a data directory of its own
// (removed when it ends).
class Service {
public:
    explicit Service(const std::vector<std::string>& options) {
        char dir[] = "/tmp/norvex-bench-serve-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        std::vector<std::string> args{"serve", "--port", "0", "--data-dir", dir_};
        args.insert(args.end(), options.begin(), options.end());
        process_ = std::make_unique<Orn::Host::Process>(NORVEX_TOOL_PATH, args);
        const std::string url = process_->line(), tokenFile = process_->line();
        port_ = url.rfind("http://127.0.0.1:", 0) == 0 ? std::atoi(url.c_str() + 17) : -1;
        if (FILE* f = std::fopen(tokenFile.c_str(), "r")) {
            char buf[128] = {0};
            if (std::fgets(buf, sizeof buf, f)) token_ = buf;
            std::fclose(f);
            token_.erase(token_.find_last_not_of("\r\n") + 1);
        }
    }
    ~Service() {
        if (process_) process_->stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Up, and each register read once by its worker: that first reading comes when the worker
    // has been idle a second, and must not fall among the receipts timed.
    bool ready() const {
        if (port_ <= 0 || token_.empty()) return false;
        httplib::Client client("127.0.0.1", port_);
        const httplib::Headers headers{{"Authorization", "Bearer " + token_}};
        const Clock::time_point start = Clock::now();
        while (secondsSince(start) < kSettle) {
            const auto r = client.Get("/registers", headers);
            const json listed = r ? json::parse(r->body, nullptr, false) : json();
            const json registers = listed.is_object() ? listed.value("registers", json()) : json();
            if (registers.is_array() &&
                std::all_of(registers.begin(), registers.end(), [](const json& g) { return g.contains("checkedAt"); }))
                return true;
            usleep(50 * 1000);
        }
        return false;
    }

    // Rings n receipts, one after the other, at path (the receipts route of a register) under
    // ids that begin with prefix; false when one fails.
    bool ring(const std::string& path, const std::string& prefix, int n) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(60, 0);
        const httplib::Headers headers{{"Authorization", "Bearer " + token_}};
        for (int i = 0; i < n; ++i) {
            const json body{
                {"id", prefix + std::to_string(i)},
                {"type", "sale"},
                {"items", {{{"name", "Хлеб"}, {"price", "45.50"}, {"quantity", "2"}}}},
                {"payments", {{{"type", "cash"}, {"amount", "100.00"}}}}};
            const auto r = client.Post(path, headers, body.dump(), "application/json");
            if (!r || r->status != 200) return false;
        }
        return true;
    }

private:
    static constexpr double kSettle = 30;   // seconds a service may take to read its registers
    std::string dir_;
    std::unique_ptr<Orn::Host::Process> process_;
    int port_ = -1;
    std::string token_;
};

} // namespace bench
