#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct ssh_channel_struct;

namespace pelidor {

class SSHSession;

// A direct-tcpip channel: the SSH server opens a TCP connection to a target and the channel
// carries its bytes both ways. Used on the session's thread only; the session must outlive it.
class SSHChannel
{
public:
    // Opens the channel, announcing the originator's address and port to the server.
    // Throws SSHLibraryError.
    SSHChannel(SSHSession &session, const QString &targetHost, int targetPort, const QString &originatorHost,
               int originatorPort);
    ~SSHChannel();

    SSHChannel(const SSHChannel &) = delete;
    SSHChannel &operator=(const SSHChannel &) = delete;

    // Writes all bytes, blocking. Throws SSHLibraryError.
    void write(QByteArrayView bytes);
    // Up to `maximumBytes`, waiting at most `timeoutMilliseconds`; empty when nothing came or
    // the target has closed its side (see isEndOfData). Throws SSHLibraryError.
    QByteArray read(int maximumBytes, int timeoutMilliseconds);
    bool isEndOfData() const;
    void sendEndOfData();

    ssh_channel_struct *handle() const { return m_channel; }

private:
    SSHSession &m_session;
    ssh_channel_struct *m_channel = nullptr;
};

} // namespace pelidor
