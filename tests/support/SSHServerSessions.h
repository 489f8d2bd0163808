#pragma once

#include <QString>

namespace pelidor::test {

// The number of this process's established TCP connections to 127.0.0.1:`port`.
int ownConnectionsTo(int port);
// Kills (SIGKILL) the sshd processes that serve this process's connections to `port`, so the
// connections end as if the server had gone away. Found through ss(8).
void killServerSideOf(int port);

} // namespace pelidor::test
