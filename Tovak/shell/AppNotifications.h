#pragma once
// The process's one notifier of the agents' notices, over the desktop's notification service on
// the session bus, and where a click on one of its notices leads. It is made with the model, so
// that the agent areas can post from their first turn, but a click is routed only once the
// window's start-up task attached it: before that there is no window to bring forward. Without a
// notification service on the bus nothing is posted and nothing fails. Main thread only.
#include "Tovak/agents/AINotifier.h"
#include "Tovak/agents/DBusNotificationCenter.h"
#include "Tovak/agents/ModelNotifierRoutes.h"

#include <QDBusConnection>

#include <functional>

namespace tovak {

class TovakModel;

class AppNotifications {
public:
    // What only the window and the agent sessions can do; each may be left empty.
    struct Steps {
        std::function<void()> bringForward;
        std::function<void()> showAgentAwaitingPermission;
    };

    AppNotifications(TovakModel& model, Steps steps, QDBusConnection connection = QDBusConnection::sessionBus());

    AINotifier& notifier() { return notifier_; }
    DBusNotificationCenter& center() { return center_; }
    // The start-up task's step: clicks on notices route into the model from now on.
    void attach() { notifier_.setRoutes(&routes_); }

private:
    DBusNotificationCenter center_;
    AINotifier notifier_;
    ModelNotifierRoutes routes_;
};

} // namespace tovak
