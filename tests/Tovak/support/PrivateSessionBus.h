#pragma once
// A session bus of the test's own (a dbus-daemon ended with the test) and a small notification
// service as desktops offer it, recording what it is asked: what the app's notices are tested
// against, so that no test reaches the user's desktop.
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace tovak::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    // Empty when the daemon did not start.
    const QString& address() const { return address_; }
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess daemon_;
    QString address_;
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint replaces;
        QString summary, body;
        QStringList actions;
    };
    std::vector<Notice> notices;
    uint next = 41;

    // Serves on `connection` under the service's well-known name; false when the bus refused.
    bool serve(QDBusConnection connection);

public slots:
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int);
    QStringList GetCapabilities() { return {"body", "actions"}; }

signals:
    void ActionInvoked(uint id, const QString& action);
    void received();
};

} // namespace tovak::test
