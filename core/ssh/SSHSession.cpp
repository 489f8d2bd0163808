/*
 * Runs one SSH login over libssh on a TCP connection it opens itself. The constructor sets the
 * options, connect() opens the socket, hands libssh a duplicate of it and runs the key exchange,
 * and only then do the host key and the authentication calls have a connection to work on. Both
 * descriptors name one socket, so shutting down the first also ends libssh's traffic on the
 * second. m_socketMutex guards m_socket between the session's thread and interrupt(), and
 * m_interrupted, once set, is never cleared. Authentication results pass through authResult(),
 * which separates a refused credential from a broken request.
 */
#include "core/ssh/SSHSession.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/SSHInProcessAgent.h"
#include "core/ssh/SSHLibraryError.h"

#include <libssh/libssh.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidor {

namespace {

// `value` must point to the type that libssh expects for `option`, since the void pointer hides a
// mismatch from the compiler: an unsigned int for the port, a long for the timeout, a bool for the
// config switch, characters for the rest.
void setOption(ssh_session session, ssh_options_e option, const void *value)
{
    if (ssh_options_set(session, option, value) != SSH_OK)
        throw SSHLibraryError(SSHLibraryError::Kind::Client, QString::fromUtf8(ssh_get_error(session)));
}

} // namespace

SSHSession::SSHSession(const QString &host, int port, const QString &user)
    : m_session(ssh_new())
    , m_host(host)
    , m_port(port)
{
    if (!m_session)
        throw SSHLibraryError(SSHLibraryError::Kind::Client, QStringLiteral("cannot create an SSH session"));
    // A constructor that throws never gets its destructor run, so a refused option has to free the
    // session here.
    try {
        const QByteArray hostBytes = host.toUtf8();
        const QByteArray userBytes = user.toUtf8();
        const unsigned int portNumber = unsigned(port);
        const long timeout = connectTimeoutSeconds;
        const bool processConfig = false;
        const char *nowhere = "/dev/null";
        setOption(m_session, SSH_OPTIONS_HOST, hostBytes.constData());
        // After the host: libssh reads "user@host" out of the host option.
        setOption(m_session, SSH_OPTIONS_USER, userBytes.constData());
        setOption(m_session, SSH_OPTIONS_PORT, &portNumber);
        setOption(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
        setOption(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
        // libssh reads its known-hosts files itself to order the host-key algorithms (and would
        // block on a pipe): it is given none.
        setOption(m_session, SSH_OPTIONS_KNOWNHOSTS, nowhere);
        setOption(m_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, nowhere);
    } catch (...) {
        ssh_free(m_session);
        throw;
    }
}

SSHSession::~SSHSession()
{
    disconnect();
    // Frees the agent socket's client end as well, which ends the agent's serving loop.
    ssh_free(m_session);
    // The agent goes only after ssh_free(), because libssh may use its socket until then. The
    // sockets come last: closeSockets() must see whether libssh has already closed its duplicate.
    m_agent.reset();
    closeSockets();
}

void SSHSession::setHostKeyAlgorithms(const QStringList &algorithms)
{
    // The names go to libssh as one comma-separated string, such as "ssh-ed25519,ssh-rsa".
    setOption(m_session, SSH_OPTIONS_HOSTKEYS, algorithms.join(QLatin1Char(',')).toUtf8().constData());
}

void SSHSession::connect()
{
    const int fd = openConnection();
    {
        std::lock_guard lock(m_socketMutex);
        m_socket = fd;
        // An interrupt that came before m_socket was set found no socket to shut down and left
        // only the flag. Checking it under the same lock closes that gap, and ssh_connect() then
        // fails on the dead socket.
        if (m_interrupted)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_librarySocket = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int handed = m_librarySocket;
    if (m_librarySocket < 0 || ssh_options_set(m_session, SSH_OPTIONS_FD, &handed) != SSH_OK)
        throw SSHLibraryError(SSHLibraryError::Kind::Client, QStringLiteral("cannot hand the connection to libssh"));
    if (ssh_connect(m_session) != SSH_OK)
        throw SSHLibraryError(SSHLibraryError::Kind::Connection, QString::fromUtf8(ssh_get_error(m_session)));
}

// Tries the resolved addresses in order and returns the first connected socket, non-blocking,
// which the caller then owns. One deadline covers all addresses: if the first is refused after 3
// of the 10 seconds, the others share the remaining 7. The name look-up counts against that time
// but is not cut short by it or by an interrupt.
int SSHSession::openConnection()
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(connectTimeoutSeconds);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = m_host.toUtf8();
    const QByteArray port = QByteArray::number(m_port);
    if (const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); rc != 0) {
        throw SSHLibraryError(SSHLibraryError::Kind::Connection,
                              QStringLiteral("Failed to resolve hostname %1 (%2)")
                                  .arg(m_host, QString::fromUtf8(::gai_strerror(rc))));
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo *)> addresses(found, ::freeaddrinfo);
    // Holds the reason of the latest failed address, which is the one reported when the list runs
    // out.
    QString failure = QStringLiteral("no address for ") + m_host;
    for (const addrinfo *address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol);
        if (fd < 0) {
            failure = QString::fromUtf8(std::strerror(errno));
            continue;
        }
        int error = 0;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            // Waits in short slices, so that an interrupt is seen soon.
            while (error == EINPROGRESS && !m_interrupted) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    error = ETIMEDOUT;
                    break;
                }
                pollfd p{fd, POLLOUT, 0};
                // Each wait lasts at most 50 ms, or less near the deadline: with 20 ms left it
                // waits 20.
                if (::poll(&p, 1, int(std::min<qint64>(left.count(), 50))) > 0) {
                    socklen_t length = sizeof error;
                    // A writable socket only means that the attempt is over. SO_ERROR tells how: 0
                    // for connected, otherwise the error, and either value ends the loop.
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                        error = errno;
                }
            }
        }
        if (error == 0 && !m_interrupted)
            return fd;
        ::close(fd);
        // Checked before the error, so that a socket that did connect is also given up once
        // interrupted.
        if (m_interrupted)
            throw SSHLibraryError(SSHLibraryError::Kind::Connection, QStringLiteral("interrupted"));
        // A timeout ends the whole search, while other errors move on to the next address.
        if (error == ETIMEDOUT)
            throw SSHLibraryError(SSHLibraryError::Kind::Connection, QStringLiteral("Timeout connecting to ") + m_host);
        failure = QStringLiteral("Failed to connect: ") + QString::fromUtf8(std::strerror(error));
    }
    throw SSHLibraryError(SSHLibraryError::Kind::Connection, failure);
}

void SSHSession::interrupt()
{
    std::lock_guard lock(m_socketMutex);
    m_interrupted = true;
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void SSHSession::closeSockets()
{
    // Held while closing, so that interrupt() cannot shut down a number that has just been closed
    // and reused.
    std::lock_guard lock(m_socketMutex);
    if (m_socket < 0)
        return;
    // libssh closes its duplicate when a connection fails or a connected session is freed, but
    // not after ssh_disconnect. Its number is closed here only while it still names our own
    // socket: once libssh closed it, another thread may have got the same number for something
    // else.
    struct stat ours = {};
    struct stat theirs = {};
    if (m_librarySocket >= 0 && ::fstat(m_socket, &ours) == 0 && ::fstat(m_librarySocket, &theirs) == 0
        && ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino)
        ::close(m_librarySocket);
    m_librarySocket = -1;
    ::close(m_socket);
    m_socket = -1;
}

SSHPublicKeyBlob SSHSession::serverHostKey() const
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK || !key)
        throw SSHLibraryError::fromSession(m_session);
    // Frees the key on every way out, including the throw below that still reads its type.
    const std::unique_ptr<ssh_key_struct, void (*)(ssh_key)> ownedKey(key, ssh_key_free);
    char *exported = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &exported) != SSH_OK || !exported)
        throw SSHLibraryError(SSHLibraryError::Kind::Client, QStringLiteral("cannot read the server's host key"));
    const auto blob = QByteArray::fromBase64Encoding(QByteArray(exported), QByteArray::AbortOnBase64DecodingErrors);
    ssh_string_free_char(exported);
    if (blob) {
        if (auto parsed = SSHPublicKeyBlob::fromBlob(*blob))
            return *parsed;
    }
    throw SSHLibraryError(SSHLibraryError::Kind::Connection,
                          QStringLiteral("the server's host key is of a type that cannot be checked (%1)")
                              .arg(QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key)))));
}

SSHSession::AuthMethods SSHSession::acceptedAuthMethods()
{
    // An empty result has two meanings: the user is already in, or the server named neither method
    // handled here. isAuthenticated() tells them apart.
    if (m_authenticated)
        return {};
    const int rc = ssh_userauth_none(m_session, nullptr);
    if (rc == SSH_AUTH_ERROR)
        throw SSHLibraryError::fromSession(m_session);
    if (rc == SSH_AUTH_SUCCESS) {
        m_authenticated = true;
        return {};
    }
    const int list = ssh_userauth_list(m_session, nullptr);
    AuthMethods methods;
    if (list & SSH_AUTH_METHOD_PASSWORD)
        methods |= AuthMethod::Password;
    if (list & SSH_AUTH_METHOD_PUBLICKEY)
        methods |= AuthMethod::PublicKey;
    return methods;
}

// Partial success counts as Rejected, since the session is not logged in yet. Codes other than the
// three listed throw.
SSHSession::AuthResult SSHSession::authResult(int code)
{
    switch (code) {
    case SSH_AUTH_SUCCESS:
        m_authenticated = true;
        return AuthResult::Success;
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
        return AuthResult::Rejected;
    default:
        throw SSHLibraryError::fromSession(m_session);
    }
}

SSHSession::AuthResult SSHSession::authenticateWithPassword(const QString &password)
{
    QByteArray bytes = password.toUtf8();
    // libssh takes a C string: a password with a NUL in it would be sent cut short.
    if (bytes.contains('\0')) {
        wipe(bytes);
        return AuthResult::Rejected;
    }
    const int rc = ssh_userauth_password(m_session, nullptr, bytes.constData());
    // Wiped before authResult(), which may throw.
    wipe(bytes);
    return authResult(rc);
}

SSHSession::AuthResult SSHSession::authenticateWithKey(const SSHClientKey &key)
{
    if (m_keyOffered)
        throw std::logic_error("an SSH session offers one key at most");
    // Set before the attempt, so a key that was refused or failed also uses up the session's one
    // offer.
    m_keyOffered = true;

    if (const SSHLibraryKey *library = key.libraryKey())
        return authResult(ssh_userauth_publickey(m_session, nullptr, library->handle()));

    // Kept in a member because libssh holds the other end of its socket after this call returns.
    m_agent = std::make_unique<SSHInProcessAgent>(key.customKey());
    const int fd = m_agent->takeClientSocket();
    if (ssh_set_agent_socket(m_session, fd) != SSH_OK) {
        ::close(fd);
        throw SSHLibraryError::fromSession(m_session);
    }
    const int rc = ssh_userauth_agent(m_session, nullptr);
    // libssh reports only a general failure when the agent cannot sign, so the key's own exception
    // takes precedence if there is one.
    if (rc == SSH_AUTH_ERROR) {
        if (const std::exception_ptr error = m_agent->signingError())
            std::rethrow_exception(error);
    }
    return authResult(rc);
}

void SSHSession::disconnect()
{
    // The check makes repeated calls harmless, as when the destructor follows an explicit
    // disconnect().
    if (ssh_is_connected(m_session))
        ssh_disconnect(m_session);
}

} // namespace pelidor
