#include "Tovak/model/Clock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace tovak {

std::chrono::steady_clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

std::chrono::system_clock::time_point SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

ScheduledCall SystemClock::schedule(Duration delay, std::function<void()> action) {
    auto live = std::make_shared<bool>(true);
    // A precise timer: debounces of a few hundred milliseconds must not stretch by 5 %.
    // Parented to the application when called on its thread, so a call still pending at exit goes
    // with the application instead of leaking its timer.
    QObject* owner = QCoreApplication::instance();
    if (owner && owner->thread() != QThread::currentThread()) owner = nullptr;
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, live, action = std::move(action)]() {
        timer->deleteLater();
        if (*live) {
            *live = false;
            action();
        }
    });
    timer->start(static_cast<int>(std::max<Duration::rep>(0, delay.count())));
    return ScheduledCall(std::move(live));
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

} // namespace tovak
