#pragma once
// The desktop's appearance settings, read from the settings portal over D-Bus and followed live:
// `org.freedesktop.appearance color-scheme` (1 prefer dark, 2 prefer light, 0 no preference),
// `org.freedesktop.appearance contrast` (1 high contrast) and GNOME's `enable-animations`, the
// one reduce-motion switch a Linux desktop publishes there. Without a portal, or while it has no
// preference, darkness comes from the platform palette's window lightness and motion stays on.
// Reduce transparency has no desktop setting here and stays off.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace tovak {

class DesktopSettings : public QObject {
    Q_OBJECT
public:
    // Reads from the session bus's portal; `connection` lets tests use a private bus.
    explicit DesktopSettings(QObject* parent = nullptr);
    DesktopSettings(const QDBusConnection& connection, QObject* parent = nullptr);

    static DesktopSettings& shared();

    bool prefersDark() const;
    bool reduceMotion() const { return reduceMotion_; }
    bool increaseContrast() const { return increaseContrast_; }

    // The portal's color-scheme number as a preference: dark, light, or none.
    static std::optional<bool> darkFromColorScheme(uint value);
    // The platform palette's answer when the portal gives none.
    static bool paletteLooksDark();

signals:
    void changed();

public slots:
    // The portal's SettingChanged(namespace, key, value) signal, taken as the whole message:
    // QtDBus cannot match a slot that names QDBusVariant as a parameter.
    void onSettingChanged(const QDBusMessage& message);

private:
    void read(const QString& ns, const QString& key);
    void take(const QString& ns, const QString& key, const QVariant& value);

    QDBusConnection connection_;
    std::optional<bool> portalDark_;
    bool reduceMotion_ = false;
    bool increaseContrast_ = false;
};

} // namespace tovak
