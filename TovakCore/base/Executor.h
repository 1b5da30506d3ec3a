#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace tovak {

// Raised by work that notices its stop token was triggered (the platform's CancellationError).
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "已取消"; }
};

inline void throwIfStopped(const std::stop_token& token) {
    if (token.stop_requested()) throw CancelledError();
}

// Runs submitted work one item at a time, in order, on its own thread (a serial queue).
class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor(); // finishes queued work, then joins
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> work);

    template <class F>
    auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        std::future<R> future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

    // Runs `f` on the executor and waits for it; runs inline when already on the executor's thread.
    template <class F>
    auto run(F&& f) -> std::invoke_result_t<F> {
        if (onExecutorThread()) return f();
        return submit(std::forward<F>(f)).get();
    }

    bool onExecutorThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void loop();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// A fixed set of worker threads. Work receives the pool's stop token, which is triggered when the
// pool shuts down, so long work can end early.
class ThreadPool {
public:
    explicit ThreadPool(size_t threads = 0); // 0: one per hardware thread
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void(std::stop_token)> work);

    template <class F>
    auto submit(F&& f) {
        if constexpr (std::is_invocable_v<F, std::stop_token>) {
            using R = std::invoke_result_t<F, std::stop_token>;
            auto task = std::make_shared<std::packaged_task<R(std::stop_token)>>(std::forward<F>(f));
            std::future<R> future = task->get_future();
            post([task](std::stop_token t) { (*task)(t); });
            return future;
        } else {
            using R = std::invoke_result_t<F>;
            auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
            std::future<R> future = task->get_future();
            post([task](std::stop_token) { (*task)(); });
            return future;
        }
    }

    size_t size() const { return workers_.size(); }

    // Blocks until no work is queued or running, work posted meanwhile included. The program
    // waits here before it frees what background reads still use; never call it from a worker.
    void waitIdle();

    // The process-wide pool for background reads (the platform's global queues).
    static ThreadPool& shared();

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void(std::stop_token)>> queue_;
    size_t running_ = 0;
    std::condition_variable_any idle_;
    std::stop_source stop_;
    std::vector<std::jthread> workers_;
};

// Calls body(i) for every i in [0, iterations) on up to `threads` threads (0: hardware threads),
// the calling thread among them, and returns when all calls have returned. The first exception
// thrown by a body is rethrown after the others finished (the platform's concurrentPerform).
void concurrentPerform(size_t iterations, const std::function<void(size_t)>& body, size_t threads = 0);

size_t hardwareThreads();

} // namespace tovak
