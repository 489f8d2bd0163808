/*
 * Carries the outcome of a failed run and phrases it for the user. The constructor only stores
 * what the runner worked out; the text is composed on each call from the ending, then the fate of
 * the work, then other databases reached.
 */
#include "core/externaltools/ExternalToolFailure.h"

#include "core/util/LongText.h"

#include <cstring>

namespace pelidor {

ExternalToolFailure::ExternalToolFailure(int exitCode, QStringList tail, QString logFileURL, Ending ending,
                                         int ignoredErrors, bool rolledBack, int unreadMessages, Stop stop,
                                         QStringList otherDatabases)
    : m_exitCode(exitCode)
    , m_tail(std::move(tail))
    , m_logFileURL(std::move(logFileURL))
    , m_ending(ending)
    , m_ignoredErrors(ignoredErrors)
    , m_rolledBack(rolledBack)
    , m_unreadMessages(unreadMessages)
    , m_stop(stop)
    , m_otherDatabases(std::move(otherDatabases))
{}

QString ExternalToolFailure::otherDatabasesNote(const QStringList &databases)
{
    // An empty list gives an empty string, so callers can append the result without a check.
    if (databases.isEmpty())
        return {};
    QStringList quoted;
    for (const QString &database : databases)
        quoted.append(quotedValue(database));
    return (databases.size() == 1 ? QStringLiteral(" The script connected to another database, ")
                                  : QStringLiteral(" The script connected to other databases, "))
           + quoted.join(QStringLiteral(", ")) + QStringLiteral(" (\\connect): what it ran there is not in this one.");
}

QString ExternalToolFailure::description(const QString &tool) const
{
    QString text;
    switch (m_ending) {
    case Ending::ExitStatus:
        text = tool + QStringLiteral(" exited with status ") + QString::number(m_exitCode);
        // Covers NotKnown too, which gets no note below because the fate of its transaction is
        // open.
        if (m_stop != Stop::None)
            text += QStringLiteral(": it stopped at an error");
        text += QLatin1Char('.');
        break;
    case Ending::Signal:
        text = tool + QStringLiteral(" was terminated by signal ") + QString::number(m_exitCode);
        // The name comes without its "SIG" prefix, 9 giving "KILL"; an unknown number gives null
        // and leaves only the number.
        if (const char *name = sigabbrev_np(m_exitCode))
            text += QStringLiteral(" (SIG") + QLatin1String(name) + QLatin1Char(')');
        text += QLatin1Char('.');
        break;
    case Ending::NothingRestored:
        // Returns at once, as the sentence already says what became of the work; the runner picks
        // this ending only when no other database was reached.
        return tool + QStringLiteral(" exited with status ") + QString::number(m_exitCode)
               + QStringLiteral(" without connecting to the database: nothing was restored.");
    case Ending::NoItemRestored:
        return tool + QStringLiteral(" exited with status ") + QString::number(m_exitCode)
               + QStringLiteral(" without restoring anything: no item of the archive was selected, or it holds none.");
    }
    // Rollback is tested first, so the text can't also claim that work was kept. Status 3 with
    // WorkKept and no rollback reads "exited with status 3: it stopped at an error. What ran
    // before the error stays in the database."
    if (m_rolledBack)
        text += rolledBackNote;
    else if (m_stop == Stop::WorkKept)
        text += workKeptNote;
    return text + otherDatabasesNote(m_otherDatabases);
}

} // namespace pelidor
