#pragma once
// A clock for tests: time stands still until the test advances it, and advancing runs every call
// that falls due, in time order (calls scheduled by a running call are honoured in the same advance).
#include "Tovak/model/Clock.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tovak::test {

class ManualClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wallNow() const override { return wallStart_ + (now_ - start_); }
    ScheduledCall schedule(Duration delay, std::function<void()> action) override;

    // Moves time forward by `step`, running due calls as their times pass.
    void advance(Duration step);
    // Moves time forward without running anything, as when the clock's thread is busy: calls that
    // fell due meanwhile run late, at the next advance() or runDue().
    void stall(Duration step) { now_ += std::max(step, Duration(0)); }
    // Runs calls due now without moving time (a zero delay).
    void runDue() { advance(Duration(0)); }
    // Calls still waiting (cancelled ones are not counted).
    std::size_t pendingCount() const;
    // Sets the wall-clock time that corresponds to the clock's start.
    void setWallStart(std::chrono::system_clock::time_point t) { wallStart_ = t; }

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        std::shared_ptr<bool> live;
        std::function<void()> action;
    };
    std::chrono::steady_clock::time_point start_{std::chrono::hours(1000)};
    std::chrono::steady_clock::time_point now_{start_};
    std::chrono::system_clock::time_point wallStart_{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    std::uint64_t nextOrder_ = 0;
    std::vector<Entry> entries_;
};

} // namespace tovak::test
