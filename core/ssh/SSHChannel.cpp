/*
 * Wraps one libssh forwarding channel, from opening it in the constructor to closing and freeing
 * it in the destructor. Reads and writes block the caller, and failures are thrown with the error
 * taken from the session.
 */
#include "core/ssh/SSHChannel.h"

#include "core/ssh/SSHLibraryError.h"
#include "core/ssh/SSHSession.h"

#include <libssh/libssh.h>

namespace pelidor {

SSHChannel::SSHChannel(SSHSession &session, const QString &targetHost, int targetPort, const QString &originatorHost,
                       int originatorPort)
    : m_session(session)
    , m_channel(ssh_channel_new(session.handle()))
{
    if (!m_channel)
        throw SSHLibraryError::fromSession(session.handle());
    if (ssh_channel_open_forward(m_channel, targetHost.toUtf8().constData(), targetPort,
                                 originatorHost.toUtf8().constData(), originatorPort)
        != SSH_OK) {
        // The error is captured before the free call so that cleanup cannot disturb it. The
        // channel has to be freed here because the destructor does not run when a constructor
        // throws.
        const SSHLibraryError error = SSHLibraryError::fromSession(session.handle());
        ssh_channel_free(m_channel);
        throw error;
    }
}

SSHChannel::~SSHChannel()
{
    if (ssh_channel_is_open(m_channel))
        ssh_channel_close(m_channel);
    ssh_channel_free(m_channel);
}

void SSHChannel::write(QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // libssh may accept only part of the data, so the loop goes on from the first unsent byte.
        // Empty input sends nothing.
        const int n = ssh_channel_write(m_channel, bytes.data() + done, uint32_t(bytes.size() - done));
        if (n < 0)
            throw SSHLibraryError::fromSession(m_session.handle());
        done += n;
    }
}

QByteArray SSHChannel::read(int maximumBytes, int timeoutMilliseconds)
{
    QByteArray bytes(maximumBytes, Qt::Uninitialized);
    const int n = ssh_channel_read_timeout(m_channel, bytes.data(), uint32_t(bytes.size()), 0, timeoutMilliseconds);
    if (n < 0)
        throw SSHLibraryError::fromSession(m_session.handle());
    // The buffer was allocated uninitialized at full size, so everything past the n received bytes
    // must be cut off.
    bytes.truncate(n);
    return bytes;
}

bool SSHChannel::isEndOfData() const
{
    return ssh_channel_is_eof(m_channel) != 0;
}

void SSHChannel::sendEndOfData()
{
    if (ssh_channel_send_eof(m_channel) != SSH_OK)
        throw SSHLibraryError::fromSession(m_session.handle());
}

} // namespace pelidor
