#include "tests/Tovak/support/TestTaskRunner.h"

namespace tovak::test {

void TestTaskRunner::serialAndWait(std::function<void()> work) {
    while (!serial_.empty()) {
        auto next = std::move(serial_.front());
        serial_.pop_front();
        ++serialRun_;
        next();
    }
    ++serialRun_;
    work();
}

bool TestTaskRunner::runBackground() {
    if (background_.empty()) return false;
    auto next = std::move(background_.front());
    background_.pop_front();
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
