/*
 * Follows the desktop's dark, contrast and animation preferences over the D-Bus settings portal.
 * Initial asynchronous reads and later change signals both end in take(), which unwraps the value,
 * stores it and emits changed() only if it differs. Until the portal answers, or if it cannot,
 * dark mode is judged from the application palette and the other settings keep their initial
 * values.
 */
#include "Tovak/theme/DesktopSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace tovak {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");

// The portal's Read answers a variant inside a variant; unwrap every layer.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}
} // namespace

DesktopSettings::DesktopSettings(QObject* parent) : DesktopSettings(QDBusConnection::sessionBus(), parent) {}

DesktopSettings::DesktopSettings(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), connection_(connection) {
    // Without a session bus nothing is subscribed or read, and the object still works on its
    // fallbacks.
    if (!connection_.isConnected()) return;
    // Subscribes before reading, so that a change made while the reads are under way is still
    // noticed. The slot is looked up by its text, which must match the declared signature.
    connection_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                        SLOT(onSettingChanged(QDBusMessage)));
    read(kAppearance, QStringLiteral("color-scheme"));
    read(kAppearance, QStringLiteral("contrast"));
    read(kGnome, QStringLiteral("enable-animations"));
}

DesktopSettings& DesktopSettings::shared() {
    // Created on first use and never deleted, so its D-Bus connection is not torn down during
    // static destruction at exit.
    static DesktopSettings* instance = new DesktopSettings();
    return *instance;
}

// Empty means the desktop states no preference, which is not the same as light: prefersDark() then
// asks the palette.
std::optional<bool> DesktopSettings::darkFromColorScheme(uint value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

bool DesktopSettings::paletteLooksDark() {
    // The palette belongs to a GUI application; without one, as in a plain QCoreApplication, the
    // answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool DesktopSettings::prefersDark() const { return portalDark_ ? *portalDark_ : paletteLooksDark(); }

void DesktopSettings::read(const QString& ns, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << ns << key;
    // The call does not block and gives up after 2000 ms. The watcher is a child of this object
    // and the handler is tied to it too, so neither outlives it.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, ns, key] {
        QDBusPendingReply<QVariant> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) return; // no portal or no such key: the fallback stands
        take(ns, key, reply.value());
    });
}

void DesktopSettings::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The signal carries namespace, key and value; any other shape is ignored.
    if (args.size() != 3) return;
    take(args[0].toString(), args[1].toString(), args[2]);
}

void DesktopSettings::take(const QString& ns, const QString& key, const QVariant& raw) {
    const QVariant v = unwrap(raw);
    bool any = false;
    if (ns == kAppearance && key == QLatin1String("color-scheme")) {
        const auto dark = darkFromColorScheme(v.toUInt());
        // Compares the optionals, not the resulting theme. Going from 1 (dark) to 0 empties the
        // value and emits changed(), even if the palette then also looks dark.
        any = dark != portalDark_;
        portalDark_ = dark;
    } else if (ns == kAppearance && key == QLatin1String("contrast")) {
        const bool high = v.toUInt() == 1;
        any = high != increaseContrast_;
        increaseContrast_ = high;
    } else if (ns == kGnome && key == QLatin1String("enable-animations")) {
        // The desktop says whether animations are enabled, while this class stores the opposite,
        // so the value is inverted.
        const bool reduce = !v.toBool();
        any = reduce != reduceMotion_;
        reduceMotion_ = reduce;
    }
    if (any) emit changed();
}

} // namespace tovak
