/*
 * Unlocks a collection and reports the outcome through one callback. unlock() either calls it
 * directly, when no prompt is needed or the request fails, or hands it to a heap object that waits
 * for the prompt. That object ends in finish(), reached from the Completed signal, from the loss
 * of the service or from a prompt that could not be shown. An empty m_done marks it as finished.
 */
#include "core/persistence/SecretServicePrompt.h"

#include "core/persistence/SecretService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QList>

namespace pelidor {

namespace {

const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
constexpr int answerTimeoutMs = 10000;

} // namespace

SecretServicePrompt::SecretServicePrompt(QString path, Done done)
    : m_path(std::move(path))
    , m_done(std::move(done))
    , m_watcher(SecretService::serviceName, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration)
{
    // A service that goes away sends no Completed, so without this the callback would not run and
    // the object would stay.
    QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { finish(false); });
}

void SecretServicePrompt::unlock(const QString &collection, Done done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(SecretService::serviceName,
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Unlock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerTimeoutMs);
    // A good reply carries the paths already unlocked and the path of a prompt; errors and
    // timeouts end here.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        done(false);
        return;
    }
    const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
    if (prompt == QLatin1String("/")) {
        // Unlocked without asking anyone.
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
        // The list is checked because a reply without a prompt does not by itself say that this
        // collection was unlocked.
        done(unlocked.contains(QDBusObjectPath(collection)));
        return;
    }

    // Listening before the prompt is shown, so its answer cannot pass unheard.
    auto *waiting = new SecretServicePrompt(prompt, std::move(done));
    // The slot is matched by its text at run time, so this text, the declaration of completed()
    // and the disconnect in finish() must change together.
    bus.connect(SecretService::serviceName, prompt, promptInterface, QStringLiteral("Completed"), waiting,
                SLOT(completed(bool, QDBusVariant)));
    QDBusMessage show = QDBusMessage::createMethodCall(SecretService::serviceName, prompt, promptInterface,
                                                       QStringLiteral("Prompt"));
    show << QString(); // no window to attach the prompt to
    show.setAutoStartService(false);
    // The timeout covers just the reply to this call; the user's answer comes later as Completed
    // and may take longer.
    if (bus.call(show, QDBus::Block, answerTimeoutMs).type() != QDBusMessage::ReplyMessage)
        waiting->finish(false);
}

void SecretServicePrompt::completed(bool dismissed, const QDBusVariant &)
{
    finish(!dismissed);
}

void SecretServicePrompt::finish(bool answered)
{
    // A second ending can still arrive before the deferred deletion, such as the service leaving
    // after a failed show.
    if (!m_done)
        return;
    QDBusConnection::sessionBus().disconnect(SecretService::serviceName, m_path, promptInterface,
                                             QStringLiteral("Completed"), this, SLOT(completed(bool, QDBusVariant)));
    // Emptied before the callback runs, so a finish() reached from inside it returns at once. The
    // local copy keeps the callback independent of the object.
    const Done done = std::exchange(m_done, {});
    deleteLater();
    done(answered);
}

} // namespace pelidor
