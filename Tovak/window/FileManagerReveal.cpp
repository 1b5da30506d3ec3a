/*
 * Tries the session bus first and falls back to opening the parent folder, without reporting
 * failure to the caller.
 */
#include "Tovak/window/FileManagerReveal.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/FileURL.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>

namespace tovak {

void revealInFileManager(const std::string& path) {
    const QString service = "org.freedesktop.FileManager1";
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, "/org/freedesktop/FileManager1", service, "ShowItems");
        call << QStringList{QString::fromStdString(fileURLString(path, false))} << QString();
        // send() only tells whether the message was queued; the file manager's answer is not
        // awaited, so a later error there does not start the fallback.
        if (bus.send(call)) return;
    }
    QProcess::startDetached("xdg-open", {QString::fromStdString(parentPath(path))});
}

} // namespace tovak
