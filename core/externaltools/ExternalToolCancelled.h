#pragma once

#include "core/util/CancellationError.h"

namespace pelidor {

// Thrown by ExternalToolRunner::run when a cancel stopped the program while it ran: what the
// program did before it stays done. A cancel before the launch is a plain CancellationError
// (nothing ran), and one that came after the program's end changes nothing of its outcome.
class ExternalToolCancelled : public CancellationError
{
public:
    ExternalToolCancelled() = default;
    // `killed`: the program did not end within the grace after the stop signal and was killed,
    // so what became of the statement it had sent is not known. `rolledBack`: the server's
    // messages show that the one transaction it ran was rolled back (ToolErrorTally::rolledBack,
    // with a statement the server failed, serverFailedAStatement).
    ExternalToolCancelled(bool killed, bool rolledBack) : m_killed(killed), m_rolledBack(rolledBack) {}

    const char *what() const noexcept override { return "the client program was stopped while it ran"; }
    bool killed() const { return m_killed; }
    bool rolledBack() const { return m_rolledBack; }

private:
    bool m_killed = false;
    bool m_rolledBack = false;
};

} // namespace pelidor
