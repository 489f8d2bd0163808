#include "core/externaltools/ExternalToolFailure.h"

#include <cstring>

namespace pelidor {

ExternalToolFailure::ExternalToolFailure(int exitCode, QStringList tail, QString logFileURL, Ending ending,
                                         int ignoredErrors, bool rolledBack, int unreadMessages)
    : m_exitCode(exitCode)
    , m_tail(std::move(tail))
    , m_logFileURL(std::move(logFileURL))
    , m_ending(ending)
    , m_ignoredErrors(ignoredErrors)
    , m_rolledBack(ignoredErrors > 0 && rolledBack)
    , m_unreadMessages(unreadMessages)
{}

QString ExternalToolFailure::description(const QString &tool) const
{
    if (m_ending == Ending::ExitStatus)
        return tool + QStringLiteral(" exited with status ") + QString::number(m_exitCode) + QLatin1Char('.');
    QString text = tool + QStringLiteral(" was terminated by signal ") + QString::number(m_exitCode);
    if (const char *name = sigabbrev_np(m_exitCode))
        text += QStringLiteral(" (SIG") + QLatin1String(name) + QLatin1Char(')');
    return text + QLatin1Char('.');
}

} // namespace pelidor
