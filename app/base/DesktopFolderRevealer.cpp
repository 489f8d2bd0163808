/*
 * Chooses at each call between a message to the file manager's bus service and opening the
 * folder's URL. Neither way reports back to the caller.
 */
#include "app/base/DesktopFolderRevealer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace pelidor {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

void DesktopFolderRevealer::reveal(const QString &path)
{
    const QFileInfo info(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the pointer stays null, which leads to the folder fallback below.
    QDBusConnectionInterface *busInterface = bus.isConnected() ? bus.interface() : nullptr;
    // Registered means running now: a service the bus could start on demand does not count.
    if (busInterface && busInterface->isServiceRegistered(fileManagerService).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService,
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           fileManagerService, QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        // Asynchronous: a slow file manager never holds up the window.
        bus.asyncCall(call);
        return;
    }
    // The path without its last part: for /a/b.sql this opens /a.
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace pelidor
