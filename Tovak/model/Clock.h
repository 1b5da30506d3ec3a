#pragma once
// The one source of time for the app's logic: debounces, back-offs, periodic loops and time-outs
// ask a Clock for "now" and for a call later, so tests drive them with a manual clock instead of
// sleeping. Calls run on the thread that owns the clock (the main thread for the app's clock).
#include <chrono>
#include <functional>
#include <memory>

namespace tovak {

// A call scheduled on a Clock. Cancelling (or destroying the handle) guarantees the action does
// not run afterwards; a default handle refers to nothing. Move-only, so exactly one owner decides.
class ScheduledCall {
public:
    ScheduledCall() = default;
    explicit ScheduledCall(std::shared_ptr<bool> live) : live_(std::move(live)) {}
    ~ScheduledCall() { cancel(); }
    ScheduledCall(ScheduledCall&& other) noexcept : live_(std::move(other.live_)) {}
    ScheduledCall& operator=(ScheduledCall&& other) noexcept {
        if (this != &other) {
            cancel();
            live_ = std::move(other.live_);
        }
        return *this;
    }
    ScheduledCall(const ScheduledCall&) = delete;
    ScheduledCall& operator=(const ScheduledCall&) = delete;

    void cancel() {
        if (live_) *live_ = false;
        live_.reset();
    }
    // True while the call is still waiting to run.
    bool pending() const { return live_ && *live_; }

private:
    std::shared_ptr<bool> live_;
};

class Clock {
public:
    using Duration = std::chrono::milliseconds;
    virtual ~Clock() = default;

    // Monotonic time, for durations and deadlines.
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Wall-clock time, for what is stored or shown (dates of records, "3 分钟前").
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    // Runs `action` once, `delay` from now, on the clock's thread, unless the handle is cancelled.
    [[nodiscard]] virtual ScheduledCall schedule(Duration delay, std::function<void()> action) = 0;
};

// The real clock: steady/system time and a single-shot QTimer on the calling thread's event loop.
class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override;
    std::chrono::system_clock::time_point wallNow() const override;
    ScheduledCall schedule(Duration delay, std::function<void()> action) override;

    // The process-wide instance the app uses unless a test hands in another clock.
    static SystemClock& shared();
};

} // namespace tovak
