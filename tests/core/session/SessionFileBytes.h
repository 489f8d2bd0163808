#pragma once

#include "core/persistence/SessionSnapshot.h"

#include <QByteArray>

namespace pelidor::test {

// The session file's bytes as a run holding the data folder's lock writes them: the snapshot's
// document with "guarded" after its "connections".
inline QByteArray guardedSessionFile(const SessionSnapshot &snapshot)
{
    return snapshot.toJsonData().chopped(1) + R"(,"guarded":true})";
}

} // namespace pelidor::test
