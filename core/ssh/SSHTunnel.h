#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/models/SSHConfig.h"
#include "core/ssh/SSHAuthEnvironment.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

class ActorThread;
class SSHTunnelCore;

// A local port forward: logs in to an SSH server with the first credential of the
// authentication plan that it accepts, listens on 127.0.0.1 at a port the system picks, and
// carries every connection accepted there as a direct-tcpip channel of its own to the target
// host and port, all over the one SSH connection. It never reconnects.
//
// An actor: the SSH session, the listener and every channel live on the tunnel's own thread
// (an SSH session is not thread-safe), driven by socket notifiers with libssh non-blocking.
// Host keys are checked against the user's ~/.ssh/known_hosts and the application's own
// known-hosts file; a host seen for the first time is recorded in the latter, a changed key
// refuses the connection before any credential is offered.
class SSHTunnel
{
public:
    SSHTunnel(SSHConfig ssh, QString targetHost, qint64 targetPort, ConnectionSecrets secrets,
              SSHAuthEnvironment environment);
    // Closes what is still open, on the tunnel's thread.
    ~SSHTunnel();

    SSHTunnel(const SSHTunnel &) = delete;
    SSHTunnel &operator=(const SSHTunnel &) = delete;

    // Logs in, opens the listener and returns its port. Fails with DBError (stage tunnel), or
    // CancellationError when `token` is triggered before a step or attempt. Called once.
    QCoro::Task<int> start(std::stop_token token = {});
    // Ends the listener, the channels and the SSH connection; the end is not reported. Never
    // fails.
    QCoro::Task<void> close();
    // Called on the tunnel's thread, once, when the SSH connection ends while not closing.
    // Replaces an earlier callback. Callable from any thread.
    void setOnUnexpectedClose(std::function<void()> callback);

    // Whether the SSH connection has ended, dropped or closed: from then on the tunnel has ended
    // the connections it carried, whatever the servers beyond it saw; set before it ends them.
    // Readable from any thread.
    bool hasEnded() const;
    // Readable from any thread.
    std::optional<QString> authDescription() const;
    std::optional<int> localPort() const;
    const SSHConfig &ssh() const { return m_ssh; }
    const QString &targetHost() const { return m_targetHost; }
    qint64 targetPort() const { return m_targetPort; }

private:
    const SSHConfig m_ssh;
    const QString m_targetHost;
    const qint64 m_targetPort;
    std::unique_ptr<ActorThread> m_thread;
    std::shared_ptr<SSHTunnelCore> m_core;
};

} // namespace pelidor
