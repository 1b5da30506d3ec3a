#pragma once
// org.freedesktop.Notifications over QtDBus. The service numbers each notice itself; our own
// identifiers ("hook-waiting-<session>", "ai-finished-<project>", …) are mapped to the number
// the service last returned for them and sent as replaces_id, so a newer notice replaces the
// older one. A click arrives as ActionInvoked with the "default" action of the notice's number.
#include "Tovak/agents/NotificationCenter.h"

#include <QDBusConnection>

#include <cstdint>
#include <map>

namespace tovak {

class DBusNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool isSupported() const override;
    void post(const std::string& identifier, const std::string& title, const std::string& body,
              const NoticeInfo& info) override;

signals:
    // The service took the notice under this number (tests wait for it).
    void shown(const QString& identifier, uint id);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection connection_;
    std::map<std::string, std::uint32_t> shown_;     // our identifier → the service's number
    std::map<std::uint32_t, NoticeInfo> notices_;    // the service's number → what a click routes
};

} // namespace tovak
