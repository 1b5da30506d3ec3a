/*
 * Checks delayed calls on two clocks. The manual clock runs due calls while the test advances it;
 * the shared system clock needs a running Qt event loop. In both, schedule returns a handle
 * through which a call can be cancelled, so the tests keep the handles in locals.
 */
#include "Tovak/model/Clock.h"
#include "tests/Tovak/support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

namespace tovak {
namespace {

TEST(ManualClock, RunsDueCallsInTimeOrderIncludingOnesScheduledWhileAdvancing) {
    test::ManualClock clock;
    std::string order;
    auto b = clock.schedule(200ms, [&] { order += "b"; });
    // Declared outside the callback: a handle local to it would be destroyed on return and cancel
    // the 50 ms call.
    ScheduledCall chained;
    auto a = clock.schedule(100ms, [&] {
        order += "a";
        chained = clock.schedule(50ms, [&] { order += "c"; });  // due at 150 ms, before b
    });
    auto late = clock.schedule(500ms, [&] { order += "x"; });
    clock.advance(300ms);
    EXPECT_EQ(order, "acb");
    EXPECT_EQ(clock.pendingCount(), 1u);
    late.cancel();
    clock.advance(1s);
    EXPECT_EQ(order, "acb");
}

TEST(ManualClock, ADroppedHandleCancelsItsCall) {
    test::ManualClock clock;
    int runs = 0;
    { auto call = clock.schedule(10ms, [&] { ++runs; }); }
    clock.advance(1s);
    EXPECT_EQ(runs, 0);
    auto call = clock.schedule(10ms, [&] { ++runs; });
    EXPECT_TRUE(call.pending());
    clock.advance(10ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(call.pending());
}

TEST(SystemClock, RunsOnTheEventLoopAndHonoursCancellation) {
    auto& clock = SystemClock::shared();
    int runs = 0;
    QEventLoop loop;
    // Due before the real call, so if the cancellation failed the count would end at 101.
    auto cancelled = clock.schedule(1ms, [&] { runs += 100; });
    cancelled.cancel();
    auto call = clock.schedule(5ms, [&] {
        ++runs;
        loop.quit();
    });
    loop.exec();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace tovak
