#include "support/SSHServerSessions.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace pelidor::test {

namespace {

QString ss(const QStringList &filter)
{
    QProcess process;
    process.start(QStringLiteral("ss"), QStringList{"-Htnp", "state", "established", "("} + filter + QStringList{")"});
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The local ports of this process's connections to `port`.
QStringList ownLocalPorts(int port)
{
    // The comma ends the number, so that process 12 does not match "pid=123,".
    const QString ours = QStringLiteral("pid=%1,").arg(::getpid());
    const QRegularExpression pattern(QStringLiteral("127\\.0\\.0\\.1:(\\d+)\\s+127\\.0\\.0\\.1:%1\\s").arg(port));
    QStringList ports;
    for (const QString &line : ss({"dport", "=", QStringLiteral(":%1").arg(port)}).split(u'\n')) {
        const auto match = pattern.match(line);
        if (line.contains(ours) && match.hasMatch())
            ports.append(match.captured(1));
    }
    return ports;
}

// The server processes of this process's connections to `port`.
QSet<int> serverSideOf(int port)
{
    static const QRegularExpression pid(QStringLiteral("pid=(\\d+),"));
    QSet<int> processes;
    for (const QString &local : ownLocalPorts(port)) {
        // The server's end has the ports swapped: the connection from 40112 to 2222 is listed
        // there with source 2222 and destination 40112.
        const QString server = ss({"sport", "=", QStringLiteral(":%1").arg(port), "and", "dport", "=", ":" + local});
        auto pids = pid.globalMatch(server);
        while (pids.hasNext())
            processes.insert(pids.next().captured(1).toInt());
    }
    return processes;
}

} // namespace

int ownConnectionsTo(int port)
{
    return int(ownLocalPorts(port).size());
}

int signalServerSideOf(int port, int signal)
{
    int signalled = 0;
    for (const int process : serverSideOf(port)) {
        if (::kill(process, signal) == 0)
            ++signalled;
    }
    return signalled;
}

StoppedServerSide::StoppedServerSide(int port)
{
    for (const int process : serverSideOf(port)) {
        // Only processes that took the signal are kept, so the destructor continues no others.
        if (::kill(process, SIGSTOP) == 0)
            m_stopped.append(process);
    }
}

StoppedServerSide::~StoppedServerSide()
{
    for (const int process : std::as_const(m_stopped))
        ::kill(process, SIGCONT);
}

void killServerSideOf(int port)
{
    signalServerSideOf(port, SIGKILL);
}

int shutDownOwnConnectionsTo(int port)
{
    QList<int> sockets;
    if (DIR *const open = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(open)) {
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            // Passes over "." and "..", the descriptor of this listing itself, and whatever
            // getpeername() refuses, such as files and unconnected sockets.
            if (end != entry->d_name && *end == '\0' && fd != ::dirfd(open)
                && ::getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &length) == 0
                && peer.sin_family == AF_INET && ntohs(peer.sin_port) == port
                && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
                sockets.append(int(fd));
        }
        ::closedir(open);
    }
    int shut = 0;
    for (const int fd : std::as_const(sockets)) {
        // The descriptor stays open, so whoever owns it still has to close it.
        if (::shutdown(fd, SHUT_RDWR) == 0)
            ++shut;
    }
    return shut;
}

} // namespace pelidor::test
