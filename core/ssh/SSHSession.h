#pragma once

#include "core/ssh/SSHClientKey.h"
#include "core/ssh/SSHPublicKeyBlob.h"

#include <QFlags>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

struct ssh_session_struct;

namespace pelidor {

class SSHInProcessAgent;

// One SSH connection through libssh in its blocking mode, used from one thread (a caller may
// switch the authenticated session to non-blocking for its channels). It never reads the user's
// SSH client configuration or any known-hosts file by itself, and each one offers at
// most one key: a login that tries several credentials makes one session per attempt.
//
// Connection failures throw SSHLibraryError of kind Connection; a request that libssh cannot
// complete on a connection that is still up throws kind Client.
class SSHSession
{
public:
    enum class AuthMethod { Password = 0x1, PublicKey = 0x2 };
    Q_DECLARE_FLAGS(AuthMethods, AuthMethod)

    enum class AuthResult {
        Success,
        // The server refused the credential, or accepted it only as one of several factors.
        Rejected,
    };

    static constexpr long connectTimeoutSeconds = 10;

    // Sets the options; connects nothing. Throws SSHLibraryError (Client) if libssh refuses them.
    SSHSession(const QString &host, int port, const QString &user);
    ~SSHSession();

    SSHSession(const SSHSession &) = delete;
    SSHSession &operator=(const SSHSession &) = delete;

    // The host-key algorithms offered in the key exchange, most wanted first (those libssh does
    // not know are left out). Call before connect(); without it, libssh's default order.
    void setHostKeyAlgorithms(const QStringList &algorithms);

    // Connects and runs the key exchange with the library's default algorithms, giving up after
    // connectTimeoutSeconds. Any host key is accepted here; serverHostKey() tells which it was.
    // The TCP connection is our own (libssh gets a duplicate of it), so that interrupt() can cut
    // it from another thread whatever libssh does with its descriptor.
    void connect();
    // Callable from any thread, also while connect() or an authentication call blocks: the
    // connection is shut down, so that call fails at once, and so does every later one.
    void interrupt();
    // The host key the server presented in the key exchange. Throws SSHLibraryError (Connection)
    // for a key of a type that SSHPublicKeyBlob does not read.
    SSHPublicKeyBlob serverHostKey() const;

    // The methods the server still accepts, learnt by asking for the "none" method. A server
    // that lets the user in without any credential leaves the session authenticated.
    AuthMethods acceptedAuthMethods();
    bool isAuthenticated() const { return m_authenticated; }

    AuthResult authenticateWithPassword(const QString &password);
    // A custom key is served to libssh by an in-process agent holding only that key; a library
    // key is signed by libssh itself. An error that a custom key throws while signing is thrown
    // here unchanged. Only one key may be offered per session.
    AuthResult authenticateWithKey(const SSHClientKey &key);

    // Sends the disconnect message and closes the connection; the destructor does the same.
    void disconnect();

    ssh_session_struct *handle() const { return m_session; }

private:
    AuthResult authResult(int code);
    int openConnection();
    void closeSockets();

    ssh_session_struct *m_session = nullptr;
    QString m_host;
    int m_port = 0;
    std::mutex m_socketMutex;
    int m_socket = -1;        // ours, for interrupt()
    int m_librarySocket = -1; // the duplicate libssh uses (and closes on some of its paths)
    std::atomic<bool> m_interrupted = false;
    std::unique_ptr<SSHInProcessAgent> m_agent;
    bool m_keyOffered = false;
    bool m_authenticated = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SSHSession::AuthMethods)

} // namespace pelidor
