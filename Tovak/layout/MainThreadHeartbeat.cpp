/*
 * Times a chain of one-shot calls: each call ticks and then schedules the next, so a stall shows
 * as one long interval and not as a burst of late ticks.
 */
#include "Tovak/layout/MainThreadHeartbeat.h"

#include <algorithm>

namespace tovak {

MainThreadHeartbeat::MainThreadHeartbeat(Clock& clock, std::function<void(double)> onInterval)
    : clock_(clock), onInterval_(std::move(onInterval)), previous_(clock.now()) {
    scheduleNext();
}

void MainThreadHeartbeat::scheduleNext() {
    // The scheduled call dies with the handle, so a destroyed heartbeat never ticks.
    next_ = clock_.schedule(period, [this] {
        tick();
        if (running_) scheduleNext();
    });
}

void MainThreadHeartbeat::tick() {
    const auto now = clock_.now();
    // This is the whole gap, not the delay beyond the period: a tick due after 10 ms that runs
    // after 250 ms gives 250.
    const double interval = std::chrono::duration<double, std::milli>(now - previous_).count();
    maximum_ = std::max(maximum_, interval);
    previous_ = now;
    if (onInterval_) onInterval_(interval);
}

void MainThreadHeartbeat::stop() {
    if (!running_) return;
    tick();
    running_ = false;
    next_.cancel();
}

} // namespace tovak
