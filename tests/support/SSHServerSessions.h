#pragma once

#include <QString>

namespace pelidor::test {

// The number of this process's established TCP connections to 127.0.0.1:`port`.
int ownConnectionsTo(int port);
// Kills (SIGKILL) the server processes that serve this process's connections to `port`, so the
// connections end as if the server had gone away. Found through ss(8).
void killServerSideOf(int port);
// Sends `signal` to those processes: SIGSTOP freezes the peer of each connection (it stays
// connected and answers nothing), SIGCONT lets it go on. Returns how many processes it signalled.
int signalServerSideOf(int port, int signal);

} // namespace pelidor::test
