#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

struct ssh_session_struct;

namespace pelidor {

// A failure reported by the SSH library layer. Connection failures (TCP, key exchange, a dropped
// connection, the connect time-out) end a login for good; client failures are errors that the
// library detects itself on a connection that is still up (an authentication or channel request
// it cannot complete), after which the caller may go on with another credential.
class SSHLibraryError : public std::exception
{
public:
    enum class Kind { Connection, Client };

    SSHLibraryError(Kind kind, QString description);
    // The session's last error, classed by whether the session is still connected.
    static SSHLibraryError fromSession(ssh_session_struct *session);

    Kind kind() const { return m_kind; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_description;
    QByteArray m_what;
};

} // namespace pelidor
