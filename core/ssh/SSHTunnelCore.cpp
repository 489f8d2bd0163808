#include "core/ssh/SSHTunnelCore.h"

#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/ssh/KnownHosts.h"
#include "core/ssh/SSHAuthMaterializer.h"
#include "core/ssh/SSHAuthResolver.h"
#include "core/ssh/SSHLibraryError.h"
#include "core/ssh/SSHLogging.h"
#include "core/ssh/SSHSession.h"
#include "core/ssh/TunnelGlueHandler.h"
#include "core/util/CancellationError.h"
#include "core/util/FileSystemError.h"

#include <QSocketNotifier>

#include <libssh/libssh.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelidor {

namespace {

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SSHLibraryError &e) {
        return e.description();
    } catch (...) {
    }
    // Told inside a tunnel error, which names the stage itself.
    return errorMessage(error);
}

bool inPortRange(qint64 port)
{
    return port >= 0 && port <= 65535;
}

} // namespace

SSHTunnelCore::SSHTunnelCore(SSHConfig ssh, QString targetHost, qint64 targetPort, ConnectionSecrets secrets,
                             SSHAuthEnvironment environment)
    : m_ssh(std::move(ssh))
    , m_targetHost(std::move(targetHost))
    , m_targetPort(targetPort)
    , m_secrets(std::move(secrets))
    , m_environment(std::move(environment))
{}

SSHTunnelCore::~SSHTunnelCore()
{
    close();
}

void SSHTunnelCore::failConnection(const QString &description) const
{
    throw DBError(DBError::Stage::Tunnel, QStringLiteral("SSH connection to ") + m_ssh.host + QLatin1Char(':')
                                              + QString::number(m_ssh.port) + QStringLiteral(" failed: ") + description);
}

std::unique_ptr<SSHSession> SSHTunnelCore::beginAttempt()
{
    auto session = std::make_unique<SSHSession>(m_ssh.host, int(m_ssh.port), m_ssh.user);
    std::lock_guard lock(m_attemptMutex);
    if (m_interrupted)
        throw CancellationError();
    m_attempt = session.get();
    return session;
}

void SSHTunnelCore::endAttempt()
{
    std::lock_guard lock(m_attemptMutex);
    m_attempt = nullptr;
}

void SSHTunnelCore::interrupt()
{
    std::lock_guard lock(m_attemptMutex);
    m_interrupted = true;
    if (m_attempt)
        m_attempt->interrupt();
}

void SSHTunnelCore::connectAndCheckHostKey(SSHSession &session)
{
    const QString hostAndPort = m_ssh.host + QLatin1Char(':') + QString::number(m_ssh.port);
    const QString applicationFile = AppSupportPaths::knownHostsFile();
    // Both files are read before anything is sent: one that cannot be read refuses the
    // connection, since the entry that would refuse this server's key may stand in it.
    KnownHosts known;
    try {
        known = KnownHosts::read({m_environment.homeDirectory + QStringLiteral("/.ssh/known_hosts"), applicationFile});
    } catch (const KnownHosts::UnreadableFile &error) {
        throw DBError(DBError::Stage::Tunnel, QStringLiteral("the SSH host key of %1 cannot be checked: \"%2\" cannot "
                                                             "be read (%3); the connection was refused")
                                                  .arg(hostAndPort, error.path(), error.reason()));
    }
    const int port = int(m_ssh.port);
    session.setHostKeyAlgorithms(known.hostKeyAlgorithms(m_ssh.host, port));
    session.connect();
    const SSHPublicKeyBlob key = session.serverHostKey();
    const KnownHosts::Verdict verdict = known.check(m_ssh.host, port, key);
    switch (verdict.kind) {
    case KnownHosts::Verdict::Kind::Known:
        break;
    case KnownHosts::Verdict::Kind::Unknown:
        try {
            KnownHosts::record(applicationFile, m_ssh.host, port, key);
        } catch (const FileSystemError &error) {
            throw SSHLibraryError(SSHLibraryError::Kind::Client, QStringLiteral("cannot record the host key in ")
                                                                     + applicationFile + QStringLiteral(": ")
                                                                     + error.reason());
        }
        break;
    case KnownHosts::Verdict::Kind::Changed:
        throw DBError(DBError::Stage::Tunnel, QStringLiteral("the SSH host key of %1 has changed: the server now "
                                                             "presents %2, which does not match the key on file; "
                                                             "the connection was refused")
                                                  .arg(hostAndPort, key.description()));
    case KnownHosts::Verdict::Kind::Revoked:
        throw DBError(DBError::Stage::Tunnel, QStringLiteral("the SSH host key of %1 has been revoked: the server "
                                                             "presents %2, which \"%3\" marks as revoked; the "
                                                             "connection was refused")
                                                  .arg(hostAndPort, key.description(), verdict.file));
    }
}

int SSHTunnelCore::start(std::stop_token token)
{
    // Both ports go out as 16-bit numbers: one out of range is refused, never narrowed.
    if (!inPortRange(m_ssh.port))
        failConnection(QStringLiteral("port ") + QString::number(m_ssh.port)
                       + QStringLiteral(" is outside 0\u201365535"));
    if (!inPortRange(m_targetPort))
        throw DBError(DBError::Stage::Tunnel, QStringLiteral("direct-tcpip channel to ") + m_targetHost
                                                  + QLatin1Char(':') + QString::number(m_targetPort)
                                                  + QStringLiteral(" failed: port is outside 0\u201365535"));

    // A stop request cuts a login that waits on the network; see interrupt().
    const std::stop_callback onStop(token, [this] { interrupt(); });
    const auto cancelled = [&] {
        std::lock_guard lock(m_attemptMutex);
        return token.stop_requested() || m_interrupted;
    };

    const SSHAuthPlan plan = SSHAuthResolver::plan(m_ssh, m_secrets, m_environment);
    QStringList failures;
    for (const auto &skipped : plan.skipped)
        failures.append(skipped.what + QStringLiteral(": ") + skipped.reason);

    for (const SSHAuthStep &step : plan.steps) {
        if (cancelled())
            throw CancellationError();
        const auto materialized = SSHAuthMaterializer::materialize(step, m_ssh.user, m_secrets, m_environment);
        for (const auto &skipped : materialized.skipped)
            failures.append(skipped.what + QStringLiteral(": ") + skipped.reason);
        for (const MaterializedAuth &attempt : materialized.attempts) {
            if (cancelled())
                throw CancellationError();
            std::unique_ptr<SSHSession> session;
            try {
                try {
                    session = beginAttempt();
                    connectAndCheckHostKey(*session);
                    attempt.method->authenticate(*session);
                } catch (...) {
                    endAttempt();
                    session.reset();
                    // Whatever an interrupted attempt failed with, the login was abandoned.
                    if (cancelled())
                        throw CancellationError();
                    throw;
                }
                endAttempt();
            } catch (const CancellationError &) {
                throw;
            } catch (const SingleOfferDelegate::Rejected &) {
                failures.append(attempt.description + QStringLiteral(": rejected by server"));
                continue;
            } catch (const SSHLibraryError &error) {
                if (error.kind() == SSHLibraryError::Kind::Connection)
                    failConnection(error.description());
                failures.append(attempt.description + QStringLiteral(": ") + error.description());
                continue;
            } catch (const DBError &) {
                throw;
            } catch (...) {
                // A key that failed to sign (the agent went away, say): this credential only.
                failures.append(attempt.description + QStringLiteral(": ") + errorText(std::current_exception()));
                continue;
            }

            if (cancelled())
                throw CancellationError();
            m_client = std::move(session);
            {
                std::lock_guard lock(m_mutex);
                m_authDescription = attempt.description;
            }
            try {
                bindListener();
            } catch (...) {
                const QString text = errorText(std::current_exception());
                close();
                throw DBError(DBError::Stage::Tunnel, QStringLiteral("cannot bind local forward listener: ") + text);
            }
            return *localPort();
        }
    }
    throw DBError(DBError::Stage::Tunnel, QStringLiteral("SSH authentication to ") + m_ssh.host + QLatin1Char(':')
                                              + QString::number(m_ssh.port) + QStringLiteral(" failed \u2014 ")
                                              + failures.join(QStringLiteral("; ")));
}

void SSHTunnelCore::bindListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(std::strerror(error));
    }
    socklen_t length = sizeof address;
    int port = 0;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    m_listener = fd;

    // From here on the session is served without blocking, by the notifiers below.
    ssh_set_blocking(m_client->handle(), 0);
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_client->handle()) != SSH_OK)
        throw std::runtime_error("cannot watch the SSH connection");
    const int sshSocket = ssh_get_fd(m_client->handle());
    m_sshReadNotifier = std::make_unique<QSocketNotifier>(sshSocket, QSocketNotifier::Read);
    m_sshWriteNotifier = std::make_unique<QSocketNotifier>(sshSocket, QSocketNotifier::Write);
    m_sshWriteNotifier->setEnabled(false);
    m_listenerNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_sshReadNotifier.get(), &QSocketNotifier::activated, m_sshReadNotifier.get(), [this] { pump(); });
    QObject::connect(m_sshWriteNotifier.get(), &QSocketNotifier::activated, m_sshWriteNotifier.get(),
                     [this] { pump(); });
    QObject::connect(m_listenerNotifier.get(), &QSocketNotifier::activated, m_listenerNotifier.get(),
                     [this] { accept(); });

    std::lock_guard lock(m_mutex);
    m_localPort = port;
}

void SSHTunnelCore::accept()
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (!m_client || m_isClosing) {
            ::close(fd);
            continue;
        }
        char text[INET_ADDRSTRLEN] = "127.0.0.1";
        int originatorPort = 0;
        if (peer.sin_family == AF_INET && inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
            originatorPort = ntohs(peer.sin_port);
        std::weak_ptr<SSHTunnelCore> weak = weak_from_this();
        m_handlers.push_back(std::make_unique<TunnelGlueHandler>(m_client->handle(), fd, m_targetHost, int(m_targetPort),
                                                                 QString::fromLatin1(text), originatorPort, [weak] {
                                                                     if (auto self = weak.lock())
                                                                         self->pump();
                                                                 }));
    }
    pump();
}

void SSHTunnelCore::pump()
{
    // A handler's notifier can fire while a pump is running only through a nested event loop,
    // which none of this starts; the flag keeps handlers from being destroyed under their feet.
    if (m_pumping || !m_client)
        return;
    m_pumping = true;
    ssh_session session = m_client->handle();
    // Everything the SSH socket holds is taken in, however full the local sides are: channel
    // data goes to its handler through the data callback, or waits in libssh (which then holds
    // back that channel's window, so the server stops sending). The socket's notifier thus never
    // fires for data nobody takes, and the end of the connection is seen in any case.
    for (int round = 0; round < 64; ++round) {
        const int polled = ssh_event_dopoll(m_event, 0);
        if (polled == SSH_AGAIN || polled == SSH_ERROR)
            break;
    }
    // Before a handler whose channel went with the connection ends its local socket.
    noteConnectionEnd(session);
    // Delivering may make room for data a channel still holds: another round takes it. Past a
    // few rounds the rest is left to a queued pump, so that a busy tunnel leaves the event loop
    // time for everything else.
    bool again = true;
    for (int round = 0; again && round < 16; ++round) {
        for (auto it = m_handlers.begin(); it != m_handlers.end();) {
            if ((*it)->service()) {
                ++it;
            } else {
                // Its channel may have failed as the connection did.
                noteConnectionEnd(session);
                it = m_handlers.erase(it);
            }
        }
        // Sends what libssh still holds; the write notifier waits for room when it could not.
        const int flushed = ssh_blocking_flush(session, 0);
        m_sshWriteNotifier->setEnabled(flushed == SSH_AGAIN);
        // The reads of later handlers and of the flush may have taken in data for earlier
        // handlers; this step calls nothing of libssh, so nothing more arrives unseen.
        again = false;
        for (const auto &handler : m_handlers) {
            handler->deliver();
            again = again || handler->wantsService();
        }
    }
    if (again) {
        std::weak_ptr<SSHTunnelCore> weak = weak_from_this();
        QMetaObject::invokeMethod(
            m_sshReadNotifier.get(),
            [weak] {
                if (auto self = weak.lock())
                    self->pump();
            },
            Qt::QueuedConnection);
    }
    m_pumping = false;

    if (noteConnectionEnd(session)) {
        m_sshReadNotifier->setEnabled(false);
        m_sshWriteNotifier->setEnabled(false);
        // The channels of a dead connection are done; their local programs see the end.
        m_handlers.clear();
        handleDisconnect();
    }
}

bool SSHTunnelCore::noteConnectionEnd(ssh_session_struct *session)
{
    const int status = ssh_get_status(session);
    if (ssh_is_connected(session) && !(status & (SSH_CLOSED | SSH_CLOSED_ERROR)))
        return false;
    m_ended = true;
    return true;
}

void SSHTunnelCore::handleDisconnect()
{
    if (m_isClosing || m_didReportEnd)
        return;
    m_didReportEnd = true;
    qCWarning(lcSSH).noquote() << QStringLiteral("SSH tunnel to ") + m_ssh.host
                                      + QStringLiteral(" dropped unexpectedly");
    std::function<void()> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_onUnexpectedClose;
    }
    if (callback)
        callback();
}

void SSHTunnelCore::close()
{
    m_isClosing = true;
    m_ended = true;
    m_listenerNotifier.reset();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
    m_handlers.clear();
    m_sshReadNotifier.reset();
    m_sshWriteNotifier.reset();
    if (m_event) {
        if (m_client)
            ssh_event_remove_session(m_event, m_client->handle());
        ssh_event_free(m_event);
        m_event = nullptr;
    }
    if (m_client) {
        ssh_set_blocking(m_client->handle(), 1);
        m_client.reset();
    }
    std::lock_guard lock(m_mutex);
    m_localPort.reset();
}

void SSHTunnelCore::setOnUnexpectedClose(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_onUnexpectedClose = std::move(callback);
}

std::optional<QString> SSHTunnelCore::authDescription() const
{
    std::lock_guard lock(m_mutex);
    return m_authDescription;
}

std::optional<int> SSHTunnelCore::localPort() const
{
    std::lock_guard lock(m_mutex);
    return m_localPort;
}

} // namespace pelidor
