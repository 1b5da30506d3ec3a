/*
 * Starts a dbus-daemon and reads its address from its output, and offers a notification object
 * that records what it is sent.
 */
#include "tests/Tovak/support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>

namespace tovak::test {

PrivateBus::PrivateBus() {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"});
    if (!daemon_.waitForStarted()) return;
    // Waits for a whole line, up to ten seconds for each read; a timeout or an ended daemon stops
    // the loop.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
}

bool FakeNotifications::serve(QDBusConnection connection) {
    // The object is registered before the name, so a client that sees the name finds the object
    // already there.
    return connection.registerObject("/org/freedesktop/Notifications", this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           connection.registerService("org.freedesktop.Notifications");
}

uint FakeNotifications::Notify(const QString&, uint replaces, const QString&, const QString& summary,
                               const QString& body, const QStringList& actions, const QVariantMap&, int) {
    notices.push_back({replaces, summary, body, actions});
    emit received();
    // A replacing notice keeps its id; a new one gets the raised counter, so the first is 42.
    return replaces ? replaces : ++next;
}

} // namespace tovak::test
