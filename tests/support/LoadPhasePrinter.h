#pragma once

#include "core/workspace/LoadPhase.h"

#include <ostream>

namespace pelidor {

// Lets GoogleTest print a store's load phase as "loading" or "failed(text)".
inline void PrintTo(const LoadPhase &phase, std::ostream *out)
{
    static const char *const names[] = {"idle", "loading", "loaded", "failed"};
    *out << names[int(phase.kind)];
    if (phase.kind == LoadPhase::Kind::Failed)
        *out << "(" << phase.message.toStdString() << ")";
}

} // namespace pelidor
