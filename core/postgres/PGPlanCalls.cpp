/*
 * Works out which functions and operators a query plan calls, and judges from that whether running
 * the statement could change anything. The parsed EXPLAIN output is walked recursively and its
 * strings are scanned character by character into a Calls, while the statement's own text is read
 * separately through the SQL tokenizer. Names gathered from the text can be looked up before the
 * plan is known; subtracting them from the plan's names leaves what still has to be asked. The
 * verdict comes last, because it compares the collected calls with the catalog's answers. Nothing
 * is shared between calls except constant tables, and the scanners add to the Calls they are given
 * without clearing it.
 */
#include "core/postgres/PGPlanCalls.h"

#include "core/sql/SQLStatementSplitter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelidor::PGPlanCalls {

namespace {

// Keys whose values are names, not expressions: a user's name may hold "(".
const QSet<QString> NameKeys{
    QStringLiteral("Node Type"),       QStringLiteral("Parent Relationship"),
    QStringLiteral("Relation Name"),   QStringLiteral("Schema"),
    QStringLiteral("Alias"),           QStringLiteral("CTE Name"),
    QStringLiteral("Index Name"),      QStringLiteral("Subplan Name"),
    QStringLiteral("Function Name"),   QStringLiteral("Trigger Name"),
    QStringLiteral("Constraint Name"), QStringLiteral("Tuplestore Name"),
};

// Nodes that do something besides reading this server's rows.
const QSet<QString> NodesWithEffects{
    QStringLiteral("LockRows"),
    QStringLiteral("ModifyTable"),
    QStringLiteral("Foreign Scan"),
};

// One of these does not rule a plan out by itself: changesNothing() refuses it only when the
// catalog also reports hiddenByRelations.
const QSet<QString> NodesHidingExpressions{
    QStringLiteral("Limit"),
    QStringLiteral("WindowAgg"),
    QStringLiteral("Values Scan"),
};

// Operators the server compares through where a statement writes none: IN and = ANY, BETWEEN,
// LIKE and ILIKE, SIMILAR TO, IS DISTINCT FROM, NULLIF, a join's or grouping's equality.
const QSet<QString> ImpliedOperators{
    QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("<"),   QStringLiteral(">"),   QStringLiteral("<="),
    QStringLiteral(">="), QStringLiteral("~~"), QStringLiteral("!~~"), QStringLiteral("~~*"), QStringLiteral("!~~*"),
    QStringLiteral("~"),  QStringLiteral("!~"), QStringLiteral("~*"),  QStringLiteral("!~*"), QStringLiteral("||"),
};

// ":" is left out, so the "::" of a cast is not collected as an operator.
bool isOperatorCharacter(QChar c)
{
    return QStringView(u"+-*/<>=~!@#%^&|`?").contains(c);
}

// "." is not part of a word, so a qualified call such as pg_catalog.lower( yields "lower" alone,
// matching the unqualified names Calls holds.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Whether the next character that is not white space is "(".
bool opensParenthesis(const QString &text, qsizetype at)
{
    // `at` may already lie past the end, after an unterminated quote; the bounds checks then give
    // false.
    while (at < text.size() && text[at].isSpace())
        ++at;
    return at < text.size() && text[at] == QLatin1Char('(');
}

// Recurses through the whole JSON tree, so nested plans and lists of expressions are reached
// without knowing their keys. Numbers, booleans and nulls hold no calls and fall through.
void walk(const QJsonValue &value, Calls &calls)
{
    if (value.isString()) {
        scanExpression(value.toString(), calls);
    } else if (value.isArray()) {
        for (const QJsonValue item : value.toArray())
            walk(item, calls);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // An object without this key gives an empty string, which is in neither set, so only real
        // plan nodes set the flags.
        const QString node = object.value(QStringLiteral("Node Type")).toString();
        if (NodesWithEffects.contains(node))
            calls.hasEffectsOfItsOwn = true;
        if (NodesHidingExpressions.contains(node))
            calls.hidesExpressions = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!NameKeys.contains(it.key()))
                walk(it.value(), calls);
        }
    }
}

} // namespace

void scanStatement(const QString &sql, Calls &calls)
{
    using Token = SQLStatementSplitter::SQLToken;
    QString name;
    SQLStatementSplitter::scanTokens(sql, [&](const Token &token) {
        // Tested before `name` is cleared below, so a name counts only when "(" is the very next
        // token reported.
        if (token.kind == Token::Kind::Other && token.text == u"(" && !name.isEmpty())
            calls.functions.insert(name);
        name.clear();
        if (token.kind == Token::Kind::Word)
            name = token.text.toString().toLower();
        else if (token.kind == Token::Kind::QuotedIdentifier && token.text.startsWith(u'"'))
            name = token.text.sliced(1, token.text.size() - 2)
                       .toString()
                       .replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return true;
    });
}

void scanExpression(const QString &text, Calls &calls)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        const QChar c = text[at];
        if (c == QLatin1Char('\'')) {
            // A literal: its quotes are doubled, and so are its backslashes in an E'' one, so
            // '' is the only pair that does not end it.
            ++at;
            // A doubled quote is stepped over as a pair: in 'it''s f(' the scan jumps both middle
            // quotes and ends at the last one, so f is not taken for a call.
            while (at < size && (text[at] != QLatin1Char('\'') || (at + 1 < size && text[at + 1] == QLatin1Char('\''))))
                at += text[at] == QLatin1Char('\'') ? 2 : 1;
            ++at;
            continue;
        }
        if (c == QLatin1Char('"')) {
            QString name;
            ++at;
            while (at < size && (text[at] != QLatin1Char('"') || (at + 1 < size && text[at + 1] == QLatin1Char('"')))) {
                // Adds one character even where two are consumed, which undoes the doubling:
                // "a""b" is collected as a"b.
                name += text[at];
                at += text[at] == QLatin1Char('"') ? 2 : 1;
            }
            ++at;
            if (opensParenthesis(text, at))
                calls.functions.insert(name);
            continue;
        }
        if (isWordCharacter(c)) {
            const qsizetype start = at;
            while (at < size && isWordCharacter(text[at]))
                ++at;
            const QString word = text.sliced(start, at - start);
            if (word == QLatin1String("SubPlan"))
                calls.hidesOperators = true;
            // An unquoted name is lower case; upper case is an SQL keyword (COALESCE(, ROW().
            if (word == word.toLower() && !word.front().isDigit() && opensParenthesis(text, at))
                calls.functions.insert(word);
            continue;
        }
        if (isOperatorCharacter(c)) {
            const qsizetype start = at;
            while (at < size && isOperatorCharacter(text[at]))
                ++at;
            // The whole run is one operator, so "<=" is stored as such and not as "<" and "=".
            calls.operators.insert(text.sliced(start, at - start));
            continue;
        }
        ++at;
    }
}

std::optional<Calls> of(const QByteArray &explainJSON)
{
    // Text that does not parse gives a null document, whose array is empty, so it is refused by
    // the same check as an empty plan list.
    const QJsonDocument document = QJsonDocument::fromJson(explainJSON);
    const QJsonArray statements = document.array();
    if (statements.isEmpty() || !statements.first().toObject().value(QStringLiteral("Plan")).isObject())
        return std::nullopt;
    Calls calls;
    // Walks every entry, not just the first one checked above, so calls in further plans of the
    // same statement count too.
    walk(document.array(), calls);
    return calls;
}

bool needsLookup(const Calls &calls)
{
    // The hidden-operator flag is enough alone: a plan may print only "(SubPlan 1)", leaving both
    // sets empty though an operator still has to be judged.
    return !calls.functions.isEmpty() || !calls.operators.isEmpty() || calls.hidesOperators;
}

Asked namesOfStatement(const QString &sql)
{
    Calls calls;
    scanStatement(sql, calls);
    // Starts from the implied operators, as the text may use them without writing them; those it
    // does write are added below.
    Asked asked{std::move(calls.functions), ImpliedOperators, false, {}};
    // An operator is a run of operator characters with nothing between them.
    QString symbol;
    // Points just past the previous token within `sql`. Comparing it with the next token's start
    // tells adjacent characters from separated ones: "<>" becomes one operator, while "< >"
    // becomes two.
    const QChar *end = nullptr;
    SQLStatementSplitter::scanTokens(sql, [&](const SQLStatementSplitter::SQLToken &token) {
        using Kind = SQLStatementSplitter::SQLToken::Kind;
        if (token.kind == Kind::Word)
            asked.relations.insert(token.text.toString().toLower());
        else if (token.kind == Kind::QuotedIdentifier && token.text.startsWith(u'"'))
            asked.relations.insert(token.text.sliced(1, token.text.size() - 2)
                                       .toString()
                                       .replace(QStringLiteral("\"\""), QStringLiteral("\"")));
        const bool part = token.kind == SQLStatementSplitter::SQLToken::Kind::Other && token.text.size() == 1
                          && isOperatorCharacter(token.text.front());
        if (part && !symbol.isEmpty() && token.text.data() == end) {
            symbol += token.text.front();
        } else {
            // The run has ended, by a gap or by another kind of token, so it is stored before a
            // new one may begin.
            if (!symbol.isEmpty())
                asked.operators.insert(symbol);
            symbol = part ? QString(token.text.front()) : QString();
        }
        end = token.text.data() + token.text.size();
        return true;
    });
    // An operator at the very end of the text has no later token to store it.
    if (!symbol.isEmpty())
        asked.operators.insert(symbol);
    return asked;
}

std::optional<Asked> stillToAsk(const Calls &calls, const Asked &asked)
{
    // With lower and now called and only lower asked, now is left. Relations stay empty, since a
    // plan's Calls carries none.
    Asked left{calls.functions - asked.functions,
               calls.operators - asked.operators,
               calls.hidesOperators && !asked.everyOperator,
               {}};
    if (left.functions.isEmpty() && left.operators.isEmpty() && !left.everyOperator)
        return std::nullopt;
    return left;
}

bool changesNothing(const Calls &calls, const VolatileNames &catalog)
{
    // Every check can only refuse, so their order does not affect the verdict. A cast is refused
    // whatever the plan shows, because Calls does not record casts.
    if (calls.hasEffectsOfItsOwn || catalog.casts)
        return false;
    if (calls.hidesOperators && !catalog.operators.isEmpty())
        return false;
    if (calls.hidesExpressions && catalog.hiddenByRelations)
        return false;
    if (catalog.operators.contains(QStringLiteral("=")) || calls.operators.intersects(catalog.operators))
        return false;
    // A name missing from `catalog` passes as harmless, so the lookup must have covered everything
    // in `calls` before this verdict is relied on.
    return !calls.functions.intersects(catalog.functions);
}

} // namespace pelidor::PGPlanCalls
