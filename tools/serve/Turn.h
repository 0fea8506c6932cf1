#pragma once
// Whose turn it is on the register: one at a time, in the order they asked. A request still
// waiting for its turn may leave without having run: its client went away, the deadline it sent
// passed, or the worker is stopping. So a request that waited behind a stalled register never
// runs after its client gave up on it (and rang it again under a new id). The worker's own work
// (settling, opening the line, reading the register) waits in the same queue and leaves only
// when the worker stops.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>

namespace Orn::Tools::Serve {

class Turn {
public:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Taken, ClientGone, Late, Stopping };
    // The worker's own work: it has no client and no deadline.
    static constexpr uint64_t kOwnWork = 0;

    // Waits for the turn. seq: the request's number, which cancel() names; id: the request's id
    // (what holder() tells while it runs, "" for none).
    Wait take(uint64_t seq, const std::string& id, Clock::time_point deadline = Clock::time_point::max());
    void release();
    // The client of request seq went away: it leaves the queue, or never joins it when it comes
    // later. forget() drops what is known of seq once its answer is given.
    void cancel(uint64_t seq);
    void forget(uint64_t seq);
    // Everything waiting leaves, and anything asking later: only what holds the turn goes on.
    void stop();
    // The id of the request holding the turn; "" when none does or the worker's own work does.
    std::string holder() const;
    // The id of the last request that held the turn.
    std::string lastHolder() const;
    // Whether anything holds the turn or waits for it.
    bool idle() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint64_t> queue_;      // tickets, in the order they asked
    std::set<uint64_t> left_;         // tickets that left before their turn
    std::set<uint64_t> cancelled_;    // requests whose client went away
    uint64_t nextTicket_ = 1;
    bool held_ = false;
    bool stopping_ = false;
    std::string holder_;
    std::string lastHolder_;
};

inline Turn::Wait Turn::take(uint64_t seq, const std::string& id, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool own = seq == kOwnWork;
    auto leaving = [&]() -> Wait {
        if (stopping_) return Wait::Stopping;
        if (!own && cancelled_.count(seq)) return Wait::ClientGone;
        if (!own && Clock::now() >= deadline) return Wait::Late;
        return Wait::Taken;
    };
    if (const Wait w = leaving(); w != Wait::Taken) return w;
    const uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    for (;;) {
        // Tickets that left are passed over.
        while (!queue_.empty() && left_.count(queue_.front())) {
            left_.erase(queue_.front());
            queue_.pop_front();
        }
        if (!held_ && queue_.front() == ticket) break;
        if (const Wait w = leaving(); w != Wait::Taken) {
            left_.insert(ticket);
            changed_.notify_all();
            return w;
        }
        if (deadline == Clock::time_point::max() || own) changed_.wait(lock);
        else changed_.wait_until(lock, deadline);
    }
    queue_.pop_front();
    held_ = true;
    holder_ = id;
    if (!id.empty()) lastHolder_ = id;
    return Wait::Taken;
}

inline void Turn::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        holder_.clear();
    }
    changed_.notify_all();
}

inline void Turn::cancel(uint64_t seq) {
    if (seq == kOwnWork) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_.insert(seq);
    }
    changed_.notify_all();
}

inline void Turn::forget(uint64_t seq) {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.erase(seq);
}

inline void Turn::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

inline std::string Turn::holder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return holder_;
}

inline std::string Turn::lastHolder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastHolder_;
}

inline bool Turn::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !held_ && queue_.size() == left_.size();
}

} // namespace Orn::Tools::Serve
