#pragma once

#include "core/workspace/TransferPhase.h"

#include <ostream>

namespace pelidor {

// Lets GoogleTest print an import's or export's phase as "running", "finished(12)" or
// "failed(text)".
inline void PrintTo(const TransferPhase &phase, std::ostream *out)
{
    static const char *const names[] = {"configuring", "running", "finished", "failed"};
    *out << names[int(phase.kind())];
    if (phase.kind() == TransferPhase::Kind::Finished)
        *out << "(" << phase.rows() << ")";
    else if (phase.kind() == TransferPhase::Kind::Failed)
        *out << "(" << phase.message().toStdString() << ")";
}

} // namespace pelidor
