#include "app/shell/HandOverServer.h"

#include "core/util/RetryingOnSignal.h"
#include "core/util/SystemErrorText.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocalSocket>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelidor {

namespace {

// A request is one short line; a peer that sends more without one is not a start of ours.
constexpr qint64 longestRequest = 64;

bool fromThisUser(const QLocalSocket &socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
           && peer.uid == ::geteuid();
}

// The start closed its end: it gave up, or ended. What it sent may still wait to be read.
bool startHasGone(const QLocalSocket &socket)
{
    pollfd end{static_cast<int>(socket.socketDescriptor()), POLLRDHUP, 0};
    return socket.state() != QLocalSocket::ConnectedState
           || (::poll(&end, 1, 0) > 0 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0);
}

} // namespace

HandOverServer::HandOverServer(QString socketPath, std::function<void()> openWindow, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_openWindow(std::move(openWindow))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &HandOverServer::acceptConnections);
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        connect(application, &QCoreApplication::aboutToQuit, this, &HandOverServer::stop);
    }
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &HandOverServer::serveWaiting);
}

HandOverServer::~HandOverServer()
{
    stop();
}

HandOverServer::Listening HandOverServer::listen()
{
    if (m_server.isListening())
        return Listening::Here;
    if (m_stopped)
        return Listening::Failed;
    if (!m_lockDescriptor.isOpen()) {
        // Never removed: a start that opened the file just before would lock a file nobody else
        // locks any more.
        const QByteArray lockPath = QFile::encodeName(m_socketPath + QStringLiteral(".lock"));
        FileDescriptor descriptor(retryingOnSignal(
            [&] { return ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }));
        if (!descriptor.isOpen()) {
            m_lockError = systemErrorText(errno);
            return Listening::Failed;
        }
        if (retryingOnSignal([&] { return ::flock(descriptor.get(), LOCK_EX | LOCK_NB); }) < 0) {
            if (errno == EWOULDBLOCK)
                return Listening::Elsewhere;
            m_lockError = systemErrorText(errno);
            return Listening::Failed;
        }
        m_lockDescriptor = std::move(descriptor);
    }
    // A socket there now was left by a program that has ended.
    QLocalServer::removeServer(m_socketPath);
    return m_server.listen(m_socketPath) ? Listening::Here : Listening::Failed;
}

QString HandOverServer::errorString() const
{
    return QStringLiteral("could not listen on \"%1\": %2")
        .arg(m_socketPath, m_lockError.isEmpty() ? m_server.errorString() : m_lockError);
}

void HandOverServer::stop()
{
    m_stopped = true;
    m_server.close();
    // Unanswered, each asking start tries again once this program has ended.
    for (QLocalSocket *socket : m_server.findChildren<QLocalSocket *>())
        socket->abort();
    m_waiting.clear();
}

bool HandOverServer::eventFilter(QObject *watched, QEvent *event)
{
    // QCoreApplication::quit() decides at once, but the rest of this turn of the event loop
    // still runs: a window opened there would close with the program.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        m_quitAsked = true;
    return QObject::eventFilter(watched, event);
}

void HandOverServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        if (m_stopped || !fromThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void HandOverServer::read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > longestRequest)
            socket->abort();
        return;
    }
    if (socket->readLine(longestRequest + 1) != request()) {
        socket->abort();
        return;
    }
    if (m_quitAsked)
        m_waiting.append(socket);
    else
        serve(socket);
}

void HandOverServer::serve(QLocalSocket *socket)
{
    if (m_stopped)
        return;
    if (startHasGone(*socket)) {
        socket->abort();
        return;
    }
    m_openWindow();
    socket->write(openedAnswer());
    socket->disconnectFromServer();
}

void HandOverServer::serveWaiting()
{
    // The loop turned again: a quit asked for was refused (a window stayed open).
    if (!m_quitAsked)
        return;
    m_quitAsked = false;
    const QList<QPointer<QLocalSocket>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<QLocalSocket> &socket : waiting) {
        if (socket)
            serve(socket);
    }
}

} // namespace pelidor
