// SIGTERM or SIGINT to the service under load: it and every worker end within their stop (a
// request running is given 8 s, then left to settlement), nothing half-done: every id that was
// asked prints exactly once once the service is started again. A worker stopped on its own ends
// cleanly and is started again.
#include <signal.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

#include "serve/ServeFixture.h"

namespace {

using namespace serve_test;

constexpr int kCloseReceipt = 0x4A;

class Stop : public TwoRegisters {
protected:
    // Two cashiers a register ring sales one after another until the service answers no more;
    // each id's last answer is kept.
    void ring() {
        for (const char* name : kNames)
            for (int cashier = 0; cashier < 2; ++cashier)
                cashiers_.push_back(std::async(std::launch::async, [this, name, cashier] {
                    // An id is rung again after each answer that is not final, as Retry-After says (a
                    // tenth of it here).
                    for (int n = 0;; ++n) {
                        const std::string id = std::string(name) + "-" + std::to_string(cashier) + "-" + std::to_string(n);
                        for (;;) {
                            const Reply r = sell(name, id);
                            if (r.status == 0) return;   // the service is gone
                            {
                                std::lock_guard<std::mutex> lock(mutex_);
                                answers_[name][id] = r;
                                if (stopped_) return;
                            }
                            if (r.status != 503) break;
                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        }
                    }
                }));
    }
    void waitForCashiers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        for (auto& c : cashiers_) c.get();
    }
    // Every id asked: once the service is back, rung again until it answers for good; each
    // prints once and nothing else prints. An answer that said nothing printed was true: the id
    // is rung again and prints once all the same.
    void everyIdPrintsOnce() {
        for (const char* name : kNames) {
            SCOPED_TRACE(name);
            for (const auto& [id, first] : answers_[name]) {
                if (first.status == 200) continue;
                EXPECT_NE(first.code(), "") << id << ": " << first.body;
                if (first.body["error"]["printed"] == false) {
                    EXPECT_EQ(first.code() == "register_unreachable" || first.code() == "busy", true) << first.body;
                }
                Reply again;
                ASSERT_TRUE(eventually([&] { return (again = sell(name, id)).status != 503; })) << again.body;
                EXPECT_EQ(again.status, 200) << id << ": " << again.body;
            }
            EXPECT_EQ(saleReceipts(name), static_cast<int>(answers_[name].size())) << "each id once, nothing else";
        }
    }

    std::vector<std::future<void>> cashiers_;
    std::mutex mutex_;
    std::map<std::string, std::map<std::string, Reply>> answers_;
    bool stopped_ = false;
};

TEST_F(Stop, ASignalEndsTheServiceAndEveryWorkerWithNothingHalfDone) {
    const struct {
        const char* name;
        int signal;
        bool closeInFlight;   // a close held back longer than a worker's stop
    } cases[] = {{"SIGTERM", SIGTERM, false}, {"SIGINT, a close running", SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers_.clear();
        cashiers_.clear();
        stopped_ = false;
        const pid_t workers[] = {service_->workerOf("hall"), service_->workerOf("bar")};
        ring();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (c.closeInFlight) {
            emu("hall").setAnswerDelay(12000, kCloseReceipt);
            ASSERT_TRUE(eventually([&] {
                const Orn::Emu::Bytes cmd = emu("hall").lastCommand();
                return !cmd.empty() && cmd[0] == kCloseReceipt;
            }));
        }
        double seconds = 0;
        EXPECT_EQ(service_->stopWith(c.signal, seconds), 0);
        std::printf("[ figure ] %s: the service ended %.1f s after the signal\n", c.name, seconds);
        waitForCashiers();
        emu("hall").setAnswerDelay(0);
        if (c.closeInFlight) {
            // Held longer than a worker's stop: left to settlement, never waited out.
            int leftToSettle = 0;
            for (const auto& [id, r] : answers_["hall"]) leftToSettle += r.code() == "outcome_unknown";
            EXPECT_EQ(leftToSettle, 1);
        }
        for (const pid_t w : workers) EXPECT_NE(::kill(w, 0), 0) << "worker " << w << " ended with it";
        start();
        everyIdPrintsOnce();
    }
}

// SIGTERM to one worker alone: it ends as its front would end it, and is started again; the
// sales rung meanwhile print once each.
TEST_F(Stop, AWorkerStoppedAloneEndsCleanlyAndIsStartedAgain) {
    const pid_t worker = service_->workerOf("hall");
    ring();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(worker, SIGTERM), 0);
    ASSERT_TRUE(eventually([&] {
        const pid_t now = service_->workerOf("hall");
        return now > 0 && now != worker && service_->described("hall")["state"] == "serving";
    }));
    EXPECT_EQ(service_->described("hall")["worker"]["restarts"], 1);
    waitForCashiers();
    everyIdPrintsOnce();
}

} // namespace
