/*
 * Shortens each output line as it arrives, then drops the oldest lines beyond the limit.
 */
#include "core/externaltools/ToolLogTail.h"

#include "core/util/Graphemes.h"

#include <algorithm>

namespace pelidor {

ToolLogTail::ToolLogTail(int limit) : m_limit(std::max(limit, 0)) {}

void ToolLogTail::append(const QString &line)
{
    if (const auto cut = truncatedToGraphemes(line, maxLineLength))
        m_lines.append(*cut + QChar(0x2026));
    else
        m_lines.append(line);
    // With a limit of 0 the line just added goes too.
    if (m_lines.size() > m_limit)
        m_lines.remove(0, m_lines.size() - m_limit);
}

} // namespace pelidor
