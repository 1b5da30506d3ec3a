/*
 * Exercises the executors and the cancellation helpers across threads: work goes in through
 * submit, run, post or concurrentPerform, and results, exceptions and counters are checked
 * afterwards. Futures, a promise and joins order the threads instead of delays. Two rules recur:
 * an exception in a task reaches the caller, and a pool ends long work by asking through its stop
 * token.
 */
#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <set>
#include <stdexcept>

using namespace tovak;

namespace {

TEST(Executor, SerialExecutorRunsInOrderOneAtATime) {
    SerialExecutor ex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::vector<std::future<void>> done;
    for (int i = 0; i < 50; ++i) {
        done.push_back(ex.submit([&, i] {
            int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            // A plain vector without a lock works here because the tasks do not overlap, and
            // waiting on the futures makes the writes visible to the test thread.
            order.push_back(i);
            --running;
        }));
    }
    for (auto& f : done) f.get();
    EXPECT_EQ(maxRunning.load(), 1);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    // A nested run on the executor's own thread does not deadlock.
    EXPECT_EQ(ex.run([&] { return ex.run([] { return 7; }); }), 7);
    EXPECT_THROW(ex.run([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(Executor, ConcurrentPerformCoversEveryIndexAndRethrows) {
    std::vector<std::atomic<int>> hits(1000);
    concurrentPerform(hits.size(), [&](size_t i) { hits[i]++; }, 8);
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    std::atomic<int> calls{0};
    EXPECT_THROW(concurrentPerform(100, [&](size_t i) {
        // Counts before the throw, so index 42 is included and the total reaches 100 although one
        // call fails.
        ++calls;
        if (i == 42) throw std::runtime_error("first");
    }), std::runtime_error);
    EXPECT_EQ(calls.load(), 100); // the others still ran
    concurrentPerform(0, [](size_t) { FAIL(); });
}

TEST(Executor, PoolStopsLongWorkThroughItsToken) {
    std::future<bool> f;
    {
        ThreadPool pool(2);
        // Holds one of the two workers until a stop is requested, so the next task has to run on
        // the other. The future lives outside the block because its result is read after the pool
        // is gone.
        f = pool.submit([](std::stop_token t) {
            while (!t.stop_requested()) std::this_thread::yield();
            return true;
        });
        auto g = pool.submit([] { return 3; });
        EXPECT_EQ(g.get(), 3);
    } // destruction requests stop and joins
    EXPECT_TRUE(f.get());
    std::stop_source s;
    s.request_stop();
    EXPECT_THROW(throwIfStopped(s.get_token()), CancelledError);
}

TEST(Executor, OnlyACancelledErrorCountsAsCancellation) {
    std::stop_source s;
    s.request_stop();
    std::exception_ptr stopped;
    try {
        throwIfStopped(s.get_token());
    } catch (...) {
        stopped = std::current_exception();
    }
    EXPECT_TRUE(isCancellation(stopped));
    // The type decides, not the message: a runtime_error whose text says "cancelled" is an
    // ordinary error.
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("已取消"))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(42)));
    EXPECT_FALSE(isCancellation(nullptr));  // no error is no cancellation, and must not be rethrown
}

TEST(Executor, PoolWaitsUntilEveryJobAndTheJobsTheyPostHaveFinished) {
    ThreadPool pool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> finished{0};
    pool.post([&, released](std::stop_token) {
        released.wait();
        // Work posted by running work counts as well.
        pool.post([&](std::stop_token) { finished += 1; });
        finished += 1;
    });
    std::atomic<bool> waiting{false};
    std::atomic<int> seen{-1};
    std::thread waiter([&] {
        waiting = true;
        pool.waitIdle();
        seen = finished.load();
    });
    while (!waiting) std::this_thread::yield();
    // The first job still blocks on the promise, so waitIdle cannot have returned. After the
    // release seen becomes 2: one from that job and one from the job it posted before finishing.
    EXPECT_EQ(seen.load(), -1);
    release.set_value();
    waiter.join();
    EXPECT_EQ(seen.load(), 2);
    pool.waitIdle();  // idle already: returns at once
}

} // namespace
