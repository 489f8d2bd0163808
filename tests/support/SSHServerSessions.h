#pragma once

#include <QList>
#include <QString>

namespace pelidor::test {

// The number of this process's established TCP connections to 127.0.0.1:`port`.
int ownConnectionsTo(int port);
// Kills (SIGKILL) the server processes that serve this process's connections to `port`, so the
// connections end as if the server had gone away. Found through ss(8).
void killServerSideOf(int port);
// Shuts down (both ways) this process's own sockets connected to 127.0.0.1:`port`, as a network
// that failed on this side ends them: this process reads their end at once, while the server
// keeps its side until it reads. Returns how many it shut down.
int shutDownOwnConnectionsTo(int port);
// Sends `signal` to those processes: SIGSTOP freezes the peer of each connection (it stays
// connected and answers nothing), SIGCONT lets it go on. Returns how many processes it signalled.
int signalServerSideOf(int port, int signal);
// Stops (SIGSTOP) the SSH server's processes that serve this process's connections to `port` (each
// connection's own, never the listener) until the end of its scope, when each one stopped is let
// go on (SIGCONT) by its id, whether or not its connection is still there.
class StoppedServerSide
{
public:
    explicit StoppedServerSide(int port);
    ~StoppedServerSide();
    StoppedServerSide(const StoppedServerSide &) = delete;
    StoppedServerSide &operator=(const StoppedServerSide &) = delete;

    int count() const { return int(m_stopped.size()); }

private:
    QList<int> m_stopped;
};

} // namespace pelidor::test
