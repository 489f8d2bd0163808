/*
 * Builds the message once, at construction, so that what() can return a pointer into bytes the
 * error itself holds.
 */
#include "core/util/DecodingError.h"

namespace pelidor {

// description() reads the path and the debug description, so m_what must stay declared after both.
DecodingError::DecodingError(Kind kind, QStringList codingPath, QString debugDescription)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
    , m_what(description().toUtf8())
{}

QString DecodingError::description() const
{
    if (m_codingPath.isEmpty())
        return m_debugDescription;
    return m_debugDescription + QStringLiteral(" (at ") + m_codingPath.join(QLatin1Char('.')) + QLatin1Char(')');
}

} // namespace pelidor
