#include "core/externaltools/PsqlScriptReader.h"

#include "core/externaltools/ClientEncoding.h"
#include "core/util/CancellationError.h"
#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"

#include <QFile>
#include <QStringDecoder>

#include <utility>

namespace pelidor {

namespace {

// More than any name holds, and than a \connect line needs; what is longer is cut there.
constexpr qsizetype wordLimit = 1024;
constexpr qsizetype argumentLimit = 64 * 1024;
constexpr qsizetype argumentCount = 8;
// The tokens a statement is told by: DROP DATABASE IF EXISTS name, or :name, or U&"name"
// UESCAPE.
constexpr qsizetype statementTokens = 7;
constexpr qint64 scriptPieceLength = 256 * 1024;

bool isNameByte(char c)
{
    const auto u = uchar(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

// Whitespace within a line.
bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

void appendCapped(QByteArray &to, char c, qsizetype limit)
{
    if (to.size() < limit)
        to.append(c);
}

bool isKeywordWord(QByteArrayView word, QByteArrayView keyword)
{
    return word.compare(keyword, Qt::CaseInsensitive) == 0;
}

// The index of the first of `a` or `b` at or after `from`, or the end.
qsizetype nextOf(QByteArrayView bytes, qsizetype from, char a, char b)
{
    while (from < bytes.size() && bytes[from] != a && bytes[from] != b)
        ++from;
    return from;
}

// A boolean as psql reads one: any letter case, a prefix of "true", "yes", "false" or "no",
// "on", "off" (or "of"), "1", "0".
std::optional<bool> psqlBoolean(QByteArrayView value)
{
    const QByteArray lower = value.toByteArray().toLower();
    const auto prefixOf = [&](QByteArrayView word) { return !lower.isEmpty() && word.startsWith(lower); };
    if (prefixOf("true") || prefixOf("yes") || lower == "on" || lower == "1")
        return true;
    if (prefixOf("false") || prefixOf("no") || lower == "off" || lower == "of" || lower == "0")
        return false;
    return std::nullopt;
}

// The dbname and the user of a connection string, "key=value …" (a value quoted with '…',
// backslashes escaping) or a URI, "postgresql://…/dbname?…".
struct ConnectionNames {
    std::optional<QByteArray> database;
    std::optional<QByteArray> user;
};

ConnectionNames connectionNames(const QByteArray &text)
{
    ConnectionNames names;
    for (const QByteArrayView prefix : {QByteArrayView("postgresql://"), QByteArrayView("postgres://")}) {
        if (!text.startsWith(prefix))
            continue;
        QByteArray rest = text.sliced(prefix.size());
        const qsizetype query = rest.indexOf('?');
        const QByteArray parameters = query < 0 ? QByteArray() : rest.sliced(query + 1);
        rest.truncate(query < 0 ? rest.size() : query);
        const qsizetype path = rest.indexOf('/');
        const QByteArray authority = path < 0 ? rest : rest.first(path);
        if (path >= 0 && path + 1 < rest.size())
            names.database = QByteArray::fromPercentEncoding(rest.sliced(path + 1));
        if (const qsizetype at = authority.lastIndexOf('@'); at > 0) {
            const QByteArray userInfo = authority.first(at);
            const qsizetype colon = userInfo.indexOf(':');
            names.user = QByteArray::fromPercentEncoding(colon < 0 ? userInfo : userInfo.first(colon));
        }
        for (const QByteArray &parameter : parameters.split('&')) {
            const qsizetype equals = parameter.indexOf('=');
            if (equals < 0)
                continue;
            const QByteArray key = parameter.first(equals);
            const QByteArray value = QByteArray::fromPercentEncoding(parameter.sliced(equals + 1));
            if (key == "dbname")
                names.database = value;
            else if (key == "user")
                names.user = value;
        }
        return names;
    }
    qsizetype at = 0;
    const auto skipSpaces = [&] {
        while (at < text.size() && (isLineSpace(text[at]) || text[at] == '\n'))
            ++at;
    };
    while (true) {
        skipSpaces();
        if (at >= text.size())
            break;
        const qsizetype keyStart = at;
        while (at < text.size() && text[at] != '=' && !isLineSpace(text[at]) && text[at] != '\n')
            ++at;
        const QByteArray key = text.sliced(keyStart, at - keyStart);
        skipSpaces();
        if (at >= text.size() || text[at] != '=')
            break; // libpq refuses it
        ++at;
        skipSpaces();
        QByteArray value;
        const bool quoted = at < text.size() && text[at] == '\'';
        if (quoted)
            ++at;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (quoted ? c == '\'' : (isLineSpace(c) || c == '\n'))
                break;
            if (c == '\\' && at + 1 < text.size())
                ++at;
            value.append(text[at]);
        }
        if (quoted)
            ++at;
        if (key == "dbname")
            names.database = value;
        else if (key == "user")
            names.user = value;
    }
    return names;
}

bool isConnectionString(QByteArrayView value)
{
    return value.startsWith("postgresql://") || value.startsWith("postgres://") || value.contains('=');
}

// Whether the words of a \copy line read "from stdin": its data follows in the script.
bool copiesFromScript(const QByteArray &line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    for (qsizetype i = 1; i < words.size(); ++i) {
        QByteArray word = words[i];
        if (word.endsWith(';'))
            word.chop(1);
        if (isKeywordWord(words[i - 1], "from") && isKeywordWord(word, "stdin"))
            return true;
    }
    return false;
}

} // namespace

PsqlScriptReader::PsqlScriptReader(QString database, QByteArray declaredEncoding)
    : m_startDatabase(std::move(database))
    , m_declaredEncoding(std::move(declaredEncoding))
    , m_current(m_startDatabase)
{}

PsqlScriptReader::PsqlScriptReader(PsqlScriptReader &&) noexcept = default;
PsqlScriptReader &PsqlScriptReader::operator=(PsqlScriptReader &&) noexcept = default;
PsqlScriptReader::~PsqlScriptReader() = default;

PsqlScriptReader PsqlScriptReader::readFile(const QString &path, QString database, QByteArray declaredEncoding,
                                            std::stop_token stop)
{
    requireNoNulCharacter(path);
    const auto opened = openRegularFile(path);
    if (opened.isFailure())
        throw FileSystemError(QStringLiteral("Could not open \"%1\": %2").arg(path, opened.error()));
    QFile &file = *opened.value();
    PsqlScriptReader reader(std::move(database), std::move(declaredEncoding));
    QByteArray piece(scriptPieceLength, Qt::Uninitialized);
    while (true) {
        if (stop.stop_requested())
            throw CancellationError();
        const qint64 read = file.read(piece.data(), piece.size());
        if (read < 0)
            throw FileSystemError(QStringLiteral("Could not read \"%1\": %2").arg(path, file.errorString()));
        if (read == 0)
            break;
        reader.take(QByteArrayView(piece.constData(), read));
        if (reader.nulAt())
            return reader; // refused: the rest is never read
    }
    reader.finish();
    return reader;
}

namespace {

constexpr QByteArrayView byteOrderMark("\xef\xbb\xbf");

} // namespace

void PsqlScriptReader::take(QByteArrayView bytes)
{
    if (m_nulAt)
        return;
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        m_nulAt = m_offset + nul;
        bytes = bytes.first(nul);
    }
    m_offset += bytes.size();
    qsizetype at = 0;
    if (!m_startRead) {
        while (m_byteOrderMarkRead < byteOrderMark.size() && at < bytes.size()
               && bytes[at] == byteOrderMark[m_byteOrderMarkRead]) {
            ++m_byteOrderMarkRead;
            ++at;
        }
        if (m_byteOrderMarkRead == byteOrderMark.size()) {
            // psql skips it when its session starts in UTF-8, and otherwise reads it as the
            // start of a name: this reader skips it, the other keeps it.
            m_startRead = true;
            m_markKept = std::make_unique<PsqlScriptReader>(m_startDatabase, m_declaredEncoding);
            m_markKept->m_startRead = true;
            m_markKept->stepAll(byteOrderMark);
        } else if (at < bytes.size()) {
            // Not one: the bytes taken for its start are the script's.
            m_startRead = true;
            stepAll(byteOrderMark.first(m_byteOrderMarkRead));
        } else {
            return;
        }
    }
    bytes = bytes.sliced(at);
    stepAll(bytes);
    if (m_markKept)
        m_markKept->stepAll(bytes);
}

void PsqlScriptReader::stepAll(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size())
        at = step(bytes, at);
}

void PsqlScriptReader::finish()
{
    if (!m_startRead && !m_nulAt) {
        m_startRead = true;
        stepAll(byteOrderMark.first(m_byteOrderMarkRead));
    }
    endScript();
    if (m_markKept) {
        m_markKept->finish();
        for (const ScriptDatabaseUse &used : std::as_const(m_markKept->m_uses))
            use(used.action, used.database);
        for (const QString &database : std::as_const(m_markKept->m_moreDatabases)) {
            if (!isNamed(database))
                countMore(database);
        }
        m_dropsObjects |= m_markKept->m_dropsObjects;
        m_controlsTransactions |= m_markKept->m_controlsTransactions;
        m_reconnects |= m_markKept->m_reconnects;
        m_mayChangeErrorStop |= m_markKept->m_mayChangeErrorStop;
        m_markKept.reset();
    }
}

void PsqlScriptReader::endScript()
{
    if (m_mode == Mode::Sql)
        releaseUnicodePrefix();
    switch (m_mode) {
    case Mode::Word:
        pushToken(Token::Kind::Word, m_text);
        m_text.clear();
        break;
    case Mode::MetaName:
        startMetaCommand();
        endMetaCommand();
        break;
    case Mode::QuotedIdentifier:
        if (m_quoteClosing) { // closed by the script's last byte
            pushToken(std::exchange(m_unicodeIdentifier, false) ? Token::Kind::UnicodeIdentifier
                                                                : Token::Kind::Identifier,
                      m_text);
            m_text.clear();
        }
        break;
    case Mode::MetaArguments:
        endArgument();
        endMetaCommand();
        break;
    case Mode::CopyData:
        return;
    default:
        break;
    }
    m_mode = Mode::Sql;
    endStatement();
}

qsizetype PsqlScriptReader::step(QByteArrayView bytes, qsizetype at)
{
    const char c = bytes[at];
    switch (m_mode) {
    case Mode::Sql:
        return stepSql(bytes, at);
    case Mode::Word: {
        qsizetype end = at;
        while (end < bytes.size() && (isNameByte(bytes[end]) || bytes[end] == '$'))
            ++end;
        m_text.append(bytes.sliced(at, std::min(end - at, std::max<qsizetype>(0, wordLimit - m_text.size()))));
        if (end == bytes.size())
            return end;
        at = end;
        m_wordJustEnded = m_text.size() == 1 && (m_text[0] == 'E' || m_text[0] == 'e');
        if (m_text.size() == 1 && (m_text[0] == 'U' || m_text[0] == 'u'))
            m_unicodePrefix = 1; // pushed once no U&"…" follows
        else
            pushToken(Token::Kind::Word, m_text);
        m_text.resize(0); // keeps its room for the next word
        m_mode = Mode::Sql;
        m_previous = ' ';
        return at;
    }
    case Mode::LineComment: {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return bytes.size();
        m_mode = Mode::Sql;
        return end;
    }
    case Mode::BlockComment:
        if (m_previous == '/' && c == '*') {
            ++m_commentDepth;
            m_previous = 0;
        } else if (m_previous == '*' && c == '/') {
            m_previous = 0;
            if (--m_commentDepth == 0) {
                m_mode = Mode::Sql;
                m_previous = ' ';
            }
        } else {
            m_previous = c;
        }
        return at + 1;
    case Mode::String:
        if (std::exchange(m_quoteClosing, false)) {
            if (c == '\'')
                return at + 1; // a doubled quote
            m_mode = Mode::Sql;
            m_previous = ' ';
            pushToken(Token::Kind::Other, "'");
            return at;
        }
        if (std::exchange(m_escaped, false))
            return at + 1;
        if (c == '\'')
            m_quoteClosing = true;
        else if (c == '\\' && m_escapes)
            m_escaped = true;
        else
            return nextOf(bytes, at + 1, '\'', m_escapes ? '\\' : '\'');
        return at + 1;
    case Mode::QuotedIdentifier:
        if (std::exchange(m_quoteClosing, false)) {
            if (c == '"') {
                appendCapped(m_text, c, wordLimit);
                return at + 1;
            }
            pushToken(std::exchange(m_unicodeIdentifier, false) ? Token::Kind::UnicodeIdentifier
                                                                : Token::Kind::Identifier,
                      m_text);
            m_text.clear();
            m_mode = Mode::Sql;
            m_previous = ' ';
            return at;
        }
        if (c == '"')
            m_quoteClosing = true;
        else
            appendCapped(m_text, c, wordLimit);
        return at + 1;
    case Mode::DollarTag:
        if (c == '$') {
            m_text.append('$');
            m_delimiterMatched = 0;
            m_mode = Mode::DollarQuoted;
            return at + 1;
        }
        if (isNameByte(c) && !(m_text.size() == 1 && c >= '0' && c <= '9') && m_text.size() < wordLimit) {
            m_text.append(c);
            return at + 1;
        }
        // A parameter ("$1") or a "$" of its own: no dollar quote.
        m_text.clear();
        m_mode = Mode::Sql;
        m_previous = ' ';
        pushToken(Token::Kind::Other, "$");
        return at;
    case Mode::DollarQuoted:
        if (m_delimiterMatched == 0) {
            const qsizetype dollar = bytes.indexOf('$', at);
            if (dollar < 0)
                return bytes.size();
            at = dollar;
        }
        if (bytes[at] == m_text[m_delimiterMatched]) {
            if (++m_delimiterMatched == m_text.size()) {
                m_text.clear();
                m_mode = Mode::Sql;
                m_previous = ' ';
                pushToken(Token::Kind::Other, "$");
            }
        } else {
            m_delimiterMatched = bytes[at] == '$' ? 1 : 0;
        }
        return at + 1;
    case Mode::MetaName:
        if (m_text.isEmpty()) {
            // "\;" and "\:" are the characters themselves, in the statement; "\;" ends one
            // statement of those psql sends together.
            if (c == ';') {
                endStatement();
                m_mode = Mode::Sql;
                return at + 1;
            }
            if (c == ':') {
                pushToken(Token::Kind::Other, ":");
                m_mode = Mode::Sql;
                return at + 1;
            }
            if (!isNameByte(c) && c != '\n' && !isLineSpace(c)) {
                m_text.append(c); // a command of one character: "\!", "\?", "\\"
                startMetaCommand();
                return at + 1;
            }
        }
        if (isNameByte(c)) {
            appendCapped(m_text, c, wordLimit);
            return at + 1;
        }
        startMetaCommand();
        return at;
    case Mode::MetaArguments:
        return stepMetaArguments(bytes, at);
    case Mode::MetaBackslash:
        if (c == '\\') {
            m_mode = Mode::Sql;
            m_previous = ' ';
            return at + 1;
        }
        m_text.clear();
        m_mode = Mode::MetaName;
        return at;
    case Mode::MetaLine:
        if (c == '\n') {
            if (copiesFromScript(m_argument.raw))
                m_copyFollows = true;
            m_argument = {};
            m_mode = Mode::Sql;
            return at;
        }
        appendCapped(m_argument.raw, c, argumentLimit);
        return at + 1;
    case Mode::CopyData:
        return stepCopyData(bytes, at);
    }
    Q_UNREACHABLE();
}

qsizetype PsqlScriptReader::stepSql(QByteArrayView bytes, qsizetype at)
{
    const char c = bytes[at];
    const bool escapePrefix = std::exchange(m_wordJustEnded, false);
    // U&"…" and U&'…', written without a space.
    if (m_unicodePrefix == 1 && c == '&') {
        m_unicodePrefix = 2;
        return at + 1;
    }
    const bool unicode = m_unicodePrefix == 2 && (c == '"' || c == '\'');
    if (unicode)
        m_unicodePrefix = 0;
    else
        releaseUnicodePrefix();
    if (c == '\n') {
        m_previous = c;
        if (std::exchange(m_copyFollows, false)) {
            m_mode = Mode::CopyData;
            m_copyLineMatched = 0;
        }
        return at + 1;
    }
    if (isLineSpace(c)) {
        m_previous = c;
        return at + 1;
    }
    if (c == '-' && m_previous == '-') {
        m_mode = Mode::LineComment;
        return at + 1;
    }
    if (c == '*' && m_previous == '/') {
        m_mode = Mode::BlockComment;
        m_commentDepth = 1;
        m_previous = 0;
        return at + 1;
    }
    m_previous = c;
    if (c == '-' || c == '/')
        return at + 1; // an operator, or the start of a comment
    if (isNameByte(c)) {
        m_text = QByteArray(1, c);
        m_mode = Mode::Word;
        return at + 1;
    }
    switch (c) {
    case '\'':
        m_escapes = escapePrefix;
        m_escaped = false;
        m_quoteClosing = false;
        m_mode = Mode::String;
        return at + 1;
    case '"':
        m_text.clear();
        m_quoteClosing = false;
        m_unicodeIdentifier = unicode;
        m_mode = Mode::QuotedIdentifier;
        return at + 1;
    case '$':
        m_text = "$";
        m_mode = Mode::DollarTag;
        return at + 1;
    case '\\':
        m_text.clear();
        m_mode = Mode::MetaName;
        return at + 1;
    case '(':
        ++m_parentheses;
        break;
    case ')':
        m_parentheses = std::max(0, m_parentheses - 1);
        break;
    case ';':
        if (m_parentheses == 0 && m_beginDepth == 0) {
            endStatement();
            return at + 1;
        }
        break;
    default:
        break;
    }
    pushToken(Token::Kind::Other, QByteArrayView(&c, 1));
    return at + 1;
}

qsizetype PsqlScriptReader::stepMetaArguments(QByteArrayView bytes, qsizetype at)
{
    const char c = bytes[at];
    if (std::exchange(m_quoteClosing, false)) {
        if (c == m_argumentQuote) { // doubled
            appendCapped(m_argument.value, c, argumentLimit);
            appendCapped(m_argument.raw, c, argumentLimit);
            return at + 1;
        }
        m_argumentQuote = 0;
    }
    if (c == '\n') {
        endArgument();
        endMetaCommand();
        m_mode = Mode::Sql;
        return at;
    }
    if (m_argumentQuote != 0) {
        appendCapped(m_argument.raw, c, argumentLimit);
        if (m_argumentQuote == '`') {
            if (c == '`')
                m_argumentQuote = 0;
        } else if (m_argumentQuote == '\'' && std::exchange(m_escaped, false)) {
            static constexpr QByteArrayView from("ntbrf"), to("\n\t\b\r\f");
            const qsizetype escape = from.indexOf(c);
            appendCapped(m_argument.value, escape < 0 ? c : to[escape], argumentLimit);
        } else if (m_argumentQuote == '\'' && c == '\\') {
            m_escaped = true;
        } else if (c == m_argumentQuote) {
            m_quoteClosing = true;
        } else {
            appendCapped(m_argument.value, c, argumentLimit);
        }
        return at + 1;
    }
    // A variable (":name", ":'name'", ":\"name\""), which psql fills in where one is set.
    if (std::exchange(m_afterColon, false)
        && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '\'' || c == '"' || c == '{'))
        m_argument.filledIn = true;
    if (isLineSpace(c)) {
        endArgument();
        return at + 1;
    }
    if (c == '\\') {
        endArgument();
        endMetaCommand();
        m_mode = Mode::MetaBackslash;
        return at + 1;
    }
    // Only at an argument's start: psql leaves a ":" alone where no variable of the name is set
    // ("postgresql://user:secret@host").
    if (c == ':' && !m_argumentStarted)
        m_afterColon = true;
    m_argumentStarted = true;
    appendCapped(m_argument.raw, c, argumentLimit);
    if (c == '\'' || c == '"' || c == '`') {
        m_argumentQuote = c;
        m_escaped = false;
        if (c == '`')
            m_argument.filledIn = true; // a shell command's output
        return at + 1;
    }
    appendCapped(m_argument.value, c, argumentLimit);
    return at + 1;
}

qsizetype PsqlScriptReader::stepCopyData(QByteArrayView bytes, qsizetype at)
{
    // The data ends at a line that is "\." alone.
    if (m_copyLineMatched < 0) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return bytes.size();
        m_copyLineMatched = 0;
        return end + 1;
    }
    const char c = bytes[at];
    static constexpr QByteArrayView marker("\\.\r");
    if (c == '\n') {
        if (m_copyLineMatched >= 2) {
            m_mode = Mode::Sql;
            m_previous = '\n';
        }
        m_copyLineMatched = 0;
        return at + 1;
    }
    m_copyLineMatched = m_copyLineMatched < marker.size() && c == marker[m_copyLineMatched] ? m_copyLineMatched + 1
                                                                                            : -1;
    return at + 1;
}

void PsqlScriptReader::releaseUnicodePrefix()
{
    const int prefix = std::exchange(m_unicodePrefix, 0);
    if (prefix >= 1)
        pushToken(Token::Kind::Word, "U");
    if (prefix == 2)
        pushToken(Token::Kind::Other, "&");
}

void PsqlScriptReader::pushToken(Token::Kind kind, QByteArrayView text)
{
    const bool word = kind == Token::Kind::Word;
    if (word)
        readWord(text);
    if (m_tokens.isEmpty() && word && isKeywordWord(text, "COPY"))
        m_copying = true;
    if (m_copying) {
        if (m_afterFrom && word && isKeywordWord(text, "STDIN"))
            m_fromStdin = true;
        m_afterFrom = word && isKeywordWord(text, "FROM");
    }
    // Only words, names and the ":" of a variable are read back.
    if (m_tokens.size() < statementTokens)
        m_tokens.append(Token{kind, kind == Token::Kind::Other && text != ":" ? QByteArray() : text.toByteArray()});
}

// psql's own reading of a routine's body: once the statement begins with CREATE [OR REPLACE]
// FUNCTION or PROCEDURE, BEGIN opens a block outside parentheses, CASE within one opens one
// more, and END closes one; a ";" within a block does not end the statement.
void PsqlScriptReader::readWord(QByteArrayView word)
{
    const auto is = [&](QByteArrayView keyword) { return isKeywordWord(word, keyword); };
    if (m_words < qsizetype(m_leadingWords.size()))
        m_leadingWords[m_words] = is("CREATE") || is("OR") || is("REPLACE") || is("FUNCTION") || is("PROCEDURE")
                                      ? char(QChar::toLower(uint(uchar(word[0]))))
                                      : 0;
    ++m_words;
    const std::array<char, 4> &w = m_leadingWords;
    const bool routine = w[0] == 'c'
                         && (w[1] == 'f' || w[1] == 'p' || (w[1] == 'o' && w[2] == 'r' && (w[3] == 'f' || w[3] == 'p')));
    if (!routine || m_parentheses != 0)
        return;
    if (is("BEGIN") || (is("CASE") && m_beginDepth >= 1))
        ++m_beginDepth;
    else if (is("END") && m_beginDepth > 0)
        --m_beginDepth;
}

void PsqlScriptReader::clearStatement()
{
    m_tokens.clear();
    m_copying = m_afterFrom = m_fromStdin = false;
    m_parentheses = 0;
    m_leadingWords = {};
    m_words = 0;
    m_beginDepth = 0;
}

void PsqlScriptReader::endStatement()
{
    const auto keyword = [&](qsizetype i, QByteArrayView word) {
        return i < m_tokens.size() && m_tokens[i].kind == Token::Kind::Word && isKeywordWord(m_tokens[i].text, word);
    };
    // The name as the server reads it: a quoted one as it stands, another in lower case, a
    // U&"…" one with its escapes; a variable as written.
    const auto name = [&](qsizetype i) -> std::optional<QString> {
        if (i >= m_tokens.size())
            return std::nullopt;
        const Token &token = m_tokens[i];
        switch (token.kind) {
        case Token::Kind::Word:
            return text(token.text.toLower());
        case Token::Kind::Identifier:
            return text(token.text);
        case Token::Kind::UnicodeIdentifier:
            if (!keyword(i + 1, "UESCAPE")) {
                if (std::optional<QString> decoded = unicodeName(token.text))
                    return decoded;
            }
            return QStringLiteral("U&\"") + text(token.text).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                   + QLatin1Char('"');
        case Token::Kind::Other:
            if (token.text != ":" || i + 1 >= m_tokens.size())
                return std::nullopt;
            if (m_tokens[i + 1].kind == Token::Kind::Word)
                return QLatin1Char(':') + text(m_tokens[i + 1].text);
            if (m_tokens[i + 1].kind == Token::Kind::Identifier)
                return QStringLiteral(":\"") + text(m_tokens[i + 1].text) + QLatin1Char('"');
            return std::nullopt;
        }
        return std::nullopt;
    };
    if (keyword(0, "DROP") && keyword(1, "DATABASE")) {
        const qsizetype at = keyword(2, "IF") && keyword(3, "EXISTS") ? 4 : 2;
        if (const std::optional<QString> database = name(at); database && *database != m_current)
            use(ScriptDatabaseUse::Action::Drops, *database);
    } else if (keyword(0, "CREATE") && keyword(1, "DATABASE")) {
        const bool startDropped = m_uses.contains(ScriptDatabaseUse{ScriptDatabaseUse::Action::Drops, m_startDatabase});
        if (const std::optional<QString> database = name(2); database && (*database != m_startDatabase || startDropped))
            use(ScriptDatabaseUse::Action::Creates, *database);
    }
    if (m_current == m_startDatabase) {
        if (keyword(0, "DROP") && !keyword(1, "DATABASE"))
            m_dropsObjects = true;
        // ROLLBACK [WORK | TRANSACTION] TO a savepoint ends no transaction; COMMIT PREPARED and
        // ROLLBACK PREPARED end another one, prepared before.
        const bool prepared = keyword(1, "PREPARED");
        const bool toSavepoint = keyword(1, "TO") || keyword(2, "TO");
        if (keyword(0, "BEGIN") || (keyword(0, "START") && keyword(1, "TRANSACTION"))
            || (keyword(0, "COMMIT") && !prepared) || keyword(0, "END")
            || (keyword(0, "ROLLBACK") && !prepared && !toSavepoint) || keyword(0, "ABORT")
            || (keyword(0, "PREPARE") && keyword(1, "TRANSACTION")))
            m_controlsTransactions = true;
    }
    if (m_fromStdin)
        m_copyFollows = true;
    clearStatement();
}

void PsqlScriptReader::startMetaCommand()
{
    m_metaName = std::exchange(m_text, {});
    m_arguments.clear();
    m_argument = {};
    m_argumentStarted = false;
    m_argumentQuote = 0;
    m_quoteClosing = false;
    m_afterColon = false;
    // \g and its kin send the statement, \r drops it.
    if (m_metaName.startsWith('g') || m_metaName == "watch" || m_metaName == "crosstabview") {
        endStatement();
    } else if (m_metaName == "r" || m_metaName == "reset") {
        clearStatement();
    }
    m_mode = m_metaName == "copy" ? Mode::MetaLine : Mode::MetaArguments;
}

void PsqlScriptReader::endArgument()
{
    if (m_argumentStarted && m_arguments.size() < argumentCount)
        m_arguments.append(m_argument);
    m_argument = {};
    m_argumentStarted = false;
    m_afterColon = false;
}

void PsqlScriptReader::endMetaCommand()
{
    if (m_metaName == "c" || m_metaName == "connect")
        connect(m_arguments);
    // \set and \unset of ON_ERROR_STOP, or of a variable whose name is filled in; a file included,
    // which is not read: it may set it, and begin or end transactions.
    if ((m_metaName == "set" || m_metaName == "unset") && !m_arguments.isEmpty()
        && (m_arguments[0].filledIn || m_arguments[0].value == "ON_ERROR_STOP"))
        m_mayChangeErrorStop = true;
    if (m_metaName == "i" || m_metaName == "include" || m_metaName == "ir" || m_metaName == "include_relative") {
        m_mayChangeErrorStop = true;
        m_controlsTransactions = true;
    }
    m_metaName.clear();
    m_arguments.clear();
}

void PsqlScriptReader::connect(const QList<Argument> &arguments)
{
    qsizetype at = 0;
    std::optional<bool> reusePrevious;
    static constexpr QByteArrayView reuseOption("-reuse-previous=");
    if (at < arguments.size() && arguments[at].value.startsWith(reuseOption) && !arguments[at].filledIn)
        reusePrevious = psqlBoolean(QByteArrayView(arguments[at++].value).sliced(reuseOption.size()));
    // No database, or "-": the same one, in a new session.
    QString database = m_current;
    if (at < arguments.size()) {
        const Argument &first = arguments[at];
        if (first.filledIn) {
            database = text(first.raw);
        } else if (isConnectionString(first.value)) {
            // Without a dbname, the previous connection's (reused) or libpq's default: the
            // user's name, which is not known here when the string names none (a service's, or
            // the session's), so the string stands for it.
            const ConnectionNames names = connectionNames(first.value);
            if (names.database && !names.database->isEmpty())
                database = text(*names.database);
            else if (!reusePrevious.value_or(false))
                database = text(names.user ? *names.user : first.value);
        } else if (first.value != "-" && !first.value.isEmpty()) {
            database = text(first.value);
        }
    }
    if (database.isEmpty())
        return;
    if (database == m_startDatabase)
        m_reconnects = true;
    if (database == m_current)
        return;
    m_current = database;
    if (database != m_startDatabase)
        use(ScriptDatabaseUse::Action::ConnectsTo, database);
}

void PsqlScriptReader::use(ScriptDatabaseUse::Action action, const QString &database)
{
    const ScriptDatabaseUse used{action, database};
    if (m_uses.contains(used))
        return;
    if (isNamed(database) || namedDatabases() < namedDatabaseLimit)
        m_uses.append(used);
    else
        countMore(database);
}

bool PsqlScriptReader::isNamed(const QString &database) const
{
    return std::any_of(m_uses.cbegin(), m_uses.cend(),
                       [&](const ScriptDatabaseUse &used) { return used.database == database; });
}

qsizetype PsqlScriptReader::namedDatabases() const
{
    QStringList named;
    for (const ScriptDatabaseUse &used : m_uses) {
        if (!named.contains(used.database))
            named.append(used.database);
    }
    return named.size();
}

void PsqlScriptReader::countMore(const QString &database)
{
    if (m_moreDatabases.size() < countedDatabaseLimit)
        m_moreDatabases.insert(database);
}

std::optional<QString> PsqlScriptReader::unicodeName(const QByteArray &body) const
{
    // \XXXX and \+XXXXXX, hexadecimal code points; \\ a backslash. Else the server refuses it.
    QByteArray utf8;
    for (qsizetype at = 0; at < body.size(); ++at) {
        if (body[at] != '\\') {
            utf8.append(body[at]);
            continue;
        }
        if (at + 1 < body.size() && body[at + 1] == '\\') {
            utf8.append('\\');
            ++at;
            continue;
        }
        const bool wide = at + 1 < body.size() && body[at + 1] == '+';
        const qsizetype digits = wide ? 6 : 4;
        const qsizetype from = at + (wide ? 2 : 1);
        if (from + digits > body.size())
            return std::nullopt;
        bool ok = false;
        const uint codePoint = body.mid(from, digits).toUInt(&ok, 16);
        if (!ok || codePoint == 0 || codePoint > 0x10ffff || QChar::isSurrogate(codePoint))
            return std::nullopt;
        const char32_t character = codePoint;
        utf8.append(QString::fromUcs4(&character, 1).toUtf8());
        at = from + digits - 1;
    }
    return text(utf8);
}

QString PsqlScriptReader::text(const QByteArray &bytes) const
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8(bytes);
    if (!utf8.hasError())
        return decoded;
    if (const ClientEncoding *encoding = ClientEncoding::named(m_declaredEncoding)) {
        if (std::optional<QString> declared = encoding->decode(bytes))
            return *declared;
    }
    return QString::fromLatin1(bytes);
}

} // namespace pelidor
