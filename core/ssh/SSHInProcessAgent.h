#pragma once

#include "core/ssh/SSHCustomPrivateKey.h"

#include <QByteArray>

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace pelidor {

// An ssh-agent inside the process, serving exactly one identity on one end of a socket pair:
// libssh talks the agent protocol on the other end (ssh_set_agent_socket) and so signs a login
// with a key that our own code holds. It answers the identity list with that one key and signs
// sign requests for it on its own thread; every other request gets the failure reply.
class SSHInProcessAgent
{
public:
    // Throws SSHLibraryError (Client) when the socket pair cannot be made.
    explicit SSHInProcessAgent(std::shared_ptr<const SSHCustomPrivateKey> key);
    // Ends the serving thread (waiting for a signature in progress) and closes its socket.
    ~SSHInProcessAgent();

    SSHInProcessAgent(const SSHInProcessAgent &) = delete;
    SSHInProcessAgent &operator=(const SSHInProcessAgent &) = delete;

    // The descriptor of the client end; the caller owns it from now on. -1 once taken.
    int takeClientSocket();
    // The first error the key threw while signing, so the caller can report it in place of
    // the agent failure that libssh saw.
    std::exception_ptr signingError() const;

private:
    void serve();
    void serveRequests();
    QByteArray answer(const QByteArray &request);

    std::shared_ptr<const SSHCustomPrivateKey> m_key;
    QByteArray m_publicKeyBlob;
    int m_serverSocket = -1;
    int m_clientSocket = -1;
    mutable std::mutex m_mutex;
    std::exception_ptr m_signingError;
    std::thread m_thread;
};

} // namespace pelidor
