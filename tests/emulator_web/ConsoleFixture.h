#pragma once
// An emulator with its web console on a free port of 127.0.0.1, and an HTTP client for it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "emulator/Emulator.h"
#include "emulator/web/WebConsole.h"

namespace console_test {

using nlohmann::json;

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(emu.start(&err)) << err;
        ASSERT_TRUE(console.start(0, &err)) << err;
        client = std::make_unique<httplib::Client>("127.0.0.1", console.port());
        client->set_read_timeout(10, 0);
    }

    json getJson(const std::string& path) {
        auto r = client->Get(path.c_str());
        if (!r) { ADD_FAILURE() << "GET " << path << " failed"; return json(); }
        EXPECT_EQ(200, r->status) << path << ": " << r->body;
        return json::parse(r->body);
    }
    // A control request as the page sends it; the status and the answer's JSON.
    int control(const std::string& path, const httplib::Params& params, json* answer = nullptr) {
        httplib::Headers headers{{Orn::Emu::WebConsole::kControlHeader, "1"}};
        auto r = client->Post(path.c_str(), headers, params);
        if (!r) { ADD_FAILURE() << "POST " << path << " failed"; return 0; }
        if (answer) *answer = json::parse(r->body);
        return r->status;
    }

    // Waits (generously bounded) until pred() holds.
    template <typename P> static bool eventually(P pred, int ms = 20000) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pred();
    }

    Orn::Emu::Emulator emu{53};
    Orn::Emu::WebConsole console{emu};   // declared after emu: stops before it
    std::unique_ptr<httplib::Client> client;
};

} // namespace console_test
