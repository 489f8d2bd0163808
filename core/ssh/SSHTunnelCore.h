#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/models/SSHConfig.h"
#include "core/ssh/SSHAuthEnvironment.h"

#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class QSocketNotifier;
struct ssh_event_struct;
struct ssh_session_struct;

namespace pelidor {

class SSHSession;
class TunnelGlueHandler;

// The state of an SSHTunnel, on the tunnel's thread only (apart from the few fields behind the
// mutex that the tunnel reads from anywhere).
class SSHTunnelCore : public std::enable_shared_from_this<SSHTunnelCore>
{
public:
    SSHTunnelCore(SSHConfig ssh, QString targetHost, qint64 targetPort, ConnectionSecrets secrets,
                  SSHAuthEnvironment environment);
    ~SSHTunnelCore();

    int start(std::stop_token token);
    // Callable from any thread: a login in progress fails at once (its connection is shut
    // down) and start() ends with CancellationError; no later attempt is made.
    void interrupt();
    void close();
    void setOnUnexpectedClose(std::function<void()> callback);
    std::optional<QString> authDescription() const;
    std::optional<int> localPort() const;
    bool hasEnded() const { return m_ended.load(); }

private:
    void connectAndCheckHostKey(SSHSession &session);
    std::unique_ptr<SSHSession> beginAttempt();
    void endAttempt();
    void bindListener();
    void accept();
    void pump();
    // Whether the SSH connection has ended; marks the tunnel ended (hasEnded) when it has, before
    // anything ends the connections it carried: their end came from here, not from their server.
    bool noteConnectionEnd(ssh_session_struct *session);
    void handleDisconnect();
    [[noreturn]] void failConnection(const QString &description) const;

    const SSHConfig m_ssh;
    const QString m_targetHost;
    const qint64 m_targetPort;
    const ConnectionSecrets m_secrets;
    const SSHAuthEnvironment m_environment;

    std::unique_ptr<SSHSession> m_client;
    ssh_event_struct *m_event = nullptr; // polls m_client's socket without blocking
    int m_listener = -1;
    std::unique_ptr<QSocketNotifier> m_listenerNotifier;
    std::unique_ptr<QSocketNotifier> m_sshReadNotifier;
    std::unique_ptr<QSocketNotifier> m_sshWriteNotifier;
    std::list<std::unique_ptr<TunnelGlueHandler>> m_handlers;
    bool m_isClosing = false;
    // The SSH connection has ended (SSHTunnel::hasEnded); readable from any thread.
    std::atomic<bool> m_ended = false;
    bool m_didReportEnd = false;
    bool m_pumping = false;

    // The login attempt under way, for interrupt() from other threads.
    std::mutex m_attemptMutex;
    SSHSession *m_attempt = nullptr;
    bool m_interrupted = false;

    mutable std::mutex m_mutex;
    std::function<void()> m_onUnexpectedClose;
    std::optional<QString> m_authDescription;
    std::optional<int> m_localPort;
};

} // namespace pelidor
