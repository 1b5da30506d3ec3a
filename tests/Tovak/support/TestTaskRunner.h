#pragma once
// A task runner for tests: background work, the preferences queue and the calls back to the main
// thread all wait in queues until the test runs them, so a test decides exactly what is in flight
// when (a read still running while another refresh is asked for) and drives everything to the end
// without sleeping. Everything runs on the test's thread.
#include "Tovak/model/TaskRunner.h"

#include <deque>

namespace tovak::test {

class TestTaskRunner final : public TaskRunner {
public:
    void background(std::function<void()> work) override { background_.push_back(std::move(work)); }
    void serial(std::function<void()> work) override { serial_.push_back(std::move(work)); }
    // Queued writes land first, as on the real queue.
    void serialAndWait(std::function<void()> work) override;
    void toMain(std::function<void()> call) override { main_.push_back(std::move(call)); }

    // Runs the oldest background item (its result is queued for the main thread); false when none.
    bool runBackground();
    // Runs the background item at `position` in the queue (0 is the oldest), so a test can let
    // work finish out of the order it was started in; false when there is none there.
    bool runBackground(size_t position);
    // Runs every call queued for the main thread, including those they queue.
    void deliver();
    // Main-thread calls first, then background work, then the preferences queue, until all are empty.
    void runUntilIdle();

    size_t pendingBackground() const { return background_.size(); }
    size_t pendingSerial() const { return serial_.size(); }
    size_t backgroundRun() const { return backgroundRun_; }
    size_t serialRun() const { return serialRun_; }

private:
    std::deque<std::function<void()>> background_, serial_, main_;
    size_t backgroundRun_ = 0;
    size_t serialRun_ = 0;
};

} // namespace tovak::test
