/*
 * Finds out over the session bus whether there is a keyring service and what state its default
 * collection is in. defaultCollection() makes two calls in a row, since the path from the first is
 * the object the second asks about. isAbsent() asks the bus daemon instead of the service, so it
 * gets its answer without the service running.
 */
#include "core/persistence/SecretService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>

namespace pelidor::SecretService {

namespace {

// A question that gets an answer from a running service, or none.
QDBusMessage question(const QString &path, const QString &interface, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, path, interface, method);
    // Otherwise the bus would start an activatable service just to answer; now the call fails and
    // the state stays Unknown.
    call.setAutoStartService(false);
    return call;
}

// Applies to each call, so defaultCollection() can block for two of them, 20 seconds.
constexpr int answerTimeoutMs = 10000;

} // namespace

DefaultCollection defaultCollection()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage alias = question(QStringLiteral("/org/freedesktop/secrets"),
                                  QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> path = bus.call(alias, QDBus::Block, answerTimeoutMs);
    if (!path.isValid())
        return {};
    // The service answers "/" when the alias names no collection, as an object path cannot be
    // empty.
    if (path.value().path() == QLatin1String("/"))
        return {DefaultCollection::State::Missing, {}};

    QDBusMessage locked = question(path.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusReply<QDBusVariant> answer = bus.call(locked, QDBus::Block, answerTimeoutMs);
    // The path is kept even though the lock state could not be read.
    if (!answer.isValid())
        return {DefaultCollection::State::Unknown, path.value().path()};
    return {answer.value().variant().toBool() ? DefaultCollection::State::Locked : DefaultCollection::State::Unlocked,
            path.value().path()};
}

bool isAbsent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return true;
    if (daemon->isServiceRegistered(serviceName))
        return false;
    // A service that is not running but can be started counts as present. If the list cannot be
    // had, the result is false: absence is reported only when the list shows it.
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    return startable.isValid() && !startable.value().contains(serviceName);
}

} // namespace pelidor::SecretService
