#include "core/sql/SQLStatementClassifier.h"

#include "core/driver/SQLDialect.h"
#include "core/sql/SQLStatementSplitter.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <span>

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

// What a string, quoted identifier or dollar-quoted token holds; none for any other token.
std::optional<QString> literalContent(const Token &token)
{
    const QStringView text = token.text;
    switch (token.kind) {
    case TokenKind::QuotedIdentifier:
        return between(text, 1, u"\"").toString().replace(QStringLiteral("\"\""), QStringLiteral("\""));
    case TokenKind::DollarQuoted: {
        const QStringView tag = text.first(text.indexOf(u'$', 1) + 1);
        return between(text, tag.size(), tag).toString();
    }
    case TokenKind::String:
        if (text.front() == u'\'')
            return between(text, 1, u"'").toString().replace(QStringLiteral("''"), QStringLiteral("'"));
        break;
    case TokenKind::Word:
    case TokenKind::Other:
        return std::nullopt;
    }
    // An escape string: a backslash takes the unit after it.
    const QStringView body = between(text, 2, u"'");
    QString content;
    for (qsizetype i = 0; i < body.size(); ++i) {
        char16_t unit = body[i].unicode();
        if (unit == u'\\' && i + 1 < body.size()) {
            unit = body[++i].unicode();
            switch (unit) {
            case u'n':
                unit = u'\n';
                break;
            case u't':
                unit = u'\t';
                break;
            case u'r':
                unit = u'\r';
                break;
            case u'b':
                unit = u'\b';
                break;
            case u'f':
                unit = u'\f';
                break;
            default:
                break;
            }
        } else if (unit == u'\'' && i + 1 < body.size() && body[i + 1] == u'\'') {
            ++i;
        }
        content.append(QChar(unit));
    }
    return content;
}

// One item of a SET value: a literal's content, or a word or number as written (a word in lower
// case, as the server folds it); none for anything else.
std::optional<QString> valueItem(std::span<const Token> item)
{
    if (item.size() == 1 && item.front().kind != TokenKind::Word && item.front().kind != TokenKind::Other)
        return literalContent(item.front());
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
        if (token.kind == TokenKind::Word)
            name += token.text;
        else if (token.kind == TokenKind::QuotedIdentifier)
            name += *literalContent(token);
        else
            return std::nullopt;
        ++at;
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
    if (argument.empty())
        return std::nullopt;
    const bool castOnly = argument.size() == 1
                          || (argument.size() >= 4 && isUnit(argument[1], u':') && isUnit(argument[2], u':')
                              && std::all_of(argument.begin() + 3, argument.end(), [](const Token &token) {
                                     return token.kind == TokenKind::Word || isUnit(token, u'.');
                                 }));
    if (!castOnly || (argument.front().kind != TokenKind::String && argument.front().kind != TokenKind::DollarQuoted))
        return std::nullopt;
    return literalContent(argument.front());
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
                stage = isWord(token, u"set_config") ? Stage::AfterName : Stage::Looking;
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
