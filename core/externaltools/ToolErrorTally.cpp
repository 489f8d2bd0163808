#include "core/externaltools/ToolErrorTally.h"

#include "core/externaltools/ClientEncoding.h"
#include "core/util/ASCIIDigit.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace pelidor {

namespace {

// What a line of psql's about the script (after "psql:<script>:<line>: ") tells.
enum class PsqlMessage { Other, FailedStatement, ServerError, PsqlError };

// A server message as it begins, "<severity>:  ", in one client encoding.
struct ServerSeverity {
    QByteArray prefix;
    int encoding; // in ClientEncoding::all(); -1 when every encoding spells it alike (ASCII)
};

// Adds "<word>:  " for each of `words` as spelt in every client encoding that can spell it.
void addSpellings(std::vector<ServerSeverity> &prefixes, std::span<const char *const> words)
{
    const std::span<const ClientEncoding> encodings = ClientEncoding::all();
    for (const char *word : words) {
        const QString text = QString::fromUtf8(word);
        for (int index = 0; index < int(encodings.size()); ++index) {
            std::optional<QByteArray> bytes = encodings[index].encode(text);
            if (!bytes)
                continue;
            const bool ascii = std::all_of(bytes->cbegin(), bytes->cend(), [](char byte) { return uchar(byte) < 0x80; });
            bytes->append(":  ");
            // Bytes that several encodings spell alike are read by the first, the larger.
            if (std::none_of(prefixes.cbegin(), prefixes.cend(),
                             [&](const ServerSeverity &known) { return known.prefix == *bytes; }))
                prefixes.push_back({*bytes, ascii ? -1 : index});
        }
    }
}

// The server's error severities as its message begins, "<severity>:  ", in the words of every
// language the server's message catalogs translate them into (its lc_messages chooses one):
// ERROR, FATAL and PANIC. Taken from the catalogs PostgreSQL 15 ships (de, es, fr, it, ja, ka,
// ko, ru, sv, uk, zh_CN) and those of earlier releases (id, pl, pt_BR). No language spells a
// notice, a warning or any other severity with one of these words. psql writes the message in
// the session's client encoding, which the database's encoding or the script chooses and may
// change at any point, so the words are matched as bytes in every encoding that can spell them;
// the ":  " after them and psql's prefix before them are ASCII in each.
const std::vector<ServerSeverity> &errorSeverities()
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
    static const std::vector<ServerSeverity> severities = [] {
        std::vector<ServerSeverity> prefixes;
        for (const auto &words : translations)
            addSpellings(prefixes, words);
        return prefixes;
    }();
    return severities;
}

// The one of `severities` that `message` begins with, if any.
const ServerSeverity *beginning(const std::vector<ServerSeverity> &severities, QByteArrayView message)
{
    const auto found = std::find_if(severities.cbegin(), severities.cend(), [&](const ServerSeverity &severity) {
        return message.startsWith(severity.prefix);
    });
    return found == severities.cend() ? nullptr : &*found;
}

// The server error that `message` begins with, if any.
const ServerSeverity *errorSeverity(QByteArrayView message)
{
    return beginning(errorSeverities(), message);
}

// The server's other severities (DEBUG, LOG, INFO, NOTICE, WARNING) as its message begins, in
// each language's words that are not ASCII: they count nothing, but tell the session's encoding
// before any error does (a restore that goes well may print nothing else in the server's
// words). From the same catalogs.
const ServerSeverity *otherSeverity(QByteArrayView message)
{
    static constexpr const char *words[] = {
        "გამართვა",     "ინფორმაცია", "ჟურნალი",     "გაფრთხილება",                    // ka
        "디버그",       "정보",       "로그",        "알림",         "경고",           // ko
        "OSTRZEŻENIE",                                                                 // pl
        "ОТЛАДКА",      "ИНФОРМАЦИЯ", "СООБЩЕНИЕ",   "ЗАМЕЧАНИЕ",    "ПРЕДУПРЕЖДЕНИЕ", // ru
        "НАЛАГОДЖЕННЯ", "ІНФОРМАЦІЯ", "ЗАПИСУВАННЯ", "ПОВІДОМЛЕННЯ", "ПОПЕРЕДЖЕННЯ",   // uk
        "调试",         "信息",       "日志",        "注意",         "警告",           // zh_CN
    };
    static const std::vector<ServerSeverity> severities = [] {
        std::vector<ServerSeverity> prefixes;
        addSpellings(prefixes, words);
        return prefixes;
    }();
    return beginning(severities, message);
}

PsqlMessage psqlMessage(QByteArrayView message)
{
    // --echo-errors: every statement the server failed, in psql's words, which follow the
    // program's environment (ToolMessageLanguage keeps them untranslated). Missing when the
    // script sets ECHO otherwise.
    if (message.startsWith("STATEMENT:  "))
        return PsqlMessage::FailedStatement;
    // psql's own failures (an unknown backslash command, a file it cannot read).
    if (message.startsWith("error: "))
        return PsqlMessage::PsqlError;
    // The server's message for each statement it failed, which psql prints whatever the script
    // sets (ECHO, VERBOSITY, QUIET): it starts with the severity, in the server's language.
    return errorSeverity(message) ? PsqlMessage::ServerError : PsqlMessage::Other;
}

// Where the message begins in what follows a file's name in "psql:<file>:<line>: <message>",
// or nothing when `afterFile` is not ":<line>: …".
std::optional<qsizetype> afterLineNumber(QByteArrayView afterFile)
{
    if (!afterFile.startsWith(':'))
        return std::nullopt;
    afterFile = afterFile.sliced(1);
    const qsizetype digits = std::find_if_not(afterFile.begin(), afterFile.end(),
                                              [](char byte) { return byte >= '0' && byte <= '9'; })
                             - afterFile.begin();
    if (digits == 0 || !afterFile.sliced(digits).startsWith(": "))
        return std::nullopt;
    return 1 + digits + 2;
}

// Where the message begins in a line in which psql reports on a file it reads,
// "psql:<file>:<line>: <message>": the chosen script or one that it includes (\i, \ir), named
// as psql was given it. Nothing for any other line.
std::optional<qsizetype> psqlMessageStart(QByteArrayView line, QByteArrayView script)
{
    const QByteArrayView psql("psql:");
    if (!line.startsWith(psql))
        return std::nullopt;
    const QByteArrayView named = line.sliced(psql.size());
    // The chosen script's name is known, so it reads right whatever it holds.
    if (named.startsWith(script)) {
        if (const std::optional<qsizetype> message = afterLineNumber(named.sliced(script.size())))
            return psql.size() + script.size() + *message;
    }
    // An included file's name is not: it is taken to end at the first ":<line>: ", since the
    // message after it may hold anything (a notice's text, a value the server quotes).
    for (qsizetype colon = named.indexOf(':', 1); colon >= 0; colon = named.indexOf(':', colon + 1)) {
        if (const std::optional<qsizetype> message = afterLineNumber(named.sliced(colon)))
            return psql.size() + colon + *message;
    }
    return std::nullopt;
}

bool isDigit(char byte)
{
    return isASCIIDigit(QChar::fromLatin1(byte));
}

// The number at the end of pg_restore's closing summary, or -1 for any other line. Releases
// before 12 wrote the summary as "WARNING: errors ignored on restore: <n>".
int pgRestoreSummary(QByteArrayView line)
{
    for (const char *prefix :
         {"pg_restore: warning: errors ignored on restore: ", "WARNING: errors ignored on restore: "}) {
        const QByteArrayView start(prefix);
        if (!line.startsWith(start))
            continue;
        const QByteArrayView number = line.sliced(start.size());
        bool ok = false;
        const int count = number.toInt(&ok);
        return ok && !number.isEmpty() && std::all_of(number.begin(), number.end(), isDigit) ? count : -1;
    }
    return -1;
}

// pg_restore's report of what the server failed, whose message follows the report's own words
// and ": " in the session's client encoding (the archive's): "could not execute query: …",
// "COPY failed for table "<name>": …".
constexpr QByteArrayView pgRestoreError("pg_restore: error: ");

} // namespace

ToolErrorTally::ToolErrorTally(Program program, QString script, bool singleTransaction)
    : m_program(program)
    , m_script(QFile::encodeName(script))
    , m_singleTransaction(singleTransaction)
{
    if (m_script.contains('\n'))
        m_scriptPieces = (QByteArrayLiteral("psql:") + m_script).split('\n');
}

ToolErrorTally ToolErrorTally::psql(QString script, bool singleTransaction)
{
    return ToolErrorTally(Program::Psql, std::move(script), singleTransaction);
}

ToolErrorTally ToolErrorTally::pgRestore()
{
    return ToolErrorTally(Program::PgRestore, QString(), false);
}

ToolErrorTally ToolErrorTally::pgDump()
{
    return ToolErrorTally(Program::PgDump, QString(), false);
}

void ToolErrorTally::startIn(QByteArrayView encodingName)
{
    if (const ClientEncoding *encoding = ClientEncoding::named(encodingName))
        m_encoding = int(encoding - ClientEncoding::all().data());
}

void ToolErrorTally::take(QByteArrayView line)
{
    switch (m_program) {
    case Program::Psql: {
        // psql writes the script's name as it stands, so a name holding line breaks spreads each
        // of its messages over lines: "psql:" and the name up to its first break, each further
        // piece of the name alone, then the last piece with the rest. Those lines are read as one,
        // and so are those of a file the script includes from its folder (\ir), whose name has
        // the same pieces but the last.
        QByteArray joined;
        if (!m_scriptPieces.isEmpty()) {
            const qsizetype read = std::exchange(m_scriptPiecesRead, 0);
            const qsizetype last = m_scriptPieces.size() - 1;
            if (read == last) {
                joined = m_scriptPieces.first(last).join('\n') + '\n';
                joined.append(line);
            }
            if (read == last && psqlMessageStart(joined, m_script)) {
                line = joined;
            } else if (const qsizetype piece = read < last && isScriptPiece(line, read) ? read : 0;
                       piece < last && isScriptPiece(line, piece)) {
                m_scriptPiecesRead = piece + 1;
                return;
            }
        }
        const std::optional<qsizetype> start = psqlMessageStart(line, m_script);
        if (!start)
            return;
        const QByteArrayView message = line.sliced(*start);
        switch (psqlMessage(message)) {
        case PsqlMessage::FailedStatement:
            ++m_failedStatements;
            break;
        case PsqlMessage::ServerError:
            ++m_serverErrors;
            learnEncoding(message);
            break;
        case PsqlMessage::PsqlError:
            ++m_count;
            break;
        case PsqlMessage::Other:
            learnEncoding(message);
            break;
        }
        return;
    }
    case Program::PgRestore:
        // The summary counts every error, whether or not its lines were read as such.
        if (const int summary = pgRestoreSummary(line); summary >= 0)
            m_count = summary;
        else if (line.startsWith(pgRestoreError)) {
            for (qsizetype colon = line.indexOf(':', pgRestoreError.size()); colon >= 0;
                 colon = line.indexOf(':', colon + 1)) {
                if (line.sliced(colon + 1).startsWith(' ') && learnEncoding(line.sliced(colon + 2)))
                    break;
            }
        }
        return;
    case Program::PgDump:
        return;
    }
}

bool ToolErrorTally::isScriptPiece(QByteArrayView line, qsizetype piece) const
{
    // The runner drops a carriage return before a line feed, and the name may hold one there.
    const QByteArray &bytes = m_scriptPieces[piece];
    return line == bytes || (bytes.endsWith('\r') && line == bytes.chopped(1));
}

std::optional<qsizetype> ToolErrorTally::messageStart(QByteArrayView line) const
{
    if (const std::optional<qsizetype> start = psqlMessageStart(line, m_script))
        return start;
    if (m_scriptPieces.isEmpty() || !line.startsWith(m_scriptPieces.last()))
        return std::nullopt;
    const qsizetype named = m_scriptPieces.last().size();
    if (const std::optional<qsizetype> message = afterLineNumber(line.sliced(named)))
        return named + *message;
    return std::nullopt;
}

bool ToolErrorTally::learnEncoding(QByteArrayView message)
{
    const ServerSeverity *severity = errorSeverity(message);
    if (!severity)
        severity = otherSeverity(message);
    if (severity && severity->encoding >= 0)
        m_encoding = severity->encoding;
    return severity;
}

QString ToolErrorTally::text(QByteArrayView line) const
{
    // As QString::fromUtf8 reads it, a byte order mark kept.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(line);
    if (!utf8.hasError() || m_encoding < 0)
        return text;
    // psql names the file as it was given, in the file system's encoding; what follows is the
    // session's.
    const ClientEncoding &encoding = ClientEncoding::all()[m_encoding];
    const qsizetype start = m_program == Program::Psql ? messageStart(line).value_or(0) : 0;
    if (const std::optional<QString> message = encoding.decode(line.sliced(start)))
        return QString::fromUtf8(line.first(start)) + *message;
    return text;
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
    case Program::PgDump:
        return 0;
    }
    return 0;
}

bool ToolErrorTally::rolledBack(int exitStatus) const
{
    return m_program == Program::Psql && m_singleTransaction && exitStatus == 0 && failedStatements() > 0;
}

} // namespace pelidor
