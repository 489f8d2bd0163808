#include "core/ssh/TunnelGlueHandler.h"

#include <QSocketNotifier>

#include <libssh/libssh.h>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace pelidor {

TunnelGlueHandler::TunnelGlueHandler(ssh_session_struct *session, int localSocket,
                                     QString targetHost, int targetPort, QString originatorHost,
                                     int originatorPort, std::function<void()> wake)
    : m_session(session)
    , m_channel(ssh_channel_new(session))
    , m_socket(localSocket)
    , m_targetHost(std::move(targetHost))
    , m_targetPort(targetPort)
    , m_originatorHost(std::move(originatorHost))
    , m_originatorPort(originatorPort)
    , m_readNotifier(std::make_unique<QSocketNotifier>(localSocket, QSocketNotifier::Read))
    , m_writeNotifier(std::make_unique<QSocketNotifier>(localSocket, QSocketNotifier::Write))
    , m_wake(std::move(wake))
{
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, m_readNotifier.get(),
                     [this] {
                         readLocal();
                         // A copy: the pump may destroy this handler, and its members with it.
                         const auto wake = m_wake;
                         wake();
                     });
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, m_writeNotifier.get(),
                     [this] {
                         m_writeNotifier->setEnabled(false);
                         const auto wake = m_wake;
                         wake();
                     });
}

TunnelGlueHandler::~TunnelGlueHandler()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_channel) {
        if (ssh_channel_is_open(m_channel))
            ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
    ::close(m_socket);
}

bool TunnelGlueHandler::open()
{
    if (!m_channel) {
        m_openFailure = QString::fromUtf8(ssh_get_error(m_session));
        return false;
    }
    const int rc = ssh_channel_open_forward(m_channel, m_targetHost.toUtf8().constData(),
                                            m_targetPort, m_originatorHost.toUtf8().constData(),
                                            m_originatorPort);
    if (rc == SSH_AGAIN)
        return true;
    if (rc != SSH_OK) {
        m_openFailure = QString::fromUtf8(ssh_get_error(m_session));
        return false;
    }
    m_isOpen = true;
    return true;
}

void TunnelGlueHandler::readLocal()
{
    if (!m_toChannel.isEmpty() || m_localEnded)
        return;
    m_toChannel.resize(readChunk);
    ssize_t n;
    do {
        n = ::recv(m_socket, m_toChannel.data(), size_t(m_toChannel.size()), 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_toChannel.truncate(n);
        return;
    }
    m_toChannel.clear();
    if (n == 0)
        m_localEnded = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK)
        m_localFailed = true;
}

bool TunnelGlueHandler::writeLocal()
{
    while (m_toLocalSent < m_toLocal.size()) {
        const ssize_t n = ::send(m_socket, m_toLocal.constData() + m_toLocalSent,
                                 size_t(m_toLocal.size() - m_toLocalSent), MSG_NOSIGNAL);
        if (n > 0) {
            // Sent bytes are dropped once the whole buffer is out, not one send at a time.
            m_toLocalSent += n;
            if (m_toLocalSent == m_toLocal.size()) {
                m_toLocal.clear();
                m_toLocalSent = 0;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Compacted only after a buffer's worth went out, so each byte moves once at most.
            if (m_toLocalSent >= localBufferLimit) {
                m_toLocal.remove(0, m_toLocalSent);
                m_toLocalSent = 0;
            }
            m_writeNotifier->setEnabled(true);
            return true;
        }
        return false;
    }
    return true;
}

bool TunnelGlueHandler::service()
{
    if (!m_isOpen) {
        if (!open())
            return false;
        if (!m_isOpen)
            return true;
    }
    if (m_localFailed)
        return false;

    // Channel to local socket.
    while (m_toLocal.size() - m_toLocalSent < localBufferLimit) {
        QByteArray chunk(readChunk, Qt::Uninitialized);
        const int n = ssh_channel_read_nonblocking(m_channel, chunk.data(), uint32_t(chunk.size()), 0);
        if (n == SSH_ERROR)
            return false;
        if (n <= 0)
            break;
        chunk.truncate(n);
        m_toLocal.append(chunk);
    }
    if (!writeLocal())
        return false;

    // Local socket to channel.
    while (!m_toChannel.isEmpty()) {
        const int n = ssh_channel_write(m_channel, m_toChannel.constData(), uint32_t(m_toChannel.size()));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        m_toChannel.remove(0, n);
    }
    if (m_toChannel.isEmpty() && !m_localEnded) {
        // Data that was already waiting in the socket is read now rather than on the next event.
        readLocal();
        if (!m_toChannel.isEmpty()) {
            const int n = ssh_channel_write(m_channel, m_toChannel.constData(), uint32_t(m_toChannel.size()));
            if (n < 0)
                return false;
            m_toChannel.remove(0, n);
        }
    }
    m_readNotifier->setEnabled(m_toChannel.isEmpty() && !m_localEnded);

    // Either side ending ends both: the local program once everything for it was written, the
    // channel once the local program's last bytes went into it.
    const bool channelEnded = ssh_channel_is_closed(m_channel) || ssh_channel_is_eof(m_channel);
    if (channelEnded && m_toLocal.isEmpty() && ssh_channel_poll(m_channel, 0) <= 0)
        return false;
    if (m_localEnded && m_toChannel.isEmpty())
        return false;
    return !m_localFailed;
}

} // namespace pelidor
