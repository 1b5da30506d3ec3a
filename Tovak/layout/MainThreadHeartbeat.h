#pragma once
// Ticks every 10 ms on the main thread and remembers the longest interval between two ticks: a
// long interval is a stall of the main thread (the tick could not run). Each interval is also
// handed to `onInterval`, which the performance log uses to write gaps during a project switch.
// Runs on the injectable clock, so tests stall the "main thread" by moving time without running
// its calls.
#include "Tovak/model/Clock.h"

#include <functional>

namespace tovak {

class MainThreadHeartbeat {
public:
    static constexpr Clock::Duration period{10};

    MainThreadHeartbeat(Clock& clock, std::function<void(double)> onInterval = {});
    MainThreadHeartbeat(const MainThreadHeartbeat&) = delete;
    MainThreadHeartbeat& operator=(const MainThreadHeartbeat&) = delete;

    void tick();
    // One last tick (which may itself report a gap), then no more ticks.
    void stop();

    bool running() const { return running_; }
    double maximumIntervalMilliseconds() const { return maximum_; }

private:
    void scheduleNext();

    Clock& clock_;
    std::function<void(double)> onInterval_;
    std::chrono::steady_clock::time_point previous_;
    double maximum_ = 0;
    bool running_ = true;
    ScheduledCall next_;
};

} // namespace tovak
