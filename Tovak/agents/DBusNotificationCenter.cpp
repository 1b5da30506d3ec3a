/*
 * Posts notices to the desktop's notification service and turns a click on one into the clicked
 * signal. post sends an asynchronous Notify call; the reply brings the service's number, under
 * which shown_ and notices_ are filled, so clicks and closings can be matched from then on. The
 * two maps are kept in step: onClosed removes a notice from both, and a later post with the same
 * identifier looks up the number to replace.
 */
#include "Tovak/agents/DBusNotificationCenter.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace tovak {

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, QObject* parent)
    : NotificationCenter(parent), connection_(std::move(connection)) {
    // The slots are found by the text of their signatures, so a changed name or argument type must
    // be changed here as well.
    connection_.connect(service, path, service, "ActionInvoked", this, SLOT(onActionInvoked(uint, QString)));
    connection_.connect(service, path, service, "NotificationClosed", this, SLOT(onClosed(uint, uint)));
}

bool DBusNotificationCenter::isSupported() const {
    if (!connection_.isConnected() || !connection_.interface()) return false;
    if (connection_.interface()->isServiceRegistered(service)) return true;
    // A service the bus starts on demand counts too.
    QDBusReply<QStringList> activatable = connection_.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

void DBusNotificationCenter::post(const std::string& identifier, const std::string& title, const std::string& body,
                                  const NoticeInfo& info) {
    if (!connection_.isConnected()) return;
    auto previous = shown_.find(identifier);
    // 0 asks the service for a new notice.
    uint replaces = previous == shown_.end() ? 0 : previous->second;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, "Notify");
    call << QStringLiteral("Tovak") << replaces << QString() << QString::fromStdString(title)
         << QString::fromStdString(body) << QStringList{"default", QStringLiteral("打开")} << QVariantMap() << -1;
    // Asynchronous: the service may be slow, and the window must not wait for it.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    // identifier and info are captured by copy, since post has returned long before the reply
    // arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier, info](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) return;
        uint id = reply.value();
        // If the service answers with a new number, say 8 where 7 was known, the route under 7 is
        // dropped so that notices_ does not collect replaced notices.
        if (auto it = shown_.find(identifier); it != shown_.end() && it->second != id) notices_.erase(it->second);
        shown_[identifier] = id;
        notices_[id] = info;
        emit shown(QString::fromStdString(identifier), id);
    });
}

void DBusNotificationCenter::onActionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default")) return;
    auto it = notices_.find(id);
    // A notice of another program (the signal goes to every listener) is not ours to route.
    if (it == notices_.end()) return;
    emit clicked(it->second);
}

void DBusNotificationCenter::onClosed(uint id, uint) {
    auto it = notices_.find(id);
    if (it == notices_.end()) return;
    notices_.erase(it);
    // shown_ is keyed by identifier, so the number has to be searched for; the loop must end after
    // the erase, which invalidates the iterator.
    for (auto s = shown_.begin(); s != shown_.end(); ++s) {
        if (s->second == id) {
            shown_.erase(s);
            break;
        }
    }
}

} // namespace tovak
