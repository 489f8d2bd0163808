#include "core/sql/SQLStatementClassifier.h"

#include "core/driver/SQLDialect.h"
#include "core/sql/SQLStatementSplitter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>
#include <utility>

namespace pelidor::SQLStatementClassifier {

namespace {

using WordSet = QSet<QString>;

WordSet wordSet(std::initializer_list<const char16_t *> words)
{
    WordSet set;
    for (const char16_t *word : words)
        set.insert(QString::fromUtf16(word));
    return set;
}

// Each set is built on first use (thread-safe) and only read afterwards.
const WordSet &rowReturning()
{
    static const WordSet words = wordSet({u"SELECT", u"VALUES", u"TABLE", u"WITH", u"SHOW", u"EXPLAIN", u"FETCH"});
    return words;
}

const WordSet &asWord()
{
    static const WordSet words = wordSet({u"AS"});
    return words;
}

const WordSet &wrappable()
{
    static const WordSet words = wordSet({u"SELECT", u"VALUES", u"TABLE"});
    return words;
}

const WordSet &dataChanging()
{
    static const WordSet words = wordSet({u"INSERT", u"UPDATE", u"DELETE", u"MERGE"});
    return words;
}

// A WITH statement also creates a table when its final SELECT has INTO.
const WordSet &dataChangingOrInto()
{
    static const WordSet words = dataChanging() + wordSet({u"INTO"});
    return words;
}

const WordSet &readOnlyLeading()
{
    static const WordSet words = wordSet({u"SELECT", u"VALUES", u"TABLE", u"SHOW", u"FETCH", u"SET", u"RESET", u"BEGIN",
                                          u"START", u"COMMIT", u"END", u"ROLLBACK", u"ABORT", u"SAVEPOINT", u"RELEASE"});
    return words;
}

// Queries that INTO turns into a CREATE TABLE (SELECT … INTO t2 FROM t).
const WordSet &queryLeading()
{
    static const WordSet words = wordSet({u"SELECT", u"VALUES", u"TABLE"});
    return words;
}

// What EXPLAIN takes, as far as it can return rows: queries, data changes and EXECUTE.
const WordSet &explainable()
{
    static const WordSet words = wordSet(
        {u"SELECT", u"VALUES", u"TABLE", u"WITH", u"INSERT", u"UPDATE", u"DELETE", u"MERGE", u"EXECUTE"});
    return words;
}

const WordSet &analyze()
{
    static const WordSet words = wordSet({u"ANALYZE", u"ANALYSE"});
    return words;
}

const WordSet &into()
{
    static const WordSet words = wordSet({u"INTO"});
    return words;
}

// The first `max` words at most; the scan stops as soon as it holds them.
QStringList leadingWords(const QString &statement, qsizetype max)
{
    QStringList words;
    if (max <= 0)
        return words;
    SQLStatementSplitter::scanWords(statement, [&](const QString &word) {
        words.append(word);
        return words.size() < max;
    });
    return words;
}

// Stops at the first hit.
bool containsAnyWord(const QString &statement, const WordSet &set)
{
    bool found = false;
    SQLStatementSplitter::scanWords(statement, [&](const QString &word) {
        found = set.contains(word);
        return !found;
    });
    return found;
}

using Token = SQLStatementSplitter::SQLToken;
using TokenKind = SQLStatementSplitter::SQLToken::Kind;

bool isWord(const Token &token, QStringView word)
{
    return token.kind == TokenKind::Word && token.text.compare(word, Qt::CaseInsensitive) == 0;
}

bool isUnit(const Token &token, char16_t unit)
{
    return token.kind == TokenKind::Other && token.text.size() == 1 && token.text.front() == unit;
}

// The text between a token's opening and closing delimiters, each `open` units long; a token left
// open at the end of the text has no closing one.
QStringView between(QStringView text, qsizetype open, QStringView closing)
{
    const QStringView body = text.sliced(open);
    return body.size() >= closing.size() && body.endsWith(closing) ? body.chopped(closing.size()) : body;
}

// The value of `count` digits of `base` at `at` (as many as there are, up to `count`, when not
// `exactly`), moving `at` past them; none when there are too few.
std::optional<uint> digitsAt(QByteArrayView bytes, qsizetype &at, int base, qsizetype count, bool exactly)
{
    uint value = 0;
    qsizetype read = 0;
    for (; read < count && at + read < bytes.size(); ++read) {
        const char unit = bytes[at + read];
        const char lower = char(unit | 0x20);
        const int digit = unit >= '0' && unit <= '9' ? unit - '0'
                                                     : (lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : base);
        if (digit >= base)
            break;
        value = value * uint(base) + uint(digit);
    }
    if (read == 0 || (exactly && read < count))
        return std::nullopt;
    at += read;
    return value;
}

// Appends a code point read by digitsAt as UTF-8; false when there is none, or it is a surrogate
// or beyond Unicode (the server refuses those).
bool appendCodePoint(QByteArray &content, std::optional<uint> codePoint)
{
    if (!codePoint || (*codePoint >= 0xD800 && *codePoint <= 0xDFFF) || *codePoint > 0x10FFFF)
        return false;
    const char32_t units[] = {char32_t(*codePoint)};
    content.append(QString::fromUcs4(units, 1).toUtf8());
    return true;
}

// An escape string's body (E'…') as the server reads it: a doubled quote is one; a backslash
// starts \b, \f, \n, \r, \t, an octal (\1 to \377) or hexadecimal (\x1 to \xFF) byte, or \uXXXX
// or \UXXXXXXXX, and takes any other unit after it as it stands. None when the server would
// refuse it.
std::optional<QString> escapeStringContent(QStringView body)
{
    static constexpr std::pair<char, char> named[] = {{'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
    const QByteArray bytes = body.toUtf8();
    QByteArray content;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char byte = bytes[i];
        if (byte == '\'' && i + 1 < bytes.size() && bytes[i + 1] == '\'')
            ++i;
        if (byte != '\\' || i + 1 == bytes.size()) {
            content.append(byte);
            continue;
        }
        const char escaped = bytes[++i];
        qsizetype next = i + 1;
        if (escaped >= '0' && escaped <= '7') {
            next = i;
            content.append(char(*digitsAt(bytes, next, 8, 3, false) & 0xFF));
        } else if (const std::optional<uint> hex = escaped == 'x' ? digitsAt(bytes, next, 16, 2, false) : std::nullopt) {
            content.append(char(*hex));
        } else if (escaped == 'u' || escaped == 'U') {
            if (!appendCodePoint(content, digitsAt(bytes, next, 16, escaped == 'u' ? 4 : 8, true)))
                return std::nullopt;
        } else {
            const auto found = std::find_if(std::begin(named), std::end(named),
                                            [&](const auto &pair) { return pair.first == escaped; });
            content.append(found == std::end(named) ? escaped : found->second);
        }
        i = next - 1;
    }
    return QString::fromUtf8(content);
}

// A Unicode escape string's or identifier's body (U&'…', U&"…", its doubled quotes made one) as
// the server reads it with the escape character `escape`: twice it is itself; followed by four
// hexadecimal digits, or by "+" and six, it is that code point. None when the server would refuse
// it, or the escape character is not ASCII (not read here).
std::optional<QString> unicodeContent(const QString &body, char16_t escape)
{
    if (escape >= 0x80)
        return std::nullopt;
    const QByteArray bytes = body.toUtf8();
    QByteArray content;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != char(escape)) {
            content.append(bytes[i]);
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == char(escape)) {
            content.append(bytes[++i]);
            continue;
        }
        const bool six = i + 1 < bytes.size() && bytes[i + 1] == '+';
        qsizetype next = i + 1 + (six ? 1 : 0);
        if (!appendCodePoint(content, digitsAt(bytes, next, 16, six ? 6 : 4, true)))
            return std::nullopt;
        i = next - 1;
    }
    return QString::fromUtf8(content);
}

// Whether a string or quoted identifier is a Unicode one (U&'…', U&"…").
bool isUnicodeLiteral(QStringView text)
{
    return text.size() > 2 && (text[0] == u'U' || text[0] == u'u') && text[1] == u'&';
}

// What a string, quoted identifier or dollar-quoted token holds, a Unicode one read with the
// escape character `escape`; none for any other token, or one the server would refuse.
std::optional<QString> literalContent(const Token &token, char16_t escape = u'\\')
{
    QStringView text = token.text;
    const bool unicode = isUnicodeLiteral(text);
    if (unicode)
        text = text.sliced(2);
    const auto quoted = [&](const QString &quote) {
        QString body = between(text, 1, quote).toString().replace(quote + quote, quote);
        return unicode ? unicodeContent(body, escape) : std::optional(body);
    };
    switch (token.kind) {
    case TokenKind::QuotedIdentifier:
        return quoted(QStringLiteral("\""));
    case TokenKind::DollarQuoted: {
        const QStringView tag = text.first(text.indexOf(u'$', 1) + 1);
        return between(text, tag.size(), tag).toString();
    }
    case TokenKind::String:
        return text.front() == u'\'' ? quoted(QStringLiteral("'")) : escapeStringContent(between(text, 2, u"'"));
    case TokenKind::Word:
    case TokenKind::Other:
        break;
    }
    return std::nullopt;
}

// The literal at `at` (a string, quoted identifier or dollar quote, a Unicode one with its
// UESCAPE clause if it has one) as what it holds; `at` moves past it. None when no literal stands
// there, or the server would refuse it.
std::optional<QString> literalAt(std::span<const Token> tokens, qsizetype &at)
{
    const qsizetype size = qsizetype(tokens.size());
    if (at >= size)
        return std::nullopt;
    const Token &token = tokens[at];
    qsizetype next = at + 1;
    char16_t escape = u'\\';
    if (isUnicodeLiteral(token.text) && next + 1 < size && isWord(tokens[next], u"UESCAPE")) {
        const Token &given = tokens[next + 1];
        const std::optional<QString> character = given.kind == TokenKind::String && given.text.front() == u'\''
                                                     ? literalContent(given)
                                                     : std::nullopt;
        if (!character || character->size() != 1)
            return std::nullopt;
        escape = character->front().unicode();
        next += 2;
    }
    std::optional<QString> content = literalContent(token, escape);
    if (content)
        at = next;
    return content;
}

// One item of a SET value: a literal's content, or a word or number as written (a word in lower
// case, as the server folds it); none for anything else.
std::optional<QString> valueItem(std::span<const Token> item)
{
    qsizetype at = 0;
    if (std::optional<QString> literal = literalAt(item, at))
        return at == qsizetype(item.size()) ? literal : std::nullopt;
    if (item.empty())
        return std::nullopt;
    QString text;
    for (const Token &token : item) {
        if (token.kind != TokenKind::Word && token.kind != TokenKind::Other)
            return std::nullopt;
        text += token.text.toString().toLower();
    }
    return text;
}

// A SET value's items, split at its commas; none when an item is no literal, word or number.
std::optional<QStringList> valueItems(std::span<const Token> tokens)
{
    QStringList items;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= qsizetype(tokens.size()); ++i) {
        if (i < qsizetype(tokens.size()) && !isUnit(tokens[i], u','))
            continue;
        const std::optional<QString> item = valueItem(tokens.subspan(start, i - start));
        if (!item)
            return std::nullopt;
        items.append(*item);
        start = i + 1;
    }
    return items;
}

// A setting's name from `at` on (words or quoted identifiers joined by "."), in lower case; `at`
// moves past it. None when no name stands there.
std::optional<QString> settingName(std::span<const Token> tokens, qsizetype &at)
{
    QString name;
    while (at < qsizetype(tokens.size())) {
        const Token &token = tokens[at];
        if (token.kind == TokenKind::Word) {
            name += token.text;
            ++at;
        } else if (const std::optional<QString> quoted = token.kind == TokenKind::QuotedIdentifier
                                                             ? literalAt(tokens, at)
                                                             : std::nullopt) {
            name += *quoted;
        } else {
            return std::nullopt;
        }
        if (at >= qsizetype(tokens.size()) || !isUnit(tokens[at], u'.'))
            return name.toLower();
        name += u'.';
        ++at;
    }
    return std::nullopt;
}

// The change a SET, RESET or DISCARD statement makes, if it changes a setting by its name.
std::optional<SettingChange> settingCommand(std::span<const Token> tokens)
{
    const qsizetype size = qsizetype(tokens.size());
    const Token &command = tokens.front();
    const bool all = size == 2 && isWord(tokens[1], u"ALL");
    if (isWord(command, u"DISCARD"))
        return all ? std::optional(SettingChange{SettingChange::Kind::ResetAll}) : std::nullopt;
    qsizetype at = 1;
    if (isWord(command, u"RESET")) {
        if (all)
            return SettingChange{SettingChange::Kind::ResetAll};
        std::optional<QString> name = settingName(tokens, at);
        if (!name || at != size)
            return std::nullopt; // RESET TIME ZONE, RESET SESSION AUTHORIZATION …
        return SettingChange{SettingChange::Kind::Reset, std::move(*name)};
    }
    const auto isAssignment = [](const Token &token) { return isUnit(token, u'=') || isWord(token, u"TO"); };
    const auto isDefault = [&](qsizetype from) { return from + 1 == size && isWord(tokens[from], u"DEFAULT"); };
    if (at + 1 < size && (isWord(tokens[at], u"SESSION") || isWord(tokens[at], u"LOCAL"))
        && !isAssignment(tokens[at + 1]))
        ++at;
    if (at < size && isWord(tokens[at], u"NAMES")) {
        const QString name = QStringLiteral("client_encoding");
        if (++at == size || isDefault(at))
            return SettingChange{SettingChange::Kind::Reset, name};
        return SettingChange{SettingChange::Kind::Set, name, valueItems(tokens.subspan(at))};
    }
    std::optional<QString> name = settingName(tokens, at);
    // Anything else after the name is another form: SET TIME ZONE, SET ROLE, SET TRANSACTION …
    if (!name || at + 1 >= size || !isAssignment(tokens[at]))
        return std::nullopt;
    ++at;
    if (isDefault(at))
        return SettingChange{SettingChange::Kind::Reset, std::move(*name)};
    return SettingChange{SettingChange::Kind::Set, std::move(*name), valueItems(tokens.subspan(at))};
}

// A set_config argument that is a literal, cast or not ('x'::text); none for any other.
std::optional<QString> literalArgument(std::span<const Token> argument)
{
    if (argument.empty()
        || (argument.front().kind != TokenKind::String && argument.front().kind != TokenKind::DollarQuoted))
        return std::nullopt;
    qsizetype at = 0;
    const std::optional<QString> literal = literalAt(argument, at);
    const std::span<const Token> cast = argument.subspan(at);
    const bool castOnly = cast.empty()
                          || (cast.size() >= 3 && isUnit(cast[0], u':') && isUnit(cast[1], u':')
                              && std::all_of(cast.begin() + 2, cast.end(), [](const Token &token) {
                                     return token.kind == TokenKind::Word || isUnit(token, u'.');
                                 }));
    return castOnly ? literal : std::nullopt;
}

// The name of the function set_config, as a word in any case or quoted as it is spelt.
bool isSetConfig(const Token &token)
{
    return isWord(token, u"set_config")
           || (token.kind == TokenKind::QuotedIdentifier && literalContent(token) == u"set_config");
}

// Statements that store the expressions they hold, to run later: views, functions and
// procedures (a body in SQL), rules, triggers and policies.
const WordSet &storingExpressions()
{
    static const WordSet words = wordSet({u"VIEW", u"FUNCTION", u"PROCEDURE", u"RULE", u"TRIGGER", u"POLICY"});
    return words;
}

// Whether the statement only stores or plans the expressions it holds, without running them:
// CREATE [OR REPLACE] [TEMP | TEMPORARY] [RECURSIVE | CONSTRAINT] {VIEW | FUNCTION | …}, PREPARE,
// and EXPLAIN without ANALYZE.
bool onlyDefines(const QString &statement)
{
    const QStringList words = leadingWords(statement, 6);
    qsizetype at = 1;
    const auto take = [&](std::initializer_list<QStringView> any) {
        const bool found = std::find(any.begin(), any.end(), QStringView(words.value(at))) != any.end();
        at += found;
        return found;
    };
    const QString first = words.value(0);
    if (first == u"PREPARE")
        return true;
    if (first == u"EXPLAIN")
        return !containsAnyWord(statement, analyze());
    if (first != u"CREATE")
        return false;
    if (take({u"OR"}))
        take({u"REPLACE"});
    take({u"TEMP", u"TEMPORARY"});
    take({u"RECURSIVE", u"CONSTRAINT"});
    return storingExpressions().contains(words.value(at));
}

// The change a set_config call with these arguments makes, if its name is a literal.
std::optional<SettingChange> setConfigCall(const QList<QList<Token>> &arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const std::optional<QString> name = literalArgument(arguments[0]);
    if (!name)
        return std::nullopt;
    const QList<Token> &value = arguments[1];
    if (value.size() == 1 && isWord(value.front(), u"NULL"))
        return SettingChange{SettingChange::Kind::Reset, name->toLower()};
    const std::optional<QString> literal = literalArgument(value);
    return SettingChange{SettingChange::Kind::Set, name->toLower(),
                         literal ? std::optional(QStringList{*literal}) : std::nullopt};
}

QString wrapped(const QString &statement, const QString &alias, qint64 limit, qint64 offset, const SQLDialect &dialect)
{
    // The closing parenthesis stands on a line of its own, so a statement ending in a line
    // comment still wraps.
    return QStringLiteral("SELECT * FROM (\n") + statement + QStringLiteral("\n) AS ") + dialect.quoteIdentifier(alias)
           + u' ' + dialect.limitClause(limit, offset);
}

} // namespace

std::optional<QString> leadingKeyword(const QString &statement)
{
    const QStringList words = leadingWords(statement, 1);
    if (words.isEmpty())
        return std::nullopt;
    return words.front();
}

bool normallyReturnsRows(const QString &statement)
{
    const std::optional<QString> leading = leadingKeyword(statement);
    return leading && rowReturning().contains(*leading);
}

bool isExplainable(const QString &statement)
{
    const std::optional<QString> leading = leadingKeyword(statement);
    return leading && explainable().contains(*leading);
}

bool isWrappable(const QString &statement)
{
    const std::optional<QString> leading = leadingKeyword(statement);
    if (!leading)
        return false;
    if (wrappable().contains(*leading))
        return true;
    if (*leading == u"WITH")
        return !containsAnyWord(statement, dataChanging());
    return false;
}

bool isReadOnly(const QString &statement)
{
    const std::optional<QString> leading = leadingKeyword(statement);
    if (!leading)
        return true;
    if (*leading == u"EXPLAIN")
        return !containsAnyWord(statement, analyze());
    if (*leading == u"WITH")
        return !containsAnyWord(statement, dataChangingOrInto());
    if (queryLeading().contains(*leading))
        return !containsAnyWord(statement, into());
    return readOnlyLeading().contains(*leading);
}

TransactionControl transactionControl(const QString &statement)
{
    // The longest forms: ROLLBACK WORK TO SAVEPOINT name, COMMIT WORK AND NO CHAIN.
    const QStringList words = leadingWords(statement, 5);
    qsizetype at = 1;
    const auto take = [&](QStringView word) {
        if (at >= words.size() || words[at] != word)
            return false;
        ++at;
        return true;
    };
    const auto takeWorkOrTransaction = [&] { return take(u"WORK") || take(u"TRANSACTION"); };
    const auto ending = [&](TransactionEffect effect) {
        takeWorkOrTransaction();
        return TransactionControl{effect, take(u"AND") && !take(u"NO") && take(u"CHAIN")};
    };
    if (words.isEmpty())
        return {};
    const QString &first = words.front();
    if (first == u"BEGIN" || (first == u"START" && take(u"TRANSACTION")))
        return {TransactionEffect::Begin};
    if (first == u"COMMIT" || first == u"END")
        return first == u"COMMIT" && take(u"PREPARED") ? TransactionControl{} : ending(TransactionEffect::Commit);
    if (first == u"ABORT")
        return ending(TransactionEffect::Rollback);
    if (first == u"ROLLBACK") {
        if (take(u"PREPARED"))
            return {};
        takeWorkOrTransaction();
        if (take(u"TO"))
            return {};
        return ending(TransactionEffect::Rollback);
    }
    // PREPARE TRANSACTION 'id' hands the transaction on for two-phase commit and ends the block;
    // "PREPARE transaction AS …" prepares a statement of that name.
    if (first == u"PREPARE" && take(u"TRANSACTION") && !containsAnyWord(statement, asWord()))
        return {TransactionEffect::Prepare};
    return {};
}

TransactionEffect transactionEffect(const QString &statement)
{
    return transactionControl(statement).effect;
}

QList<SettingChange> settingChanges(const QString &statement)
{
    QList<SettingChange> changes;
    QList<Token> tokens;
    SQLStatementSplitter::scanTokens(statement, [&](const Token &token) {
        tokens.append(token);
        return false;
    });
    if (tokens.isEmpty())
        return changes;
    if (isWord(tokens.front(), u"SET") || isWord(tokens.front(), u"RESET") || isWord(tokens.front(), u"DISCARD")) {
        tokens.clear();
        SQLStatementSplitter::scanTokens(statement, [&](const Token &token) {
            tokens.append(token);
            return true;
        });
        if (std::optional<SettingChange> change = settingCommand(tokens))
            changes.append(std::move(*change));
        return changes;
    }
    if (onlyDefines(statement))
        return changes;
    // set_config( … ) anywhere: its arguments split at the commas outside parentheses.
    enum class Stage { Looking, AfterName, InCall } stage = Stage::Looking;
    QList<QList<Token>> arguments;
    int depth = 0;
    SQLStatementSplitter::scanTokens(statement, [&](const Token &token) {
        switch (stage) {
        case Stage::Looking:
        case Stage::AfterName:
            if (stage == Stage::AfterName && isUnit(token, u'(')) {
                stage = Stage::InCall;
                depth = 1;
                arguments = {{}};
            } else {
                stage = isSetConfig(token) ? Stage::AfterName : Stage::Looking;
            }
            return true;
        case Stage::InCall:
            break;
        }
        if (isUnit(token, u'('))
            ++depth;
        else if (isUnit(token, u')') && --depth == 0) {
            if (std::optional<SettingChange> change = setConfigCall(arguments))
                changes.append(std::move(*change));
            stage = Stage::Looking;
            return true;
        }
        if (depth == 1 && isUnit(token, u','))
            arguments.append(QList<Token>());
        else
            arguments.last().append(token);
        return true;
    });
    return changes;
}

QString moreRowsSQL(const QString &statement, qint64 offset, qint64 limit, const SQLDialect &dialect)
{
    return wrapped(statement, QStringLiteral("_pelidor_more"), limit, offset, dialect);
}

QString rowSQL(const QString &statement, qint64 absoluteRow, const SQLDialect &dialect)
{
    return wrapped(statement, QStringLiteral("_pelidor_row"), 1, absoluteRow, dialect);
}

} // namespace pelidor::SQLStatementClassifier
