#include "core/externaltools/ToolErrorTally.h"

#include "core/externaltools/ClientEncoding.h"
#include "core/util/ASCIIDigit.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

namespace pelidor {

namespace {

// A severity of the server's as a message begins with it, "<word>:  ", spelt in one client
// encoding.
struct SeveritySpelling {
    bool error;   // ERROR, FATAL or PANIC
    int encoding; // in ClientEncoding::all(); -1 when every encoding spells it alike (ASCII)
};

// The server's severities in the words of every language its message catalogs translate them into
// (its lc_messages chooses one), from the catalogs PostgreSQL 15 ships (de, es, fr, it, ja, ka,
// ko, ru, sv, uk, zh_CN) and those of earlier releases (id, pl, pt_BR): ERROR, FATAL and PANIC,
// and the others (DEBUG, LOG, INFO, NOTICE, WARNING), which no language spells with one of the
// error's words. psql writes the message in the session's client encoding, which the database's
// encoding or the script chooses and may change at any point, so each word is kept as bytes in
// every encoding that can spell it; the ":  " after it and psql's prefix before it are ASCII in
// each. A catalog the database's encoding cannot hold is transliterated by the server, or its
// letters replaced by "?": those spellings are no language's, and are not here.
const QHash<QByteArray, SeveritySpelling> &severities()
{
    static constexpr const char *errors[] = {
        "ERROR",   "FATAL",         "PANIC",                  // en, es, ja
        "FEHLER",  "PANIK",                                   // de
        "ERREUR",                                             // fr
        "ERRORE",  "FATALE",        "PANICO",                 // it
        "შეცდომა", "ფატალური",      "პანიკა",                 // ka
        "오류",    "치명적오류",    "손상",                   // ko
        "BŁĄD",    "KATASTROFALNY", "PANIKA",                 // pl
        "ERRO",    "PÂNICO",                                  // pt_BR
        "ОШИБКА",  "ВАЖНО",         "ПАНИКА",                 // ru
        "FEL",     "FATALT",                                  // sv
        "ПОМИЛКА", "ФАТАЛЬНО",      "ПАНІКА",                 // uk
        "错误",    "致命错误",      "比致命错误还过分的错误", // zh_CN
    };
    static constexpr const char *others[] = {
        "DEBUG",        "LOG",         "INFO",        "NOTICE",       "WARNING",        // en, es, ja
        "HINWEIS",      "WARNUNG",                                                      // de
        "ATTENTION",                                                                    // fr
        "NOTIFICA",     "ATTENZIONE",                                                   // it
        "PERINGATAN",                                                                   // id
        "გამართვა",     "ჟურნალი",     "ინფორმაცია",  "გაფრთხილება",  "შენიშვნა",       // ka
        "디버그",       "로그",        "정보",        "알림",         "경고",           // ko
        "INFORMACJA",   "UWAGA",       "OSTRZEŻENIE",                                   // pl
        "NOTA",         "AVISO",                                                        // pt_BR
        "ОТЛАДКА",      "СООБЩЕНИЕ",   "ИНФОРМАЦИЯ",  "ЗАМЕЧАНИЕ",    "ПРЕДУПРЕЖДЕНИЕ", // ru
        "LOGG",         "NOTIS",       "VARNING",                                       // sv
        "НАЛАГОДЖЕННЯ", "ЗАПИСУВАННЯ", "ІНФОРМАЦІЯ",  "ПОВІДОМЛЕННЯ", "ПОПЕРЕДЖЕННЯ",   // uk
        "调试",         "日志",        "信息",        "注意",         "警告",           // zh_CN
    };
    static const QHash<QByteArray, SeveritySpelling> spellings = [] {
        QHash<QByteArray, SeveritySpelling> words;
        const std::span<const ClientEncoding> encodings = ClientEncoding::all();
        const auto add = [&](std::span<const char *const> list, bool error) {
            for (const char *word : list) {
                const QString text = QString::fromUtf8(word);
                for (int index = 0; index < int(encodings.size()); ++index) {
                    const std::optional<QByteArray> bytes = encodings[index].encode(text);
                    if (!bytes)
                        continue;
                    const bool ascii = std::all_of(bytes->cbegin(), bytes->cend(),
                                                   [](char byte) { return uchar(byte) < 0x80; });
                    // Bytes that several encodings spell alike are read by the first, the larger.
                    if (!words.contains(*bytes))
                        words.insert(*bytes, {error, ascii ? -1 : index});
                }
            }
        };
        add(errors, true);
        add(others, false);
        return words;
    }();
    return spellings;
}

// The severity a server message begins with, "<word>:  …": where each ":  " near its start
// ends a word the catalogs spell (a multibyte encoding's letter may hold the byte of ":"), that
// one; else the word before the first. Nothing when `message` does not begin so.
struct Severity {
    QByteArray word;
    const SeveritySpelling *spelling; // nothing for a word no catalog spells
    qsizetype end;                    // where the message's text begins
};
std::optional<Severity> severityOf(QByteArrayView message)
{
    constexpr qsizetype longestWord = 64;
    std::optional<Severity> first;
    for (qsizetype colon = message.indexOf(':'); colon > 0 && colon <= longestWord;
         colon = message.indexOf(':', colon + 1)) {
        if (!message.sliced(colon).startsWith(":  "))
            continue;
        const QByteArray word = message.first(colon).toByteArray();
        const auto found = severities().constFind(word);
        if (found != severities().cend())
            return Severity{word, &*found, colon + 3};
        if (!first)
            first = Severity{word, nullptr, colon + 3};
    }
    return first;
}

// What `text` (a server message's, after its severity) begins with when that reads as a
// SQLSTATE: psql puts the code there under VERBOSITY verbose ("23505: …") or sqlstate (the code
// alone). Nothing when it begins with none.
struct SQLState {
    bool error; // outside the classes of success, warnings and "no data" (00, 01, 02)
    bool alone; // the whole text
};
std::optional<SQLState> sqlState(QByteArrayView text)
{
    const auto codeCharacter = [](char byte) { return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z'); };
    if (text.size() < 5 || !std::all_of(text.begin(), text.begin() + 5, codeCharacter)
        || (text.size() > 5 && !text.sliced(5).startsWith(": ")))
        return std::nullopt;
    return SQLState{!text.startsWith("00") && !text.startsWith("01") && !text.startsWith("02"), text.size() == 5};
}

// Whether `word`, before ":  " at the start of a line, is the label libpq gives a field of a
// message after its first line (untranslated, as the programs run), or psql's label of the
// statement it echoes.
bool isFieldLabel(QByteArrayView word)
{
    static constexpr const char *labels[] = {
        "DETAIL",      "HINT",          "QUERY",           "CONTEXT",  "SCHEMA NAME", "TABLE NAME",
        "COLUMN NAME", "DATATYPE NAME", "CONSTRAINT NAME", "LOCATION", "STATEMENT",
    };
    return std::any_of(std::begin(labels), std::end(labels), [&](const char *label) { return word == label; });
}

constexpr QByteArrayView locationLabel("LOCATION:  ");
constexpr QByteArrayView statementLabel("STATEMENT:  ");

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
// "COPY failed for table "<name>": …"; or of another failure.
constexpr QByteArrayView pgRestoreError("pg_restore: error: ");
// What pg_restore --verbose reports before it connects, and its failure to.
constexpr QByteArrayView pgRestoreConnecting("pg_restore: connecting to database for restore");
// What pg_restore --verbose says once connected when no item of the archive is selected for
// their definitions; it names each item it restores after that.
constexpr QByteArrayView pgRestoreDataOnly("pg_restore: implied data-only restore");
constexpr QByteArrayView pgRestoreConnectionFailure("connection to server ");

} // namespace

ToolErrorTally::ToolErrorTally(Program program, QString script, bool singleTransaction, bool failuresRollBackAlone)
    : m_program(program)
    , m_script(QFile::encodeName(script))
    , m_singleTransaction(singleTransaction)
    , m_failuresRollBackAlone(failuresRollBackAlone)
{
    if (m_script.contains('\n'))
        m_scriptPieces = (QByteArrayLiteral("psql:") + m_script).split('\n');
}

ToolErrorTally ToolErrorTally::psql(QString script, bool singleTransaction, bool failuresRollBackAlone)
{
    return ToolErrorTally(Program::Psql, std::move(script), singleTransaction, failuresRollBackAlone);
}

ToolErrorTally ToolErrorTally::pgRestore(bool singleTransaction)
{
    return ToolErrorTally(Program::PgRestore, QString(), singleTransaction);
}

ToolErrorTally ToolErrorTally::pgDump()
{
    return ToolErrorTally(Program::PgDump, QString(), false);
}

void ToolErrorTally::restoresInto(QString database)
{
    m_database = std::move(database);
}

void ToolErrorTally::takeOutput(QByteArrayView line)
{
    // In psql's own words (untranslated), the name as the connection has it, in the session's
    // encoding.
    static constexpr QByteArrayView connected("You are now connected to database \"");
    static constexpr QByteArrayView asUser("\" as user \"");
    if (m_program != Program::Psql || !line.startsWith(connected))
        return;
    const qsizetype end = line.indexOf(asUser, connected.size());
    if (end < 0)
        return;
    const QString database = text(line.sliced(connected.size(), end - connected.size()));
    if (database != m_database && !m_otherDatabases.contains(database))
        m_otherDatabases.append(database);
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
        if (const std::optional<qsizetype> start = psqlMessageStart(line, m_script))
            takePsqlMessage(line.first(*start), line.sliced(*start));
        else
            takeUnplacedLine(line);
        return;
    }
    case Program::PgRestore:
        if (line == pgRestoreConnecting) {
            m_connected = true;
            return;
        }
        // Any other line once connected may tell of an item: only their absence says none was.
        if (m_connected && line != pgRestoreDataOnly)
            m_namedAnItem = true;
        // The summary counts every error, whether or not its lines were read as such.
        if (const int summary = pgRestoreSummary(line); summary >= 0) {
            m_count = summary;
        } else if (line.startsWith(pgRestoreError)) {
            if (m_connected && !line.sliced(pgRestoreError.size()).startsWith(pgRestoreConnectionFailure))
                m_failedOnServer = true;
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

void ToolErrorTally::takePsqlMessage(QByteArrayView place, QByteArrayView message)
{
    // --echo-errors: the statement that failed, in psql's words, which follow the program's
    // environment (ToolMessageLanguage keeps them untranslated), right after the server's
    // message with the same place. Missing when the script sets ECHO otherwise.
    if (message.startsWith(statementLabel)) {
        if (m_pending && m_pending->place == place && m_pending->reading != ServerMessage::Reading::NoError) {
            if (!m_pending->spelt)
                m_errorWords.insert(m_pending->word);
            m_pending.reset();
        } else {
            settlePending(); // a failure whose message was not the server's (the connection's)
            ++m_failedWithoutServerMessage;
        }
        ++m_failedStatements;
        return;
    }
    settlePending();
    // psql's own failures (an unknown backslash command, a file it cannot read).
    if (!place.isEmpty() && message.startsWith("error: ")) {
        ++m_count;
        return;
    }
    const std::optional<Severity> severity = severityOf(message);
    if (!severity)
        return;
    learnEncoding(message);
    using Reading = ServerMessage::Reading;
    ServerMessage read{place.toByteArray(), severity->word, severity->spelling != nullptr, Reading::Unread};
    const std::optional<SQLState> code = sqlState(message.sliced(severity->end));
    if (severity->spelling) {
        read.reading = severity->spelling->error ? Reading::Error : Reading::NoError;
    } else if (code) {
        read.reading = code->error ? Reading::Error : Reading::NoError;
    }
    read.codeAlone = code && code->alone;
    read.noTransaction = code && message.sliced(severity->end).startsWith("25P01");
    m_pending = std::move(read);
}

void ToolErrorTally::takeUnplacedLine(QByteArrayView line)
{
    // VERBOSITY verbose ends each message with where the server raised it.
    if (line.startsWith(locationLabel)) {
        if (m_pending)
            m_pending->located = true;
        return;
    }
    if (line.startsWith(statementLabel)) {
        takePsqlMessage({}, line);
        return;
    }
    // Until that line, what follows a message is its own (its fields, the later lines of its
    // texts, which may hold anything). Without it (VERBOSITY terse or default) a message about no
    // file is known only by the statement echoed after it.
    if (m_pending && !m_pending->located)
        return;
    const std::optional<Severity> severity = severityOf(line);
    if (!severity || isFieldLabel(severity->word) || !sqlState(line.sliced(severity->end)))
        return;
    takePsqlMessage({}, line);
}

void ToolErrorTally::settlePending()
{
    if (!m_pending)
        return;
    const ServerMessage message = *std::exchange(m_pending, std::nullopt);
    using Reading = ServerMessage::Reading;
    // A line about no file is a message only where the line that ends one followed it, or it is
    // the code alone (VERBOSITY sqlstate); a word no catalog spells reads by the code it begins
    // with only then.
    const bool shown = message.located || message.codeAlone;
    if (message.place.isEmpty() && !shown)
        return;
    // The COMMIT that psql ends one transaction with found none.
    if (message.place.isEmpty() && message.noTransaction)
        m_transactionEndedEarly = true;
    // A word no catalog spells was read by its code (or not at all).
    Reading reading = message.reading;
    if (!message.spelt && !shown)
        reading = Reading::Unread;
    switch (reading) {
    case Reading::Error:
        if (message.spelt)
            ++m_failedStatements;
        else
            ++m_codedErrorsByWord[message.word];
        break;
    case Reading::NoError:
        break;
    case Reading::Unread:
        ++m_unreadByWord[message.word];
        break;
    }
}

ToolErrorTally::Outcome ToolErrorTally::outcome() const
{
    ToolErrorTally settled = *this;
    settled.settlePending();
    Outcome outcome{settled.m_failedStatements, 0, settled.m_transactionEndedEarly};
    // A word that began a failed statement's message is an error's wherever it stands; the server
    // spells the errors of one session alike, so once one such word is known, no other is an
    // error's (FATAL and PANIC, which are not, end the session: psql then fails).
    const QSet<QByteArray> &errorWords = settled.m_errorWords;
    const auto mayBeErrorWord = [&](const QByteArray &word) {
        return errorWords.isEmpty() || errorWords.contains(word);
    };
    for (auto it = settled.m_codedErrorsByWord.cbegin(); it != settled.m_codedErrorsByWord.cend(); ++it) {
        if (mayBeErrorWord(it.key()))
            outcome.failedStatements += it.value();
    }
    for (auto it = settled.m_unreadByWord.cbegin(); it != settled.m_unreadByWord.cend(); ++it) {
        if (errorWords.contains(it.key()))
            outcome.failedStatements += it.value();
        else if (errorWords.isEmpty())
            outcome.unread += it.value();
    }
    return outcome;
}

bool ToolErrorTally::learnEncoding(QByteArrayView message)
{
    const std::optional<Severity> severity = severityOf(message);
    if (!severity || !severity->spelling)
        return false;
    if (severity->spelling->encoding >= 0)
        m_encoding = severity->spelling->encoding;
    return true;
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

int ToolErrorTally::ignoredErrors(int exitStatus) const
{
    switch (m_program) {
    case Program::Psql:
        // ON_ERROR_STOP ends the script at its first error with status 3; 1 and 2 are psql's own
        // failures (the file, the connection).
        return exitStatus == 0 ? m_count + outcome().failedStatements : 0;
    case Program::PgRestore:
        // pg_restore writes the summary only when it went on to the end, and then exits 1.
        return exitStatus == 0 || exitStatus == 1 ? m_count : 0;
    case Program::PgDump:
        return 0;
    }
    return 0;
}

int ToolErrorTally::unreadMessages(int exitStatus) const
{
    return m_program == Program::Psql && exitStatus == 0 ? outcome().unread : 0;
}

bool ToolErrorTally::rolledBack(int exitStatus) const
{
    if (!m_singleTransaction)
        return false;
    switch (m_program) {
    case Program::Psql: {
        const Outcome read = outcome();
        const int failedStatements = read.failedStatements;
        if (exitStatus == 0)
            return failedStatements > 0 && !read.transactionEndedEarly && !m_failuresRollBackAlone;
        // psql ends a run it stopped with ROLLBACK; 2 is a lost connection, which may have come
        // after the COMMIT.
        return (exitStatus == 1 || exitStatus == 3) && (failedStatements > 0 || m_count > 0)
               && !read.transactionEndedEarly;
    }
    case Program::PgRestore:
        return exitStatus == 1 && m_failedOnServer;
    case Program::PgDump:
        return false;
    }
    return false;
}

bool ToolErrorTally::serverFailedAStatement() const
{
    switch (m_program) {
    case Program::Psql:
        return outcome().failedStatements > m_failedWithoutServerMessage;
    case Program::PgRestore:
        return m_failedOnServer;
    case Program::PgDump:
        return false;
    }
    return false;
}

ExternalToolFailure::Stop ToolErrorTally::stop(int exitStatus) const
{
    using Stop = ExternalToolFailure::Stop;
    switch (m_program) {
    case Program::Psql: {
        if (exitStatus < 1 || exitStatus > 3)
            return Stop::None;
        const Outcome read = outcome();
        if (exitStatus != 3 && read.failedStatements == 0 && m_count == 0)
            return Stop::None;
        if (!m_singleTransaction || read.transactionEndedEarly)
            return Stop::WorkKept;
        return rolledBack(exitStatus) ? Stop::RolledBack : Stop::NotKnown;
    }
    case Program::PgRestore:
        // With its summary it went past its errors to the end.
        if (exitStatus != 1 || !m_failedOnServer || m_count > 0)
            return Stop::None;
        return m_singleTransaction ? Stop::RolledBack : Stop::WorkKept;
    case Program::PgDump:
        return Stop::None;
    }
    return Stop::None;
}

std::optional<ExternalToolFailure::Ending> ToolErrorTally::workLeftUndone() const
{
    if (m_program != Program::PgRestore)
        return std::nullopt;
    if (!m_connected)
        return ExternalToolFailure::Ending::NothingRestored;
    if (!m_namedAnItem)
        return ExternalToolFailure::Ending::NoItemRestored;
    return std::nullopt;
}

} // namespace pelidor
