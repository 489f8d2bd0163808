#include "core/ssh/TunnelGlueHandler.h"

#include <QSocketNotifier>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace pelidor {

TunnelGlueHandler::TunnelGlueHandler(ssh_session_struct *session, int localSocket, QString targetHost, int targetPort,
                                     QString originatorHost, int originatorPort, std::function<void()> wake)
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
    if (m_channel) {
        m_callbacks = std::make_unique<ssh_channel_callbacks_struct>();
        ssh_callbacks_init(m_callbacks.get());
        m_callbacks->userdata = this;
        m_callbacks->channel_data_function = &TunnelGlueHandler::onChannelData;
        ssh_set_channel_callbacks(m_channel, m_callbacks.get());
    }
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, m_readNotifier.get(), [this] {
        readLocal();
        // A copy: the pump may destroy this handler, and its members with it.
        const auto wake = m_wake;
        wake();
    });
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, m_writeNotifier.get(), [this] {
        m_writeNotifier->setEnabled(false);
        m_localBlocked = false;
        const auto wake = m_wake;
        wake();
    });
}

TunnelGlueHandler::~TunnelGlueHandler()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_channel) {
        // libssh may keep a freed channel until the server confirms its close: nothing of this
        // handler may be called after it is gone.
        ssh_remove_channel_callbacks(m_channel, m_callbacks.get());
        if (ssh_channel_is_open(m_channel))
            ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
    ::close(m_socket);
}

int TunnelGlueHandler::onChannelData(ssh_session_struct *, ssh_channel_struct *, void *data, uint32_t length,
                                     int isStderr, void *userdata)
{
    auto *self = static_cast<TunnelGlueHandler *>(userdata);
    if (isStderr)
        return int(length); // a direct-tcpip channel has no second stream
    // What is not taken stays with libssh, which then does not widen the channel's window.
    const qsizetype taken = std::clamp<qsizetype>(localBufferLimit - self->waitingForLocal(), 0, qsizetype(length));
    self->m_toLocal.append(static_cast<const char *>(data), taken);
    if (taken < qsizetype(length))
        self->m_channelHeldBack = true;
    return int(taken);
}

void TunnelGlueHandler::deliver()
{
    if (m_isOpen && !m_localFailed && waitingForLocal() > 0 && !writeLocal())
        m_localFailed = true;
}

bool TunnelGlueHandler::wantsService() const
{
    return m_isOpen && !m_localFailed && m_channelHeldBack && !m_localBlocked;
}

bool TunnelGlueHandler::open()
{
    if (!m_channel) {
        m_openFailure = QString::fromUtf8(ssh_get_error(m_session));
        return false;
    }
    const int rc = ssh_channel_open_forward(m_channel, m_targetHost.toUtf8().constData(), m_targetPort,
                                            m_originatorHost.toUtf8().constData(), m_originatorPort);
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
                m_toLocal.resize(0);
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
            m_localBlocked = true;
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

    // Channel to local socket: what libssh kept while the local side was full, for as long as the
    // local socket takes it.
    for (;;) {
        while (waitingForLocal() < localBufferLimit) {
            // Polling may read the SSH socket, and the callback then takes what it can; what the
            // channel still holds afterwards is read from libssh's buffer alone, so nothing else
            // appends to m_toLocal while its tail is being filled.
            const int held = ssh_channel_poll(m_channel, 0);
            if (held == SSH_ERROR)
                return false;
            if (held <= 0) {
                m_channelHeldBack = false;
                break;
            }
            const qsizetype start = m_toLocal.size();
            const qsizetype wanted = std::min({qsizetype(held), readChunk, localBufferLimit - waitingForLocal()});
            m_toLocal.resize(start + wanted);
            const int n = ssh_channel_read_nonblocking(m_channel, m_toLocal.data() + start, uint32_t(wanted), 0);
            m_toLocal.truncate(start + std::max(n, 0));
            if (n == SSH_ERROR)
                return false;
            if (n <= 0)
                break;
            // Until polling finds it empty, the channel may hold more.
            m_channelHeldBack = true;
        }
        if (!writeLocal())
            return false;
        if (!m_channelHeldBack || m_localBlocked)
            break;
    }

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
