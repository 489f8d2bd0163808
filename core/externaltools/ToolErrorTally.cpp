#include "core/externaltools/ToolErrorTally.h"

#include "core/util/ASCIIDigit.h"

#include <algorithm>
#include <optional>

namespace pelidor {

namespace {

// What a line of psql's about the script (after "psql:<script>:<line>: ") tells.
enum class PsqlMessage { Other, FailedStatement, ServerError, PsqlError };

// The server's error severities as its message begins, "<severity>:  ", in the words of every
// language the server's message catalogs translate them into (its lc_messages chooses one):
// ERROR, FATAL and PANIC. Taken from the catalogs PostgreSQL 15 ships (de, es, fr, it, ja, ka,
// ko, ru, sv, uk, zh_CN) and those of earlier releases (id, pl, pt_BR). No language spells a
// notice, a warning or any other severity with one of these words.
const QStringList &errorSeverities()
{
    // ERROR, FATAL and PANIC in each language; the same word in several languages is harmless.
    static constexpr const char *translations[][3] = {
        {"ERROR", "FATAL", "PANIC"},                    // en, es, ja
        {"FEHLER", "FATAL", "PANIK"},                   // de
        {"ERREUR", "FATAL", "PANIC"},                   // fr
        {"ERROR", "FATAL", "PANIK"},                    // id
        {"ERRORE", "FATALE", "PANICO"},                 // it
        {"შეცდომა", "ფატალური", "პანიკა"},              // ka
        {"오류", "치명적오류", "손상"},                 // ko
        {"BŁĄD", "KATASTROFALNY", "PANIKA"},            // pl
        {"ERRO", "FATAL", "PÂNICO"},                    // pt_BR
        {"ОШИБКА", "ВАЖНО", "ПАНИКА"},                  // ru
        {"FEL", "FATALT", "PANIK"},                     // sv
        {"ПОМИЛКА", "ФАТАЛЬНО", "ПАНІКА"},              // uk
        {"错误", "致命错误", "比致命错误还过分的错误"}, // zh_CN
    };
    static const QStringList severities = [] {
        QStringList prefixes;
        for (const auto &words : translations) {
            for (const char *word : words) {
                const QString prefix = QString::fromUtf8(word) + QStringLiteral(":  ");
                if (!prefixes.contains(prefix))
                    prefixes << prefix;
            }
        }
        return prefixes;
    }();
    return severities;
}

PsqlMessage psqlMessage(QStringView message)
{
    // --echo-errors: every statement the server failed, in psql's words, which follow the
    // program's environment (ToolMessageLanguage keeps them untranslated). Missing when the
    // script sets ECHO otherwise.
    if (message.startsWith(QLatin1String("STATEMENT:  ")))
        return PsqlMessage::FailedStatement;
    // psql's own failures (an unknown backslash command, a file it cannot read).
    if (message.startsWith(QLatin1String("error: ")))
        return PsqlMessage::PsqlError;
    // The server's message for each statement it failed, which psql prints whatever the script
    // sets (ECHO, VERBOSITY, QUIET): it starts with the severity, in the server's language.
    const QStringList &severities = errorSeverities();
    if (std::any_of(severities.begin(), severities.end(),
                    [&](const QString &severity) { return message.startsWith(severity); }))
        return PsqlMessage::ServerError;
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

ToolErrorTally::ToolErrorTally(Program program, QString script, bool singleTransaction)
    : m_program(program)
    , m_script(std::move(script))
    , m_singleTransaction(singleTransaction)
{}

ToolErrorTally ToolErrorTally::psql(QString script, bool singleTransaction)
{
    return ToolErrorTally(Program::Psql, std::move(script), singleTransaction);
}

ToolErrorTally ToolErrorTally::pgRestore()
{
    return ToolErrorTally(Program::PgRestore, QString(), false);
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

int ToolErrorTally::failedStatements() const
{
    // Two readings of the same failures, so the larger counts each once: the echoed statements
    // are missing when the script or the custom flags set ECHO otherwise, the severities when
    // the server speaks a language no catalog above holds.
    return std::max(m_failedStatements, m_serverErrors);
}

int ToolErrorTally::ignoredErrors(int exitStatus) const
{
    switch (m_program) {
    case Program::Psql:
        // ON_ERROR_STOP ends the script at its first error with status 3; 1 and 2 are psql's own
        // failures (the file, the connection).
        return exitStatus == 0 ? m_count + failedStatements() : 0;
    case Program::PgRestore:
        // pg_restore writes the summary only when it went on to the end, and then exits 1.
        return exitStatus == 0 || exitStatus == 1 ? m_count : 0;
    }
    return 0;
}

bool ToolErrorTally::rolledBack(int exitStatus) const
{
    return m_program == Program::Psql && m_singleTransaction && exitStatus == 0 && failedStatements() > 0;
}

} // namespace pelidor
