// Requests that wait behind a register held up by a long report: one whose client went away, or
// whose deadline (Prefer: wait=N) passed, before the register started it is never run; the queue
// is bounded, and every busy answer names the request it waits for.
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>

#include "serve/ServeFixture.h"

namespace {

using namespace serve_test;

constexpr int kXReport = 0x67;

class Stalled : public Serve {
protected:
    // An X report that prints for a while (state polls do not end it) holds the register.
    void stall() {
        reg([](Orn::Emu::Register& r) {
            r.setReportTime(6000);
            r.setReportPolls(1000000);
            return 0;
        });
        report_ = std::async(std::launch::async, [this] { return service_->post("/x-report", json{{"id", "x-stall"}}); });
        ASSERT_TRUE(eventually([&] {
            const Orn::Emu::Bytes c = emu_->lastCommand();
            return !c.empty() && c[0] == kXReport;
        }));
    }
    void TearDown() override {
        if (report_.valid()) report_.wait();
        Serve::TearDown();
    }
    std::future<Reply> report_;
};

// Sends a sale on a socket of its own and closes it after `after` without reading an answer.
void postAndLeave(int port, const std::string& token, const std::string& body, std::chrono::milliseconds after) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string request = "POST /receipts HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::this_thread::sleep_for(after);
    ::close(s);
}

TEST_F(Stalled, ARequestWhoseClientWentAwayOrWhoseDeadlinePassedIsNotRun) {
    stall();
    // Its client gives up while it waits.
    postAndLeave(service_->port(), service_->token(), sale("left").dump(), std::chrono::milliseconds(500));
    // Its client waits a second for it to start.
    const Reply late = service_->request("POST", "/receipts", sale("late").dump(), {{"Prefer", "wait=1"}});
    EXPECT_EQ(late.status, 503) << late.body;
    EXPECT_EQ(late.code(), "busy") << late.body;
    EXPECT_EQ(late.body["error"]["id"], "x-stall") << "names the request it waited for";
    EXPECT_EQ(late.body["error"]["printed"], false);
    EXPECT_EQ(late.header("Preference-Applied"), "wait=1");
    EXPECT_FALSE(late.header("Retry-After").empty());
    // One that waits as long as it takes is run once the register is free.
    auto patient = std::async(std::launch::async, [this] { return service_->post("/receipts", sale("patient")); });

    ASSERT_EQ(report_.get().status, 200);
    EXPECT_EQ(patient.get().status, 200);
    EXPECT_EQ(saleReceipts(), 1) << "only the patient sale printed";
    for (const char* id : {"left", "late"})
        EXPECT_EQ(service_->get(std::string("/receipts/") + id).code(), "not_found") << id << ": never run";
    EXPECT_EQ(service_->post("/receipts", sale("late")).status, 200) << "the same id runs when it comes again";
}

// More requests than a register may have waiting: the rest are refused at once, naming the
// request that holds the register.
TEST_F(Stalled, TheQueueIsBoundedAndSaysSo) {
    stall();
    constexpr int kPosted = 8;
    std::vector<std::future<Reply>> posts;
    for (int i = 0; i < kPosted; ++i)
        posts.push_back(std::async(std::launch::async, [this, i] { return service_->post("/receipts", sale("q-" + std::to_string(i))); }));
    int printed = 0, refused = 0;
    for (auto& p : posts) {
        const Reply r = p.get();
        if (r.status == 200) {
            ++printed;
            continue;
        }
        ++refused;
        EXPECT_EQ(r.code(), "busy") << r.body;
        EXPECT_EQ(r.body["error"]["id"], "x-stall") << r.body;
        EXPECT_EQ(r.body["error"]["printed"], false);
        EXPECT_FALSE(r.header("Retry-After").empty());
    }
    EXPECT_EQ(report_.get().status, 200);
    // The worker takes as many as the front lets wait, the report's own request among them.
    EXPECT_EQ(printed, 5);
    EXPECT_EQ(refused, kPosted - 5);
    EXPECT_EQ(saleReceipts(), printed);
}

} // namespace
