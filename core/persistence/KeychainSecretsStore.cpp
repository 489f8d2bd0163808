#include "core/persistence/KeychainSecretsStore.h"

#include "core/models/DBError.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStringDecoder>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <memory>

namespace pelidor {

namespace {

enum class Operation { Read, Write, Delete };

struct KeychainReply {
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data; // what a read found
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
            finish({QKeychain::OtherError, {}});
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

// The keyring library reports a Secret Service that has no default collection (no keyring was
// ever set up, so nothing can be stored) exactly like a missing item: "not found" for a read,
// success for a delete. When its answer is one of those, the service is asked itself. Only a
// running service that says so counts against the answer: one that is not there at all is
// reported by the library already, and another keyring backend may be in use instead.
bool hasDefaultCollection()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    call.setAutoStartService(false);
    const QDBusReply<QDBusObjectPath> alias = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (!alias.isValid())
        return true;
    return alias.value().path() != QLatin1String("/");
}

// The keyring library queues its jobs in one process-wide scheduler that is not thread-safe and
// delivers their results to the thread that created them; so every job of the process is
// created, run and finished on this one thread, which lives until the application object ends.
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
            m_context, [pending, operation, account, value] { startJob(pending, operation, account, value); },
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
        // Deleting the context drops the calls still queued for it, which answers their callers.
        delete context;
    }

    static void startJob(const std::shared_ptr<PendingReply> &pending, Operation operation, const QString &account,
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
        QObject::connect(job, &QKeychain::Job::finished, job, [pending, operation](QKeychain::Job *finished) {
            KeychainReply reply{finished->error(), {}};
            if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                reply.data = read->binaryData();
            if (saysNothingWasThere(operation, reply.error) && !hasDefaultCollection())
                reply.error = QKeychain::NoBackendAvailable;
            pending->finish(std::move(reply));
            finished->deleteLater();
        });
        job->start();
    }

    QThread m_thread;
    QMutex m_mutex;
    QObject *m_context = nullptr; // lives on m_thread; null once stopped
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

[[noreturn]] void fail(const char *what, QKeychain::Error error)
{
    throw DBError(DBError::Stage::Persistence,
                  QStringLiteral("Keyring %1 failed (status %2)").arg(QLatin1String(what), QString::number(int(error))));
}

std::optional<QString> readResult(const KeychainReply &reply)
{
    if (reply.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (reply.error != QKeychain::NoError)
        fail("read", reply.error);
    // Another program may have stored bytes under our name that are not text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(reply.data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void writeResult(const KeychainReply &reply)
{
    if (reply.error != QKeychain::NoError)
        fail("write", reply.error);
}

void deleteResult(const KeychainReply &reply)
{
    if (reply.error != QKeychain::NoError && reply.error != QKeychain::EntryNotFound)
        fail("delete", reply.error);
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
