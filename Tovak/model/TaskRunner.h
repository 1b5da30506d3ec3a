#pragma once
// Where the model's work runs: slow calls on a background pool, configuration writes on one serial
// queue ("Tovak.preferences"), and results back on the main thread by a queued call. A call back
// checks on the main thread (through a QPointer taken there) that its owner still exists; nothing
// off the main thread ever touches the owner. Injectable so that tests drive every task to completion on demand
// (tests/Tovak/support/TestTaskRunner.h) instead of waiting on threads.
#include "Tovak/model/Deferred.h"

#include "TovakCore/base/Executor.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace tovak {

// The handle of one background task: its owner keeps it and cancels it when it is replaced.
class TaskHandle {
public:
    TaskHandle();
    std::uint64_t id() const { return id_; }
    std::stop_token token() const { return stop_->get_token(); }
    void cancel() const { stop_->request_stop(); }
    bool cancelled() const { return stop_->stop_requested(); }

private:
    std::uint64_t id_;
    std::shared_ptr<std::stop_source> stop_;
};

class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void background(std::function<void()> work) = 0;
    // Work of the preferences queue, in submission order.
    virtual void serial(std::function<void()> work) = 0;
    // Runs `work` on the preferences queue behind what is queued and waits for it.
    virtual void serialAndWait(std::function<void()> work) = 0;
    // Runs `call` on the main thread later; may be called from any thread.
    virtual void toMain(std::function<void()> call) = 0;

    // Runs `work` in the background with the handle's token; the result settles the returned
    // Deferred on the main thread. A task whose token was triggered settles with CancelledError.
    template <class F>
    auto run(QObject* context, const TaskHandle& handle, F work) -> Deferred<decltype(work(std::stop_token{}))> {
        using T = decltype(work(std::stop_token{}));
        Deferred<T> result;
        background([this, context = QPointer<QObject>(context), handle, work = std::move(work), result]() mutable {
            std::function<void()> deliver;
            try {
                if (handle.cancelled()) throw CancelledError();
                T value = work(handle.token());
                deliver = [result, value = std::move(value), handle]() mutable {
                    if (handle.cancelled()) result.reject(std::make_exception_ptr(CancelledError()));
                    else result.resolve(std::move(value));
                };
            } catch (...) {
                deliver = [result, error = std::current_exception()]() mutable { result.reject(error); };
            }
            toMain([context, deliver = std::move(deliver)]() mutable {
                if (context) deliver();
            });
        });
        return result;
    }
};

// The app's runner: the shared thread pool, one serial queue, and Qt's queued calls.
class PoolTaskRunner final : public TaskRunner {
public:
    void background(std::function<void()> work) override;
    void serial(std::function<void()> work) override;
    void serialAndWait(std::function<void()> work) override;
    void toMain(std::function<void()> call) override;

    static PoolTaskRunner& shared();

private:
    SerialExecutor preferences_;
};

} // namespace tovak
