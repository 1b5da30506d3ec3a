/*
 * Runs queued work on threads: one thread in order, a pool of workers, or a loop shared out over
 * short-lived helpers. Posting puts work in a queue under the mutex and wakes a waiting thread,
 * which takes it out and runs it with the mutex released. Both destructors raise a stop signal,
 * let the queue drain and then join.
 */
#include "TovakCore/base/Executor.h"

#include <atomic>
#include <exception>

namespace tovak {

size_t hardwareThreads() {
    unsigned n = std::thread::hardware_concurrency();
    // The standard library may report 0 when the count is unknown; 4 stands in then.
    return n == 0 ? 4 : n;
}

// thread_ is declared last, so the mutex, condition and queue exist before loop() touches them.
SerialExecutor::SerialExecutor() : thread_([this] { loop(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialExecutor::loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return; // stopping and drained
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, so the work may post more. An exception leaving it would end the process;
        // submit() keeps one in its future.
        work();
    }
}

ThreadPool::ThreadPool(size_t threads) {
    if (threads == 0) threads = hardwareThreads();
    workers_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        workers_.emplace_back([this] {
            std::stop_token token = stop_.get_token();
            for (;;) {
                std::function<void(std::stop_token)> work;
                {
                    std::unique_lock lock(mutex_);
                    // After a stop the wait returns at once, but queued work is still taken, with
                    // its token already triggered.
                    wake_.wait(lock, token, [&] { return !queue_.empty(); });
                    if (queue_.empty()) return; // stop requested
                    work = std::move(queue_.front());
                    queue_.pop_front();
                    ++running_;
                }
                work(token);
                work = nullptr;  // what the work holds goes before it counts as done
                std::lock_guard lock(mutex_);
                if (--running_ == 0 && queue_.empty()) idle_.notify_all();
            }
        });
    }
}

void ThreadPool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

ThreadPool::~ThreadPool() {
    stop_.request_stop();
    wake_.notify_all();
    workers_.clear(); // joins
}

void ThreadPool::post(std::function<void(std::stop_token)> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool(std::max<size_t>(hardwareThreads(), 4));
    return pool;
}

void concurrentPerform(size_t iterations, const std::function<void(size_t)>& body, size_t threads) {
    if (iterations == 0) return;
    if (threads == 0) threads = hardwareThreads();
    // With 3 iterations and 8 threads, 2 helpers start and the caller is the third.
    threads = std::min(threads, iterations);
    std::atomic<size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr firstError;
    auto worker = [&] {
        for (;;) {
            // Relaxed order is enough to hand out distinct indexes; the joins make the results
            // visible.
            size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= iterations) return;
            try {
                body(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                // The loop goes on after an exception, so the remaining indexes still run.
                if (!firstError) firstError = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(worker);
    worker();
    for (auto& h : helpers) h.join();
    if (firstError) std::rethrow_exception(firstError);
}

} // namespace tovak
