#include "core/ssh/SSHSession.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/SSHInProcessAgent.h"
#include "core/ssh/SSHLibraryError.h"

#include <libssh/libssh.h>

#include <stdexcept>

#include <unistd.h>

namespace pelidor {

namespace {

void setOption(ssh_session session, ssh_options_e option, const void *value)
{
    if (ssh_options_set(session, option, value) != SSH_OK)
        throw SSHLibraryError(SSHLibraryError::Kind::Client,
                              QString::fromUtf8(ssh_get_error(session)));
}

} // namespace

SSHSession::SSHSession(const QString &host, int port, const QString &user)
    : m_session(ssh_new())
{
    if (!m_session)
        throw SSHLibraryError(SSHLibraryError::Kind::Client,
                              QStringLiteral("cannot create an SSH session"));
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
    m_agent.reset();
}

void SSHSession::setKnownHostsFile(const QString &path)
{
    setOption(m_session, SSH_OPTIONS_KNOWNHOSTS, path.toUtf8().constData());
}

void SSHSession::connect()
{
    if (ssh_connect(m_session) != SSH_OK)
        throw SSHLibraryError(SSHLibraryError::Kind::Connection,
                              QString::fromUtf8(ssh_get_error(m_session)));
}

SSHSession::HostKeyStatus SSHSession::hostKeyStatus() const
{
    switch (ssh_session_is_known_server(m_session)) {
    case SSH_KNOWN_HOSTS_OK:
        return HostKeyStatus::Known;
    case SSH_KNOWN_HOSTS_CHANGED:
        return HostKeyStatus::Changed;
    case SSH_KNOWN_HOSTS_OTHER:
        return HostKeyStatus::OtherType;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        return HostKeyStatus::Unknown;
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    throw SSHLibraryError::fromSession(m_session);
}

SSHSession::AuthMethods SSHSession::acceptedAuthMethods()
{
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
    wipe(bytes);
    return authResult(rc);
}

SSHSession::AuthResult SSHSession::authenticateWithKey(const SSHClientKey &key)
{
    if (m_keyOffered)
        throw std::logic_error("an SSH session offers one key at most");
    m_keyOffered = true;

    if (const SSHLibraryKey *library = key.libraryKey())
        return authResult(ssh_userauth_publickey(m_session, nullptr, library->handle()));

    m_agent = std::make_unique<SSHInProcessAgent>(key.customKey());
    const int fd = m_agent->takeClientSocket();
    if (ssh_set_agent_socket(m_session, fd) != SSH_OK) {
        ::close(fd);
        throw SSHLibraryError::fromSession(m_session);
    }
    const int rc = ssh_userauth_agent(m_session, nullptr);
    if (rc == SSH_AUTH_ERROR) {
        if (const std::exception_ptr error = m_agent->signingError())
            std::rethrow_exception(error);
    }
    return authResult(rc);
}

void SSHSession::disconnect()
{
    if (ssh_is_connected(m_session))
        ssh_disconnect(m_session);
}

} // namespace pelidor
