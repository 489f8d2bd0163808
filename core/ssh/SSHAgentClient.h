#pragma once

#include "core/ssh/SSHAgentProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace pelidor {

// Talks to the user's ssh-agent over its UNIX-domain socket. Every request opens its own
// connection, sends one frame, reads one reply and closes the connection, so a client is only a
// path and a time-out and may be copied and used from any thread.
//
// Socket failures are thrown as DBError of stage Tunnel; a reply that is not what was asked for
// is thrown as SSHAgentProtocol::AgentError.
class SSHAgentClient
{
public:
    // The socket path with its terminating NUL must fit in this many bytes.
    static constexpr int maximumSocketPathBytes = 104;
    // A reply's announced length must lie between 1 and this; it is checked before the reply
    // buffer is allocated.
    static constexpr quint32 maximumReplyLength = 1048576;

    explicit SSHAgentClient(QString socketPath);

    // The value of SSH_AUTH_SOCK, exactly as stored (an empty value included), or none.
    static std::optional<QString> defaultSocketPath(const QMap<QString, QString> &environment);

    QString socketPath;
    // Send and receive time-out of the socket, applied in whole seconds (the fraction is dropped).
    double timeout = 10;

    QList<SSHAgentProtocol::Identity> listIdentities() const;
    // The signature blob as the agent wrote it. The flags are always 0.
    QByteArray sign(QByteArrayView keyBlob, QByteArrayView data) const;

private:
    // One exchange on a fresh connection; returns the reply's payload without its length.
    QByteArray roundTrip(const QByteArray &request) const;
    int openSocket() const;
};

} // namespace pelidor
