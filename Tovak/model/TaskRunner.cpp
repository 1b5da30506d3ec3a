#include "Tovak/model/TaskRunner.h"

#include <QMetaObject>

namespace tovak {

namespace {
std::atomic<std::uint64_t> nextTaskID{1};
} // namespace

TaskHandle::TaskHandle() : id_(nextTaskID++), stop_(std::make_shared<std::stop_source>()) {}

void PoolTaskRunner::background(std::function<void()> work) {
    ThreadPool::shared().post([work = std::move(work)](std::stop_token) { work(); });
}

void PoolTaskRunner::serial(std::function<void()> work) { preferences_.post(std::move(work)); }

void PoolTaskRunner::serialAndWait(std::function<void()> work) { preferences_.run(std::move(work)); }

void PoolTaskRunner::toMain(QObject* context, std::function<void()> call) {
    if (!context) return;
    // Qt drops a queued call whose context object was destroyed before it ran.
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

PoolTaskRunner& PoolTaskRunner::shared() {
    static PoolTaskRunner runner;
    return runner;
}

} // namespace tovak
