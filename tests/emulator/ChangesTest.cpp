// Waiting for the emulator's changes: a change, an exchange on the link, stop() and a quit flag
// each end a wait at once; without them a wait lasts its time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "emulator/Emulator.h"
#include "emulator/LinkHost.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits long enough that a lost wake-up shows, and the bound a woken wait keeps with room to spare.
constexpr milliseconds kLongWait{15000};
constexpr milliseconds kPrompt{5000};

long long msSince(Clock::time_point t0) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
}

struct Waited {
    std::optional<uint64_t> count;
    long long tookMs;
};

// A wait on a thread of its own, given the time to begin waiting.
std::future<Waited> waitOn(const Orn::Emu::Emulator& emu, uint64_t seen, const std::atomic<bool>* quit = nullptr) {
    auto waiting = std::async(std::launch::async, [&emu, seen, quit] {
        const auto t0 = Clock::now();
        const std::optional<uint64_t> count = emu.waitForChange(seen, kLongWait, quit);
        return Waited{count, msSince(t0)};
    });
    std::this_thread::sleep_for(milliseconds(200));
    return waiting;
}

} // namespace

TEST(Changes, AChangeEndsAWaitAtOnce) {
    Orn::Emu::Emulator emu;
    const uint64_t seen = emu.changes();
    auto waiting = waitOn(emu, seen);
    emu.changed();
    const Waited w = waiting.get();
    EXPECT_EQ(seen + 1, w.count);
    EXPECT_LT(w.tookMs, kPrompt.count());
}

TEST(Changes, AnExchangeOnTheLinkEndsAWaitAtOnce) {
    Orn::Emu::Emulator emu;
    std::string err;
    ASSERT_TRUE(emu.start(&err)) << err;
    linkhost::Host host(emu.devicePath());
    ASSERT_TRUE(host.ok());
    const uint64_t seen = emu.changes();
    auto waiting = waitOn(emu, seen);
    EXPECT_EQ(host.transact({0x45}), (linkhost::Bytes{0x55, 0x00, 0x00}));
    const Waited w = waiting.get();
    ASSERT_TRUE(w.count.has_value());
    EXPECT_GT(*w.count, seen);
    EXPECT_LT(w.tookMs, kPrompt.count());
}

TEST(Changes, StopEndsEveryWaitAtOnceAndTheWaitsAfterIt) {
    Orn::Emu::Emulator emu;
    std::string err;
    ASSERT_TRUE(emu.start(&err)) << err;
    const uint64_t seen = emu.changes();
    auto first = waitOn(emu, seen);
    auto second = waitOn(emu, seen);
    emu.stop();
    for (auto* waiting : {&first, &second}) {
        const Waited w = waiting->get();
        EXPECT_FALSE(w.count.has_value());
        EXPECT_LT(w.tookMs, kPrompt.count());
    }
    const auto t0 = Clock::now();
    EXPECT_FALSE(emu.waitForChange(seen, kLongWait).has_value());
    EXPECT_LT(msSince(t0), kPrompt.count());
}

TEST(Changes, AQuitFlagEndsItsWaitOnceTheWaitersAreWoken) {
    Orn::Emu::Emulator emu;
    std::atomic<bool> quit{false};
    auto waiting = waitOn(emu, emu.changes(), &quit);
    quit = true;
    emu.wakeWaiters();
    const Waited w = waiting.get();
    EXPECT_FALSE(w.count.has_value());
    EXPECT_LT(w.tookMs, kPrompt.count());
}

TEST(Changes, AWaitWithoutAChangeLastsItsTimeAndAnUnseenCountComesAtOnce) {
    Orn::Emu::Emulator emu;
    const uint64_t seen = emu.changes();
    auto t0 = Clock::now();
    EXPECT_EQ(seen, emu.waitForChange(seen, milliseconds(100)));
    EXPECT_GE(msSince(t0), 100);

    emu.changed();
    t0 = Clock::now();
    EXPECT_EQ(seen + 1, emu.waitForChange(seen, kLongWait));
    EXPECT_LT(msSince(t0), kPrompt.count());
}
