// The desktop settings read from a settings portal and followed live: a private session bus
// (dbus-daemon) with a small fake portal in this process, and the environment following it.
#include "Tovak/theme/DesktopSettings.h"
#include "Tovak/theme/ThemeEnvironment.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <map>

namespace tovak {
namespace {

// Plays the settings portal on a bus of its own, so the test neither reads nor disturbs the real
// desktop. A daemon is started for the test, and two connections join it: one serves this object,
// the other is given to the settings under test. Values placed in the map answer the first reads,
// and later changes go out as signals. Both sides share one thread, so nothing is answered until
// the event loop runs, which is why the test waits instead of checking at once.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    // Keyed by namespace and key, and looked up at each call. Sending a change signal does not
    // update it.
    std::map<std::pair<QString, QString>, QVariant> values;

public slots:
    // Qt fills in the trailing message parameter itself; it is not part of the D-Bus signature,
    // and callers pass only the two strings.
    QDBusVariant Read(const QString& ns, const QString& key, const QDBusMessage& message) {
        auto it = values.find({ns, key});
        if (it == values.end()) {
            // As the portal does for a key it does not know.
            message.setDelayedReply(true);
            // Since the reply is marked as delayed, Qt does not send the return value, and this
            // error is the only answer the caller gets.
            bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                               QStringLiteral("Requested setting not found")));
            return {};
        }
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(it->second)));
    }

private:
    QDBusConnection bus_;
};

class PrivateBus {
public:
    PrivateBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        // Staying in the foreground keeps the daemon a child of this process, so the destructor
        // can end it. It prints its address on standard output, where the constructor reads it.
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) return;
        while (address_.isEmpty() && daemon_.waitForReadyRead(5000)) address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    // Empty if the daemon did not start or printed nothing in time, so callers check it before
    // connecting.
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// The value is wrapped in one variant here, unlike the reply to Read, which has two. The settings
// have to unwrap both shapes.
void emitChange(QDBusConnection& bus, const QString& ns, const QString& key, const QVariant& value) {
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                QStringLiteral("org.freedesktop.portal.Settings"),
                                                QStringLiteral("SettingChanged"));
    m << ns << key << QVariant::fromValue(QDBusVariant(value));
    bus.send(m);
}

TEST(DesktopSettings, ReadsThePortalAndFollowsItsChanges) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection portalBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-portal"));
    ASSERT_TRUE(portalBus.isConnected());
    FakePortal portal(portalBus);
    portal.values[{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}] = QVariant(uint(1));
    // The meaning is reversed on the way: animations turned off must show up as reduced motion.
    portal.values[{QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")}] = QVariant(false);
    // The object is registered before the service name is claimed, so whoever sees the name can
    // already call it.
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    {
        // The inner scope destroys the environment and then the settings before their connection
        // is closed below.
        DesktopSettings settings(client);
        ThemeEnvironment env;
        env.followDesktop(settings);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings.prefersDark() && settings.reduceMotion(); }, 5000));
        EXPECT_FALSE(settings.increaseContrast()); // the portal has no contrast key here
        EXPECT_TRUE(env.dark());
        EXPECT_TRUE(env.reduceMotion());

        QSignalSpy changed(&settings, &DesktopSettings::changed);
        // The map still says 1, so the new value must come from the signal itself; reading it
        // again would give dark.
        emitChange(portalBus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(2));
        ASSERT_TRUE(changed.wait(5000));
        EXPECT_FALSE(settings.prefersDark());
        EXPECT_FALSE(env.dark());
        // This key was unknown at the first read. A setting that starts out missing must still
        // follow a later signal.
        emitChange(portalBus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"), uint(1));
        ASSERT_TRUE(changed.wait(5000));
        EXPECT_TRUE(env.increaseContrast());
        // A forced appearance ignores the desktop.
        env.setAppearance(TovakAppearance::dark);
        // The last colour scheme sent was 2, which gave light above, so dark can only come from
        // the forced appearance.
        EXPECT_TRUE(env.dark());
        // No preference falls back to the palette's lightness (light without a GUI).
        emitChange(portalBus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(0));
        emitChange(portalBus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings.prefersDark(); }, 5000));
    }
    // Qt keeps named connections until they are dropped by name. Both go before the daemon, which
    // ends with the bus object when the test returns.
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

} // namespace
} // namespace tovak

#include "DesktopSettingsTest.moc"
