/*
 * Exchanges single request and reply frames with an ssh-agent. listIdentities and sign build a
 * message with SSHAgentProtocol, pass it to roundTrip and hand the returned payload to the
 * matching parser. roundTrip gets a connected descriptor from openSocket, sends the frame, reads a
 * four-byte length and then exactly that many bytes. Socket errors leave through fail, and
 * SocketGuard closes the descriptor as the exception passes.
 */
#include "core/ssh/SSHAgentClient.h"

#include "core/models/DBError.h"
#include "core/ssh/SSHWire.h"
#include "core/ssh/SocketIO.h"
#include "core/util/SystemErrorText.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelidor {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw DBError(DBError::Stage::Tunnel, message);
}

// `error` is taken by the caller right after the failing call, before anything else can
// change errno.
[[noreturn]] void fail(const QString &message, int error)
{
    fail(message + systemErrorText(error));
}

// Closes the descriptor on every path out of an exchange.
class SocketGuard
{
public:
    explicit SocketGuard(int fd) : m_fd(fd) {}
    ~SocketGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice, the second time perhaps after another
    // thread has been given that number.
    SocketGuard(const SocketGuard &) = delete;
    SocketGuard &operator=(const SocketGuard &) = delete;

    int get() const { return m_fd; }
    // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to the
    // caller.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

void readExactly(int fd, char *into, qsizetype count)
{
    if (const int error = receiveExactly(fd, into, count))
        fail(QStringLiteral("ssh-agent read failed or timed out: "), error);
}

} // namespace

SSHAgentClient::SSHAgentClient(QString socketPath) : socketPath(std::move(socketPath)) {}

std::optional<QString> SSHAgentClient::defaultSocketPath(const QMap<QString, QString> &environment)
{
    const auto it = environment.constFind(QStringLiteral("SSH_AUTH_SOCK"));
    if (it == environment.constEnd())
        return std::nullopt;
    return it.value();
}

QList<SSHAgentProtocol::Identity> SSHAgentClient::listIdentities() const
{
    return SSHAgentProtocol::parseIdentitiesAnswer(roundTrip(SSHAgentProtocol::requestIdentitiesMessage()));
}

QByteArray SSHAgentClient::sign(QByteArrayView keyBlob, QByteArrayView data) const
{
    return SSHAgentProtocol::parseSignResponse(roundTrip(SSHAgentProtocol::signRequestMessage(keyBlob, data, 0)));
}

int SSHAgentClient::openSocket() const
{
    const QByteArray path = socketPath.toUtf8();
    // A path of 103 bytes passes, since its NUL makes 104, and one of 104 bytes is refused. This
    // also bounds the memcpy into sun_path below, which checks nothing itself.
    if (path.size() + 1 > maximumSocketPathBytes)
        fail(QStringLiteral("ssh-agent socket path too long: ") + socketPath);

    SocketGuard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        fail(QStringLiteral("cannot create ssh-agent socket: "), errno);

    // Linux has no socket option against SIGPIPE; every send passes MSG_NOSIGNAL instead.

    const bool timeoutFits = std::isfinite(timeout) && timeout >= double(std::numeric_limits<time_t>::min())
                             && timeout < double(std::numeric_limits<time_t>::max());
    // The range is tested before the cast to time_t because converting a double that the type
    // cannot hold is undefined behaviour; NaN and the infinities are refused as well.
    if (!timeoutFits)
        fail(QStringLiteral("cannot set ssh-agent socket timeout: "), EINVAL);
    const timeval limit{time_t(timeout), 0};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0
        || ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        fail(QStringLiteral("cannot set ssh-agent socket timeout: "), errno);

    // Zeroed first, so that the path, copied without its NUL, is still terminated.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // On Linux a path that starts with NUL (the empty path) names the abstract namespace, where
    // any local user may listen; an agent is always a file, so such a path reaches nothing.
    int error = ENOENT;
    if (!path.isEmpty() && !path.contains('\0')) {
        error = ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ? 0 : errno;
    }
    if (error != 0)
        fail(QStringLiteral("cannot reach ssh-agent at ") + socketPath + QStringLiteral(": "), error);
    return fd.release();
}

QByteArray SSHAgentClient::roundTrip(const QByteArray &request) const
{
    SocketGuard fd(openSocket());

    if (const int error = sendAll(fd.get(), request))
        fail(QStringLiteral("ssh-agent write failed: "), error);

    char header[4];
    readExactly(fd.get(), header, 4);
    qsizetype position = 0;
    // The length counts the payload alone: header bytes 00 00 00 05 mean that five more bytes
    // follow.
    const quint32 length = SSHWire::readUInt32(QByteArrayView(header, 4), position);
    if (length == 0 || length > maximumReplyLength)
        throw SSHAgentProtocol::AgentError::truncated();

    // Left uninitialised because readExactly either fills the whole buffer or throws, so unset
    // bytes never reach a parser.
    QByteArray payload(qsizetype(length), Qt::Uninitialized);
    readExactly(fd.get(), payload.data(), payload.size());
    return payload;
}

} // namespace pelidor
