/*
 * Answers ssh-agent requests for a single private key over a socket pair, from a thread of its
 * own. The constructor creates the pair and starts the thread; takeClientSocket() hands over the
 * end that libssh talks to. The thread reads one framed request at a time, replies with the key's
 * identity or a signature, and stops on a socket error or an unacceptable length. A signing
 * exception is stored under the mutex, so the owner can fetch it through signingError() after the
 * login fails.
 */
#include "core/ssh/SSHInProcessAgent.h"

#include "core/ssh/SSHAgentClient.h"
#include "core/ssh/SSHAgentProtocol.h"
#include "core/ssh/SSHLibraryError.h"
#include "core/ssh/SSHWire.h"
#include "core/ssh/SocketIO.h"
#include "core/util/SystemErrorText.h"

#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace pelidor {

namespace {

QByteArray failureReply()
{
    return QByteArray(1, char(SSHAgentProtocol::failureType));
}

} // namespace

// The key must not be null, since its public blob is read at once. That read goes through m_key
// because the parameter has already been moved from.
SSHInProcessAgent::SSHInProcessAgent(std::shared_ptr<const SSHCustomPrivateKey> key)
    : m_key(std::move(key))
    , m_publicKeyBlob(m_key->publicKeyBlob())
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        // errno is copied first, before building the message can overwrite it.
        const int error = errno;
        throw SSHLibraryError(SSHLibraryError::Kind::Client,
                              QStringLiteral("cannot create the agent socket pair: ") + systemErrorText(error));
    }
    m_serverSocket = pair[0];
    m_clientSocket = pair[1];
    // The thread starts last because it uses the server socket and the stored blob as soon as it
    // runs.
    m_thread = std::thread([this] { serve(); });
}

SSHInProcessAgent::~SSHInProcessAgent()
{
    // Wakes a read that waits for the next request; the client end may still be open in libssh.
    ::shutdown(m_serverSocket, SHUT_RDWR);
    // Joining comes before closing, so the thread cannot use a descriptor number that the system
    // has already given to something else.
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_serverSocket);
    // The client end is closed here only if nobody took it; after takeClientSocket() it belongs to
    // the caller.
    if (m_clientSocket >= 0)
        ::close(m_clientSocket);
}

// Passes ownership of the descriptor to the caller. A second call returns -1.
int SSHInProcessAgent::takeClientSocket()
{
    return std::exchange(m_clientSocket, -1);
}

std::exception_ptr SSHInProcessAgent::signingError() const
{
    const std::lock_guard lock(m_mutex);
    return m_signingError;
}

void SSHInProcessAgent::serve()
{
    serveRequests();
    // Whatever ended the exchange, libssh must not wait for a reply that will not come. Only our
    // sending side is shut: a write from libssh then still lands instead of raising SIGPIPE.
    ::shutdown(m_serverSocket, SHUT_WR);
}

void SSHInProcessAgent::serveRequests()
{
    for (;;) {
        char header[4];
        if (receiveExactly(m_serverSocket, header, 4) != 0)
            return;
        qsizetype position = 0;
        // The four bytes give the length of the payload alone. A request for identities arrives as
        // length 1 followed by the single type byte 11. A zero length ends the exchange, which
        // also guarantees answer() a type byte to read.
        const quint32 length = SSHWire::readUInt32(QByteArrayView(header, 4), position);
        // A request this long is no agent request; stop talking rather than allocate for it.
        if (length == 0 || length > SSHAgentClient::maximumReplyLength)
            return;
        QByteArray request(qsizetype(length), Qt::Uninitialized);
        if (receiveExactly(m_serverSocket, request.data(), request.size()) != 0
            || sendAll(m_serverSocket, SSHAgentProtocol::framed(answer(request))) != 0)
            return;
    }
}

// Returns the reply payload without its length prefix, which serveRequests() adds. The request
// must not be empty. Unknown types, truncated fields and foreign keys get the failure reply, and
// the exchange goes on.
QByteArray SSHInProcessAgent::answer(const QByteArray &request)
{
    const auto type = quint8(request.front());
    const QByteArrayView body = QByteArrayView(request).sliced(1);

    if (type == SSHAgentProtocol::requestIdentitiesType) {
        QByteArray reply(1, char(SSHAgentProtocol::identitiesAnswerType));
        // The list holds one key, made up of its blob and an empty comment.
        SSHWire::appendUInt32(1, reply);
        SSHWire::appendString(m_publicKeyBlob, reply);
        SSHWire::appendString(QByteArrayView(), reply);
        return reply;
    }
    if (type != SSHAgentProtocol::signRequestType)
        return failureReply();

    QByteArray keyBlob;
    QByteArray data;
    quint32 flags = 0;
    try {
        qsizetype position = 0;
        keyBlob = SSHWire::readString(body, position);
        data = SSHWire::readString(body, position);
        flags = SSHWire::readUInt32(body, position);
    } catch (const SSHWire::WireError &) {
        return failureReply();
    }
    // Only the key that was listed can be signed with, so a request naming another blob is refused
    // before the signer is called.
    if (keyBlob != m_publicKeyBlob)
        return failureReply();

    try {
        QByteArray reply(1, char(SSHAgentProtocol::signResponseType));
        SSHWire::appendString(m_key->signatureBlob(data, flags), reply);
        return reply;
    } catch (...) {
        // The protocol's failure reply has no room for a reason, so the exception is kept for
        // signingError(). Only the first one is stored, and later failures do not replace it. The
        // lock is needed because the owner may read it from another thread.
        const std::lock_guard lock(m_mutex);
        if (!m_signingError)
            m_signingError = std::current_exception();
        return failureReply();
    }
}

} // namespace pelidor
