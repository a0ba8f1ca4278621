#include "DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

// Sends one notification through the desktop notification service on the session D-Bus and waits
// up to ten seconds. It is true only for a method reply; no bus, an error or a timeout give false.
bool notifyDesktop(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Critical urgency: a failed save stays on screen until the user sees it.
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    // Arguments in Notify's order: application name, replaces id 0 for a new notice, icon,
    // summary, body, no actions, hints, and a timeout of -1 that leaves the expiry to the server.
    call << QStringLiteral("Kalpenor") << uint(0) << QStringLiteral("kalpenor") << title << body << QStringList()
         << hints << int(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
