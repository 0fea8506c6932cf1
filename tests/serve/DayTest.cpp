// A seeded day at two registers: two cashiers at each ring sales through the service while
// their lines suffer faults (lost, dropped and corrupt answers, a line that dies), go away and
// come back, lose their power, and their workers are killed. Every answer is checked against
// the paper as it stood when the answer came (no untrue answer), and at the end every id against
// the paper and the register's counters (nothing doubled, nothing lost).
//
// NORVEX_SERVE_DAY_SEED sets the seed (printed either way), NORVEX_SERVE_DAY_SECONDS how long
// the faults go on (default 45; the test takes about half a minute more: requests that meet a
// dropped answer wait out the library's answer timeout, and the orders left are rung at the end).
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "core/Platform.h"
#include "serve/ServeFixture.h"

namespace {

using namespace serve_test;
using Clock = std::chrono::steady_clock;

long envNumber(const char* name, long otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : otherwise;
}

// What the paper shows of the day's receipts: each id's closed receipts and their document
// numbers, read on as the paper grows.
class Paper {
public:
    explicit Paper(Orn::Emu::Emulator& emu) : emu_(emu) {}

    struct Seen {
        int printed = 0;
        long long document = -1;
    };
    // The paper as it stands now.
    Seen of(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        update();
        const auto it = seen_.find(id);
        return it == seen_.end() ? Seen{} : it->second;
    }
    std::map<std::string, Seen> all() {
        std::lock_guard<std::mutex> lock(mutex_);
        update();
        return seen_;
    }

private:
    void update() {
        const std::vector<std::wstring> lines = emu_.withRegister([this](Orn::Emu::Register& r) {
            const auto& paper = r.paperTape();
            return std::vector<std::wstring>(paper.begin() + static_cast<std::ptrdiff_t>(read_), paper.end());
        });
        read_ += lines.size();
        for (const std::wstring& w : lines) {
            const std::string line = Platform::toUtf8(w);
            if (line.rfind("ЧЕК ", 0) == 0 && line != "ЧЕК АННУЛИРОВАН") {
                ids_.clear();   // a receipt begins; one open before it was cut off by the power
                open_ = true;
            } else if (!open_) {
                continue;
            } else if (line == "ЧЕК АННУЛИРОВАН") {
                open_ = false;
            } else if (line.rfind("#", 0) == 0) {
                for (const std::string& id : ids_) {
                    ++seen_[id].printed;
                    seen_[id].document = std::atoll(line.c_str() + 1);
                }
                open_ = false;
            } else if (const size_t at = line.find('['); at != std::string::npos) {
                ids_.push_back(line.substr(at + 1, line.find(']', at) - at - 1));
            }
        }
    }

    Orn::Emu::Emulator& emu_;
    std::mutex mutex_;
    size_t read_ = 0;
    bool open_ = false;
    std::vector<std::string> ids_;
    std::map<std::string, Seen> seen_;
};

struct Figures {
    std::atomic<int> orders{0}, answers{0}, printed{0}, kills{0}, lineFaults{0}, linesAway{0}, powerCuts{0};
    std::atomic<int> busyWithoutId{0}, printedWithoutDocument{0}, untrue{0}, refused{0};
    std::mutex mutex;
    double longestHold = 0;   // seconds a settlement held a register
    std::string longestHoldId;
    // Seconds from a line's return to its register served again: its device back at its path
    // (plugged in, powered on), or a silent line answering again.
    double longestReturn = 0, longestSilentReturn = 0;
};

class Day : public TwoRegisters {
protected:
    void SetUp() override {
        TwoRegisters::SetUp();
        for (const char* name : kNames) {
            std::string err;
            ASSERT_TRUE(emu(name).keepState(dataDir_ + "/" + name + ".state", &err)) << err;
            paper_.emplace(name, std::make_unique<Paper>(emu(name)));
        }
    }

    // An order: one line named by its id, so that the paper tells whose receipt it is.
    static json order(const std::string& id, int price) {
        return json{{"id", id},
                    {"type", "sale"},
                    {"items", {{{"name", "[" + id + "]"}, {"price", std::to_string(price) + ".00"}, {"quantity", "1"}}}},
                    {"payments", {{{"type", "cash"}, {"amount", std::to_string(price) + ".00"}}}}};
    }

    // Rings the id once and checks the answer against the paper as it stands now.
    Reply ring(const std::string& name, const std::string& id, int price, bool wait) {
        const httplib::Headers headers = wait ? httplib::Headers{{"Prefer", "wait=10"}} : httplib::Headers{};
        const Reply r = service_->request("POST", "/registers/" + name + "/receipts", order(id, price).dump(), headers);
        const Paper::Seen seen = paper_[name]->of(id);
        ++figures_.answers;
        const json printed = r.body.value("/error/printed"_json_pointer, json());
        bool untrue = false;
        if (r.status == 200) {
            ++figures_.printed;
            untrue = seen.printed != 1 || r.body.value("receiptNumber", -1) < 0;
            if (!r.body.contains("documentNumber")) ++figures_.printedWithoutDocument;
            else untrue = untrue || r.body["documentNumber"] != seen.document;
        } else if (printed == false) {
            untrue = seen.printed != 0;
        } else if (!printed.is_null()) {
            untrue = true;
        }
        if (r.code() == "busy" && r.body.value("/error/id"_json_pointer, "").empty()) ++figures_.busyWithoutId;
        if (r.status != 200 && r.status != 503 && r.status != 0) ++figures_.refused;
        if (untrue) {
            ++figures_.untrue;
            ADD_FAILURE() << name << " " << id << " answered untruly: " << r.text << " (the paper shows it printed "
                          << seen.printed << " times, document " << seen.document << ")";
        }
        return r;
    }

    // A cashier: rings order after order; an order not answered for good is rung again, or
    // left for later (moving on while its outcome is unknown) and come back to.
    void cashier(const std::string& name, int number, unsigned seed) {
        std::mt19937 random(seed);
        std::vector<std::pair<std::string, int>> later;
        for (int n = 0; !over_; ++n) {
            const std::string id = name + "-" + std::to_string(number) + "-" + std::to_string(n);
            const int price = 1 + static_cast<int>(random() % 500);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                prices_[name][id] = price;
            }
            ++figures_.orders;
            for (;;) {
                const Reply r = ring(name, id, price, random() % 4 == 0);
                if (r.status != 503 && r.status != 0) break;
                if (random() % 2 == 0) {
                    later.emplace_back(id, price);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (over_) {
                    later.emplace_back(id, price);
                    break;
                }
            }
            // Now and then, the orders left for later.
            if (n % 5 == 4) {
                std::vector<std::pair<std::string, int>> still;
                for (const auto& [left, p] : later)
                    if (ring(name, left, p, false).status == 503) still.emplace_back(left, p);
                later.swap(still);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : later) left_[name].push_back(l);
    }

    // One register's faults, one every 1 to 4 seconds, until the day is over.
    void faults(const std::string& name, unsigned seed) {
        std::mt19937 random(seed);
        Orn::Emu::Emulator& e = emu(name);
        const int commands[] = {0x92, 0x52, 0x99, kCloseReceipt, -1};
        auto pause = [&](int minMs, int maxMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(minMs + static_cast<int>(random() % (maxMs - minMs))));
        };
        while (!over_) {
            pause(1000, 4000);
            if (over_) break;
            const int command = commands[random() % std::size(commands)];
            switch (random() % 8) {
            case 0: e.loseAnswers(1, command); ++figures_.lineFaults; break;
            case 1: e.dropAnswers(1, command); ++figures_.lineFaults; break;
            case 2:
                e.corruptAnswers(1 + static_cast<int>(random() % 3));
                e.nakBlocks(static_cast<int>(random() % 3));
                ++figures_.lineFaults;
                break;
            case 3:   // the line dead after a lost answer, for a while
                e.loseAnswers(1, command, true);
                ++figures_.lineFaults;
                pause(500, 3000);
                e.loseAnswers(0);
                e.ignoreEnq(0);
                back(name, false);
                break;
            case 4:
                e.lineDead(1 + static_cast<int>(random() % 8), static_cast<int>(random() % 30));
                ++figures_.lineFaults;
                break;
            case 5:
                // A line unplugged, or powered off, comes back as a fresh line.
                if (e.unplug()) {
                    ++figures_.linesAway;
                    pause(300, 3000);
                    fresh(e);
                    e.plug();
                    back(name, true);
                }
                break;
            case 6:
                if (e.powerCut()) {
                    ++figures_.powerCuts;
                    pause(300, 2500);
                    fresh(e);
                    e.plug();
                    back(name, true);
                }
                break;
            case 7:
                if (const pid_t worker = service_->workerOf(name); worker > 0 && ::kill(worker, SIGKILL) == 0)
                    ++figures_.kills;
                break;
            }
        }
    }

    // The line of the register is back (plugged in, powered, answering).
    void back(const std::string& name, bool device) {
        std::lock_guard<std::mutex> lock(figures_.mutex);
        backAt_[name] = {Clock::now(), device};
    }

    // How long a settlement holds each register, and how long a register takes to be served
    // again once its line is back, looked at every 100 ms.
    void watch() {
        std::map<std::string, std::pair<std::string, Clock::time_point>> holding;
        while (!watched_) {
            for (const char* name : kNames) {
                const json described = service_->described(name);
                {
                    std::lock_guard<std::mutex> lock(figures_.mutex);
                    const auto it = backAt_.find(name);
                    if (it != backAt_.end() && described.value("state", "") == "serving") {
                        double& longest = it->second.second ? figures_.longestReturn : figures_.longestSilentReturn;
                        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - it->second.first).count());
                        backAt_.erase(it);
                    }
                }
                const std::string id = described.value("settling", "");
                auto& [held, since] = holding[name];
                if (id == held) continue;
                if (!held.empty()) {
                    const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
                    std::lock_guard<std::mutex> lock(figures_.mutex);
                    if (seconds > figures_.longestHold) {
                        figures_.longestHold = seconds;
                        figures_.longestHoldId = held;
                    }
                }
                held = id;
                since = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // No fault left on the register's line.
    static void fresh(Orn::Emu::Emulator& e) {
        e.loseAnswers(0);
        e.dropAnswers(0);
        e.corruptAnswers(0);
        e.nakBlocks(0);
        e.lineDead(0, 0);
        e.ignoreEnq(0);
    }

    void clearFaults() {
        for (const char* name : kNames) {
            fresh(emu(name));
            emu(name).plug();
        }
    }

    static constexpr int kCloseReceipt = 0x4A;
    std::map<std::string, std::unique_ptr<Paper>> paper_;
    Figures figures_;
    std::atomic<bool> over_{false}, watched_{false};
    std::mutex mutex_;
    std::map<std::string, std::map<std::string, int>> prices_;
    std::map<std::string, std::vector<std::pair<std::string, int>>> left_;
    // When each register's line came back, and whether its device did; guarded by figures_.mutex.
    std::map<std::string, std::pair<Clock::time_point, bool>> backAt_;
};

TEST_F(Day, EveryAnswerTrueNothingDoubledNothingLost) {
    const unsigned seed = static_cast<unsigned>(envNumber("NORVEX_SERVE_DAY_SEED", std::random_device{}()));
    const long seconds = envNumber("NORVEX_SERVE_DAY_SECONDS", 45);
    std::printf("[ day ] seed %u (NORVEX_SERVE_DAY_SEED), %ld s of faults (NORVEX_SERVE_DAY_SECONDS)\n", seed, seconds);
    std::fflush(stdout);
    std::vector<std::thread> threads;
    std::thread watcher([this] { watch(); });
    unsigned n = 0;
    for (const char* name : kNames) {
        for (int c = 0; c < 2; ++c) threads.emplace_back([this, name, c, s = seed + ++n] { cashier(name, c, s); });
        threads.emplace_back([this, name, s = seed + 100 + ++n] { faults(name, s); });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    over_ = true;
    for (std::thread& t : threads) t.join();
    clearFaults();

    // The end of the day: every order left for later rung until it answers for good.
    for (const char* name : kNames) {
        for (const auto& [id, price] : left_[name]) {
            Reply r;
            ASSERT_TRUE(eventually([&] { return (r = ring(name, id, price, false)).status != 503; }, 120))
                << name << " " << id << ": " << r.text;
            EXPECT_EQ(r.status, 200) << r.text;
        }
    }
    watched_ = true;
    watcher.join();

    // Every id asked printed once, on the paper and in the register's counters.
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::map<std::string, Paper::Seen> seen = paper_[name]->all();
        int64_t sum = 0;
        for (const auto& [id, price] : prices_[name]) {
            const auto it = seen.find(id);
            EXPECT_TRUE(it != seen.end() && it->second.printed == 1)
                << id << " printed " << (it == seen.end() ? 0 : it->second.printed) << " times";
            sum += price * 100;
        }
        EXPECT_EQ(seen.size(), prices_[name].size()) << "nothing printed but the day's orders";
        emu(name).withRegister([&](Orn::Emu::Register& r) {
            EXPECT_EQ(r.totals().receipts[1], static_cast<int>(prices_[name].size()));
            EXPECT_EQ(r.totals().registrations[1], sum);
            EXPECT_EQ(r.chequeType(), 0) << "nothing left open";
            return 0;
        });
    }
    EXPECT_EQ(figures_.busyWithoutId, 0);
    EXPECT_EQ(figures_.printedWithoutDocument, 0);
    EXPECT_EQ(figures_.refused, 0);
    std::printf("[ day ] %d orders, %d answers (%d printed), %d line faults, %d lines away, %d power cuts, %d worker "
                "kills; untrue %d, busy without an id %d, printed without documentNumber %d; longest hold by a "
                "settlement %.1f s (%s); longest from a line's return to serving again %.1f s (its device back), "
                "%.1f s (a silent line answering again)\n",
                figures_.orders.load(), figures_.answers.load(), figures_.printed.load(), figures_.lineFaults.load(),
                figures_.linesAway.load(), figures_.powerCuts.load(), figures_.kills.load(), figures_.untrue.load(),
                figures_.busyWithoutId.load(), figures_.printedWithoutDocument.load(), figures_.longestHold,
                figures_.longestHoldId.c_str(), figures_.longestReturn, figures_.longestSilentReturn);
}

} // namespace
