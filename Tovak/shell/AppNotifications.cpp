#include "Tovak/shell/AppNotifications.h"

#include "Tovak/layout/PerfLog.h"

#include <chrono>

namespace tovak {

namespace {

// Seconds since 1970 at which this process began: notices about agent events older than that
// (less the notifier's slack) are from before this run and are not shown.
double processStartSeconds() {
    const auto start = processStartTime().value_or(std::chrono::system_clock::now());
    return std::chrono::duration<double>(start.time_since_epoch()).count();
}

} // namespace

AppNotifications::AppNotifications(TovakModel& model, Steps steps, QDBusConnection connection)
    : center_(std::move(connection)), notifier_(center_, processStartSeconds()),
      routes_(model, std::move(steps.bringForward), std::move(steps.showAgentAwaitingPermission)) {}

} // namespace tovak
