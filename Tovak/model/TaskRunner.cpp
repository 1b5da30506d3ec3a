/*
 * Numbers the task handles and passes work on to the shared pool, the serial executor or Qt's
 * event queue.
 */
#include "Tovak/model/TaskRunner.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tovak {

namespace {
std::atomic<std::uint64_t> nextTaskID{1};
} // namespace

// Copies of a handle share one stop source, so cancelling through one reaches the task that holds
// another.
TaskHandle::TaskHandle() : id_(nextTaskID++), stop_(std::make_shared<std::stop_source>()) {}

void PoolTaskRunner::background(std::function<void()> work) {
    // The pool's own stop token is ignored; run() gives the work its handle's token.
    ThreadPool::shared().post([work = std::move(work)](std::stop_token) { work(); });
}

void PoolTaskRunner::serial(std::function<void()> work) { preferences_.post(std::move(work)); }

void PoolTaskRunner::serialAndWait(std::function<void()> work) { preferences_.run(std::move(work)); }

// Without an application object the call is dropped.
void PoolTaskRunner::toMain(std::function<void()> call) {
    // The application object lives on the main thread for the whole run.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

PoolTaskRunner& PoolTaskRunner::shared() {
    static PoolTaskRunner runner;
    return runner;
}

} // namespace tovak
