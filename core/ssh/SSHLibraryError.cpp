#include "core/ssh/SSHLibraryError.h"

#include <libssh/libssh.h>

namespace pelidor {

SSHLibraryError::SSHLibraryError(Kind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_what(m_description.toUtf8())
{}

SSHLibraryError SSHLibraryError::fromSession(ssh_session_struct *session)
{
    const Kind kind = ssh_is_connected(session) ? Kind::Client : Kind::Connection;
    return SSHLibraryError(kind, QString::fromUtf8(ssh_get_error(session)));
}

} // namespace pelidor
