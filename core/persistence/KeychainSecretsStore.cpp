#include "core/persistence/KeychainSecretsStore.h"

#include "core/models/DBError.h"
#include "core/persistence/SecretService.h"
#include "core/persistence/SecretServicePrompt.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStringDecoder>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <deque>
#include <functional>

#include <dlfcn.h>
#include <memory>
#include <optional>
#include <utility>

namespace pelidor {

namespace {

enum class Operation { Read, Write, Delete };

// Why the keyring refused, in the user's words, where the library's own answer does not say.
const QString noServiceReason = QStringLiteral("no keyring service is running on the session bus");
const QString noKeyringReason = QStringLiteral("the keyring service has no default keyring");
const QString lockedReason = QStringLiteral("the keyring is locked");
const QString dismissedReason = QStringLiteral("the keyring is locked and its unlock prompt was dismissed");

struct KeychainReply {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText; // the library's description of the error
    QByteArray data;   // what a read found
    // A failure the keyring's state explains; it stands for the library's answer, which may
    // even be a success.
    std::optional<QString> reason{};
};

// The promise of one job's reply. A job that never gets to run (the keychain thread has shut
// down) still answers, with an error, so no caller waits forever.
class PendingReply
{
public:
    PendingReply() { m_promise.start(); }
    ~PendingReply()
    {
        if (!m_done)
            finish({QKeychain::OtherError, QStringLiteral("the keyring was shut down"), {}});
    }
    PendingReply(const PendingReply &) = delete;
    PendingReply &operator=(const PendingReply &) = delete;

    QFuture<KeychainReply> future() { return m_promise.future(); }

    void finish(KeychainReply reply)
    {
        m_done = true;
        m_promise.addResult(std::move(reply));
        m_promise.finish();
    }

private:
    QPromise<KeychainReply> m_promise;
    bool m_done = false;
};

// A read that found nothing, or a delete that removed nothing.
bool saysNothingWasThere(Operation operation, QKeychain::Error error)
{
    return (operation == Operation::Read && error == QKeychain::EntryNotFound)
           || (operation == Operation::Delete && (error == QKeychain::NoError || error == QKeychain::EntryNotFound));
}

std::optional<QString> reasonOfCollection(SecretService::DefaultCollection::State state)
{
    switch (state) {
    case SecretService::DefaultCollection::State::Missing:
        return noKeyringReason;
    case SecretService::DefaultCollection::State::Locked:
        return lockedReason;
    case SecretService::DefaultCollection::State::Unknown:
    case SecretService::DefaultCollection::State::Unlocked:
        break;
    }
    return std::nullopt;
}

// What the keyring's state says of the library's answer. The library reports a keyring it
// cannot look into like a missing item: "not found" for a read, success for a delete (which
// then deleted nothing); a Secret Service without a default collection (no keyring was ever
// set up) or with a locked one answers so. And its errors name the D-Bus failure, not the
// missing service. Only a running Secret Service that says so counts against a success: one
// that is not there at all makes the library fail already, and another keyring backend may be
// in use instead.
std::optional<QString> reasonFor(Operation operation, const KeychainReply &reply)
{
    if (saysNothingWasThere(operation, reply.error))
        return reasonOfCollection(SecretService::defaultCollection().state);
    if (reply.error == QKeychain::NoError)
        return std::nullopt;
    // The library's store of a secret in a locked collection asks to unlock it first; it fails
    // so only when that prompt was dismissed.
    if (operation == Operation::Write && reply.error == QKeychain::AccessDenied)
        return dismissedReason;
    if (SecretService::isAbsent())
        return noServiceReason;
    return reasonOfCollection(SecretService::defaultCollection().state);
}

// The keyring library's own library for the Secret Service (libsecret, which it loads) keeps the
// service it found, with the session it opened there, for the life of the process: once the
// keyring's service is started anew (gnome-keyring restarted, a password manager that serves the
// keyring quit and started again) every later operation fails with "The session does not exist"
// until the program ends. Forgetting it makes the next operation find the service afresh.
void forgetLibraryService()
{
    void *library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return; // never loaded: nothing kept
    if (const auto disconnect = reinterpret_cast<void (*)()>(dlsym(library, "secret_service_disconnect")))
        disconnect();
    dlclose(library);
}

// The keyring library queues its jobs in one process-wide scheduler that is not thread-safe and
// delivers their results to the thread that created them; so every job of the process is
// created, run and finished on this one thread, which lives until the application object ends.
// Operations run one at a time, in order: one that waits for the user to answer the keyring's
// unlock prompt holds the next ones, which then find the keyring as the answer left it instead
// of each showing a prompt of its own.
class KeychainThread
{
public:
    static KeychainThread &instance()
    {
        static KeychainThread *const thread = [] {
            auto *created = new KeychainThread; // lives until the process ends; see stop()
            qAddPostRoutine(&KeychainThread::stopInstance);
            return created;
        }();
        return *thread;
    }

    QFuture<KeychainReply> run(Operation operation, const QString &account, const QString &value)
    {
        auto pending = std::make_shared<PendingReply>();
        QFuture<KeychainReply> future = pending->future();
        QMutexLocker locker(&m_mutex);
        if (!m_context)
            return future; // shut down: the reply is an error once `pending` goes
        QMetaObject::invokeMethod(
            m_context,
            [this, pending, operation, account, value] {
                m_waiting.push_back(
                    [this, pending, operation, account, value] { start(pending, operation, account, value); });
                if (!m_busy)
                    startNext();
            },
            Qt::QueuedConnection);
        return future;
    }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("pelidor keychain"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
        // Watching from before the first operation: a service that changes hands between two
        // operations is found afresh by the second.
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                auto *watcher = new QDBusServiceWatcher(SecretService::serviceName, QDBusConnection::sessionBus(),
                                                        QDBusServiceWatcher::WatchForOwnerChange, m_context);
                QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, m_context,
                                 [this] { m_serviceMoved = true; });
            },
            Qt::QueuedConnection);
    }

    static void stopInstance() { instance().stop(); }

    void stop()
    {
        QObject *context = nullptr;
        {
            QMutexLocker locker(&m_mutex);
            context = std::exchange(m_context, nullptr);
        }
        m_thread.quit();
        m_thread.wait();
        // Dropping the calls still queued (for the context, and waiting their turn) answers their
        // callers.
        delete context;
        m_waiting.clear();
    }

    // On the keychain thread from here on.

    void startNext()
    {
        m_busy = !m_waiting.empty();
        if (!m_busy)
            return;
        const std::function<void()> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        next();
    }

    // Answers the operation's caller and lets the next operation start, from the event loop
    // rather than inside the library's callback.
    void answer(const std::shared_ptr<PendingReply> &pending, KeychainReply reply)
    {
        pending->finish(std::move(reply));
        QMetaObject::invokeMethod(
            m_context, [this] { startNext(); }, Qt::QueuedConnection);
    }

    // A locked keyring is unlocked first, with the keyring's own prompt: the library would have
    // a read find nothing and a delete do nothing there, without asking.
    void start(const std::shared_ptr<PendingReply> &pending, Operation operation, const QString &account,
               const QString &value)
    {
        if (std::exchange(m_serviceMoved, false))
            forgetLibraryService();
        const SecretService::DefaultCollection collection = SecretService::defaultCollection();
        if (collection.state != SecretService::DefaultCollection::State::Locked) {
            startJob(pending, operation, account, value);
            return;
        }
        SecretServicePrompt::unlock(collection.path, [this, pending, operation, account, value](bool answered) {
            if (answered)
                startJob(pending, operation, account, value);
            else
                answer(pending, {QKeychain::AccessDeniedByUser, {}, {}, dismissedReason});
        });
    }

    void startJob(const std::shared_ptr<PendingReply> &pending, Operation operation, const QString &account,
                  const QString &value)
    {
        QKeychain::Job *job = nullptr;
        switch (operation) {
        case Operation::Read:
            job = new QKeychain::ReadPasswordJob(KeychainSecretsStore::service);
            break;
        case Operation::Write: {
            auto *write = new QKeychain::WritePasswordJob(KeychainSecretsStore::service);
            write->setTextData(value);
            job = write;
            break;
        }
        case Operation::Delete:
            job = new QKeychain::DeletePasswordJob(KeychainSecretsStore::service);
            break;
        }
        job->setKey(account);
        job->setAutoDelete(false);
        // Never fall back to a plain-text settings file when no keyring answers.
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [this, pending, operation](QKeychain::Job *finished) {
            KeychainReply reply{finished->error(), finished->errorString(), {}};
            if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                reply.data = read->binaryData();
            reply.reason = reasonFor(operation, reply);
            finished->deleteLater();
            answer(pending, std::move(reply));
        });
        job->start();
    }

    QThread m_thread;
    QMutex m_mutex;
    QObject *m_context = nullptr; // lives on m_thread; null once stopped
    // The operations waiting for the one under way to end; on m_thread only.
    std::deque<std::function<void()>> m_waiting;
    bool m_busy = false;
    // The keyring's service changed hands since the last operation; on m_thread only.
    bool m_serviceMoved = false;
};

QFuture<KeychainReply> runJob(Operation operation, SecretKind kind, const QUuid &connectionID, const QString &value = {})
{
    return KeychainThread::instance().run(operation, SecretsStore::secretName(kind, connectionID), value);
}

KeychainReply waitFor(QFuture<KeychainReply> future)
{
    future.waitForFinished();
    return future.result();
}

[[noreturn]] void fail(const char *what, const KeychainReply &reply)
{
    QString why = reply.reason.value_or(reply.errorText);
    if (why.isEmpty())
        why = QStringLiteral("error %1").arg(int(reply.error));
    throw DBError(DBError::Stage::Persistence, QStringLiteral("Keyring %1 failed: %2").arg(QLatin1String(what), why));
}

std::optional<QString> readResult(const KeychainReply &reply)
{
    if (reply.reason)
        fail("read", reply);
    if (reply.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (reply.error != QKeychain::NoError)
        fail("read", reply);
    // Another program may have stored bytes under our name that are not text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(reply.data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void writeResult(const KeychainReply &reply)
{
    if (reply.reason || reply.error != QKeychain::NoError)
        fail("write", reply);
}

void deleteResult(const KeychainReply &reply)
{
    if (reply.reason || (reply.error != QKeychain::NoError && reply.error != QKeychain::EntryNotFound))
        fail("delete", reply);
}

} // namespace

std::optional<QString> KeychainSecretsStore::readSecret(SecretKind kind, const QUuid &connectionID)
{
    return readResult(waitFor(runJob(Operation::Read, kind, connectionID)));
}

void KeychainSecretsStore::writeSecret(SecretKind kind, const QUuid &connectionID, const QString &value)
{
    writeResult(waitFor(runJob(Operation::Write, kind, connectionID, value)));
}

void KeychainSecretsStore::deleteSecret(SecretKind kind, const QUuid &connectionID)
{
    deleteResult(waitFor(runJob(Operation::Delete, kind, connectionID)));
}

QCoro::Task<std::optional<QString>> KeychainSecretsStore::readSecretAsync(SecretKind kind, QUuid connectionID)
{
    co_return readResult(co_await runJob(Operation::Read, kind, connectionID));
}

QCoro::Task<> KeychainSecretsStore::writeSecretAsync(SecretKind kind, QUuid connectionID, QString value)
{
    writeResult(co_await runJob(Operation::Write, kind, connectionID, value));
}

QCoro::Task<> KeychainSecretsStore::deleteSecretAsync(SecretKind kind, QUuid connectionID)
{
    deleteResult(co_await runJob(Operation::Delete, kind, connectionID));
}

} // namespace pelidor
