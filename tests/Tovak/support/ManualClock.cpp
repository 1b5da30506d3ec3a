/*
 * Holds scheduled calls in an unsorted list and runs them inside advance(), on the caller's
 * thread, by due time and then by order of scheduling.
 */
#include "tests/Tovak/support/ManualClock.h"

#include <algorithm>

namespace tovak::test {

ScheduledCall ManualClock::schedule(Duration delay, std::function<void()> action) {
    // The flag is shared with the returned handle; an entry whose flag is false is dropped without
    // running.
    auto live = std::make_shared<bool>(true);
    entries_.push_back({now_ + std::max(delay, Duration(0)), nextOrder_++, live, std::move(action)});
    return ScheduledCall(std::move(live));
}

void ManualClock::advance(Duration step) {
    const auto target = now_ + std::max(step, Duration(0));
    for (;;) {
        auto due = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (due == entries_.end() || due->due > target) break;
        // Taken out of the list before it runs, because the action may call schedule() and so move
        // the list's storage.
        Entry entry = std::move(*due);
        entries_.erase(due);
        // After stall() an entry can be due before now_; the maximum keeps time from running
        // backwards.
        now_ = std::max(now_, entry.due);
        if (*entry.live) {
            *entry.live = false;
            entry.action();
        }
    }
    now_ = target;
}

std::size_t ManualClock::pendingCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return *e.live; }));
}

} // namespace tovak::test
