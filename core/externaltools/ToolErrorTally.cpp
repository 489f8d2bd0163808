#include "core/externaltools/ToolErrorTally.h"

#include "core/util/ASCIIDigit.h"

#include <algorithm>
#include <optional>

namespace pelidor {

namespace {

// What a line of psql's about the script (after "psql:<script>:<line>: ") tells.
enum class PsqlMessage { Other, FailedStatement, ServerError, PsqlError };

PsqlMessage psqlMessage(QStringView message)
{
    // --echo-errors: every statement the server failed, in psql's words, which follow the
    // program's environment (ToolMessageLanguage keeps them untranslated).
    if (message.startsWith(QLatin1String("STATEMENT:  ")))
        return PsqlMessage::FailedStatement;
    // psql's own failures (an unknown backslash command, a file it cannot read).
    if (message.startsWith(QLatin1String("error: ")))
        return PsqlMessage::PsqlError;
    // The server's severity, in the words of its lc_messages: read only when they are English.
    for (const char *severity : {"ERROR:  ", "FATAL:  ", "PANIC:  "}) {
        if (message.startsWith(QLatin1String(severity)))
            return PsqlMessage::ServerError;
    }
    return PsqlMessage::Other;
}

// The message in what follows a file's name in "psql:<file>:<line>: <message>", or nothing when
// `afterFile` is not ":<line>: …".
std::optional<QStringView> afterLineNumber(QStringView afterFile)
{
    if (!afterFile.startsWith(QLatin1Char(':')))
        return std::nullopt;
    afterFile = afterFile.sliced(1);
    const qsizetype digits = std::find_if_not(afterFile.begin(), afterFile.end(), isASCIIDigit) - afterFile.begin();
    if (digits == 0 || !afterFile.sliced(digits).startsWith(QLatin1String(": ")))
        return std::nullopt;
    return afterFile.sliced(digits + 2);
}

// The message of a line in which psql reports on a file it reads, "psql:<file>:<line>: <message>":
// the chosen script or one that it includes (\i, \ir), named as psql was given it. Nothing for
// any other line.
std::optional<QStringView> psqlMessageText(QStringView line, QStringView script)
{
    const QLatin1String psql("psql:");
    if (!line.startsWith(psql))
        return std::nullopt;
    const QStringView named = line.sliced(psql.size());
    // The chosen script's name is known, so it reads right whatever it holds.
    if (named.startsWith(script)) {
        if (const std::optional<QStringView> message = afterLineNumber(named.sliced(script.size())))
            return message;
    }
    // An included file's name is not: it is taken to end at the first ":<line>: ", since the
    // message after it may hold anything (a notice's text, a value the server quotes).
    for (qsizetype colon = named.indexOf(QLatin1Char(':'), 1); colon >= 0;
         colon = named.indexOf(QLatin1Char(':'), colon + 1)) {
        if (const std::optional<QStringView> message = afterLineNumber(named.sliced(colon)))
            return message;
    }
    return std::nullopt;
}

// The number at the end of pg_restore's closing summary, or -1 for any other line. Releases
// before 12 wrote the summary as "WARNING: errors ignored on restore: <n>".
int pgRestoreSummary(QStringView line)
{
    for (const char *prefix :
         {"pg_restore: warning: errors ignored on restore: ", "WARNING: errors ignored on restore: "}) {
        const QLatin1String start(prefix);
        if (!line.startsWith(start))
            continue;
        const QStringView number = line.sliced(start.size());
        bool ok = false;
        const int count = number.toInt(&ok);
        return ok && !number.isEmpty() && std::all_of(number.begin(), number.end(), isASCIIDigit) ? count : -1;
    }
    return -1;
}

} // namespace

ToolErrorTally::ToolErrorTally(Program program, QString script) : m_program(program), m_script(std::move(script)) {}

ToolErrorTally ToolErrorTally::psql(QString script)
{
    return ToolErrorTally(Program::Psql, std::move(script));
}

ToolErrorTally ToolErrorTally::pgRestore()
{
    return ToolErrorTally(Program::PgRestore, QString());
}

void ToolErrorTally::take(QStringView line)
{
    switch (m_program) {
    case Program::Psql: {
        const std::optional<QStringView> message = psqlMessageText(line, m_script);
        if (!message)
            return;
        switch (psqlMessage(*message)) {
        case PsqlMessage::FailedStatement:
            ++m_failedStatements;
            break;
        case PsqlMessage::ServerError:
            ++m_serverErrors;
            break;
        case PsqlMessage::PsqlError:
            ++m_count;
            break;
        case PsqlMessage::Other:
            break;
        }
        return;
    }
    case Program::PgRestore:
        // The summary counts every error, whether or not its lines were read as such.
        if (const int summary = pgRestoreSummary(line); summary >= 0)
            m_count = summary;
        return;
    }
}

int ToolErrorTally::ignoredErrors(int exitStatus) const
{
    switch (m_program) {
    case Program::Psql:
        // ON_ERROR_STOP ends the script at its first error with status 3; 1 and 2 are psql's own
        // failures (the file, the connection). The echoed statements and the English severities
        // are two readings of the server's errors: the echo is missing when the custom flags or
        // a psqlrc set ECHO otherwise, the severities when the server speaks another language.
        return exitStatus == 0 ? m_count + std::max(m_failedStatements, m_serverErrors) : 0;
    case Program::PgRestore:
        // pg_restore writes the summary only when it went on to the end, and then exits 1.
        return exitStatus == 0 || exitStatus == 1 ? m_count : 0;
    }
    return 0;
}

} // namespace pelidor
