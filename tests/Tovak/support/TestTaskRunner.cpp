/*
 * Drains three queues by hand. An item is moved out and popped before it runs, because running it
 * may push onto the same queue.
 */
#include "tests/Tovak/support/TestTaskRunner.h"

namespace tovak::test {

void TestTaskRunner::serialAndWait(std::function<void()> work) {
    while (!serial_.empty()) {
        auto next = std::move(serial_.front());
        serial_.pop_front();
        ++serialRun_;
        next();
    }
    // The caller's work skips the queue but still counts as a serial run.
    ++serialRun_;
    work();
}

bool TestTaskRunner::runBackground() { return runBackground(0); }

bool TestTaskRunner::runBackground(size_t position) {
    if (position >= background_.size()) return false;
    auto next = std::move(background_[position]);
    background_.erase(background_.begin() + std::ptrdiff_t(position));
    ++backgroundRun_;
    next();
    return true;
}

void TestTaskRunner::deliver() {
    while (!main_.empty()) {
        auto next = std::move(main_.front());
        main_.pop_front();
        next();
    }
}

void TestTaskRunner::runUntilIdle() {
    // One background or serial item per turn, so main-thread calls it queued are delivered before
    // the next item starts.
    for (;;) {
        if (!main_.empty()) {
            deliver();
        } else if (!background_.empty()) {
            runBackground();
        } else if (!serial_.empty()) {
            auto next = std::move(serial_.front());
            serial_.pop_front();
            ++serialRun_;
            next();
        } else {
            return;
        }
    }
}

} // namespace tovak::test
