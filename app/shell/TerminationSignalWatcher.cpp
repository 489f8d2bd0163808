#include "app/shell/TerminationSignalWatcher.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <sys/socket.h>
#include <unistd.h>

namespace pelidor {

namespace {

// The handler may only touch lock-free atomics and async-signal-safe calls.
std::atomic<int> handlerSocket{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void writeSignalNumber(int signalNumber)
{
    const int savedErrno = errno;
    const int socket = handlerSocket.load();
    if (socket >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // A full buffer means a quit is already pending: dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(socket, &byte, 1);
    }
    errno = savedErrno;
}

bool isIgnored(const struct sigaction &action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

std::array<int, 2> makeSocketPair()
{
    std::array<int, 2> sockets{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets.data()) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair for signal handling");
    return sockets;
}

} // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject *parent)
    : QObject(parent)
    , m_sockets(makeSocketPair())
    , m_notifier(m_sockets[0], QSocketNotifier::Read)
{
    int expected = -1;
    if (!handlerSocket.compare_exchange_strong(expected, m_sockets[1])) {
        ::close(m_sockets[0]);
        ::close(m_sockets[1]);
        throw std::logic_error("only one TerminationSignalWatcher may exist at a time");
    }
    connect(&m_notifier, &QSocketNotifier::activated, this, &TerminationSignalWatcher::drain);

    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // other threads' blocking calls carry on undisturbed
    for (size_t i = 0; i < watchedSignals.size(); ++i) {
        // A signal the program was started to ignore stays ignored: "nohup pelidor &" outlives
        // its terminal, and a background job of a script is not ended by Ctrl+C.
        if (::sigaction(watchedSignals[i], nullptr, &m_previous[i]) == 0 && isIgnored(m_previous[i]))
            continue;
        if (::sigaction(watchedSignals[i], &action, &m_previous[i]) != 0) {
            const int error = errno;
            for (size_t j = 0; j < i; ++j)
                ::sigaction(watchedSignals[j], &m_previous[j], nullptr);
            handlerSocket.store(-1);
            ::close(m_sockets[0]);
            ::close(m_sockets[1]);
            throw std::system_error(error, std::generic_category(), "sigaction");
        }
    }
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
    for (size_t i = 0; i < watchedSignals.size(); ++i)
        ::sigaction(watchedSignals[i], &m_previous[i], nullptr);
    handlerSocket.store(-1);
    m_notifier.setEnabled(false);
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

void TerminationSignalWatcher::drain()
{
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = ::read(m_sockets[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT terminationRequested(numbers[i]);
    }
}

} // namespace pelidor
