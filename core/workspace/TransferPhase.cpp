/*
 * Builds the two end phases that carry data: a finished one sets only the row count, a failed one
 * only the text.
 */
#include "core/workspace/TransferPhase.h"

#include <utility>

namespace pelidor {

TransferPhase TransferPhase::finished(qint64 rows)
{
    TransferPhase phase(Kind::Finished);
    phase.m_rows = rows;
    return phase;
}

TransferPhase TransferPhase::failed(QString message)
{
    TransferPhase phase(Kind::Failed);
    phase.m_message = std::move(message);
    return phase;
}

} // namespace pelidor
