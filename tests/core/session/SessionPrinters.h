#pragma once

#include "core/persistence/SessionSnapshot.h"

#include <ostream>

namespace pelidor {

// Failure messages show session values as they are written to the file.
inline void PrintTo(const SessionSnapshot &snapshot, std::ostream *out)
{
    *out << snapshot.toJsonData().toStdString();
}

inline void PrintTo(const ConnectionSessionState &state, std::ostream *out)
{
    PrintTo(SessionSnapshot{{{QStringLiteral("state"), state}}}, out);
}

inline void PrintTo(const SessionTabState &tab, std::ostream *out)
{
    PrintTo(ConnectionSessionState{{tab}, std::nullopt}, out);
}

} // namespace pelidor
