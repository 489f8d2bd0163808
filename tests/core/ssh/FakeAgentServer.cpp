/*
 * Plays an SSH agent on a Unix socket for tests, with its behaviour supplied as a handler. A
 * background thread accepts one connection at a time, passes it to the handler and closes it
 * afterwards. Handlers read a request, which is recorded for the test to inspect, may send fixed
 * bytes, and then wait to see whether the client hangs up. The records are guarded by a mutex, as
 * the test reads them from its own thread.
 */
#include "FakeAgentServer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// True only when all count bytes arrived. The 5 seconds apply to each wait, not to the whole read.
bool readAll(int fd, char *into, qsizetype count)
{
    qsizetype done = 0;
    while (done < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, into + done, size_t(count - done), 0);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool writeAllBytes(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end
        // the test process.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

FakeAgentServer::FakeAgentServer(const QString &path, Handler handler) : m_path(path), m_handler(std::move(handler))
{
    const QByteArray encoded = path.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal size is refused too, which keeps a zero byte after the path.
    if (size_t(encoded.size()) >= sizeof address.sun_path)
        throw std::runtime_error("fake agent path too long");
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 8) != 0)
        throw std::runtime_error(std::string("fake agent cannot listen: ") + std::strerror(errno));
    // Started last, when the socket already listens, so a client may connect as soon as the
    // constructor returns.
    m_thread = std::thread([this] { run(); });
}

FakeAgentServer::~FakeAgentServer()
{
    // The thread still uses the listener, so it is joined before the close. It sees the flag
    // within about 20 ms, or after the running handler is done.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
    ::unlink(m_path.toUtf8().constData());
}

QList<QByteArray> FakeAgentServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeAgentServer::closedByClient() const
{
    // Waits up to 5 seconds (500 × 10 ms) for accepted connections to be finished, as a hang-up is
    // counted inside the handler.
    for (int i = 0; i < 500 && m_handled < m_connections; ++i)
        ::poll(nullptr, 0, 10);
    return m_closedByClient;
}

void FakeAgentServer::run()
{
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        m_handler(*this, fd);
        ::close(fd);
        ++m_handled;
    }
}

QByteArray FakeAgentServer::readRequest(int fd)
{
    QByteArray frame(4, '\0');
    if (!readAll(fd, frame.data(), 4))
        return {};
    // Big-endian: 00 00 01 02 is 258. Without uchar, a byte from 0x80 up could be sign-extended
    // and spoil the higher bits.
    const quint32 length = (quint32(uchar(frame[0])) << 24) | (quint32(uchar(frame[1])) << 16)
                           | (quint32(uchar(frame[2])) << 8) | quint32(uchar(frame[3]));
    frame.resize(4 + qsizetype(length));
    if (!readAll(fd, frame.data() + 4, qsizetype(length)))
        return {};
    const std::lock_guard lock(m_mutex);
    m_requests.append(frame);
    return frame;
}

void FakeAgentServer::waitForClientClose(int fd)
{
    char byte;
    pollfd p{fd, POLLIN, 0};
    // Readable with zero bytes means that the client closed; a timeout or further data is not
    // counted.
    if (::poll(&p, 1, 5000) > 0 && ::recv(fd, &byte, 1, 0) == 0)
        ++m_closedByClient;
}

FakeAgentServer::Handler FakeAgentServer::replyWith(QByteArray bytes)
{
    // Sent exactly as given, so the caller supplies the length prefix, or leaves it wrong on
    // purpose.
    return [bytes](FakeAgentServer &server, int fd) {
        server.readRequest(fd);
        writeAllBytes(fd, bytes);
        server.waitForClientClose(fd);
    };
}

FakeAgentServer::Handler FakeAgentServer::replyWithPayload(const QByteArray &payload)
{
    // Prepends the big-endian length: a payload of 300 bytes gets 00 00 01 2C.
    QByteArray frame(4, '\0');
    const auto length = quint32(payload.size());
    frame[0] = char(length >> 24);
    frame[1] = char(length >> 16);
    frame[2] = char(length >> 8);
    frame[3] = char(length);
    return replyWith(frame + payload);
}

FakeAgentServer::Handler FakeAgentServer::silent()
{
    return [](FakeAgentServer &server, int fd) {
        server.readRequest(fd);
        server.waitForClientClose(fd);
    };
}
