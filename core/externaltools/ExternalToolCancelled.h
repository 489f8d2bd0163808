#pragma once

#include "core/util/CancellationError.h"

namespace pelidor {

// Thrown by ExternalToolRunner::run when a cancel stopped the program while it ran: what the
// program did before it stays done. A cancel before the launch is a plain CancellationError
// (nothing ran), and one that came after the program's end changes nothing of its outcome.
class ExternalToolCancelled : public CancellationError
{
public:
    const char *what() const noexcept override { return "the client program was stopped while it ran"; }
};

} // namespace pelidor
