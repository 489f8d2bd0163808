#include "core/sql/SQLStatementClassifier.h"

#include "core/driver/SQLDialect.h"
#include "core/sql/SQLStatementSplitter.h"

#include <QSet>
#include <QStringList>

#include <initializer_list>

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

QString moreRowsSQL(const QString &statement, qint64 offset, qint64 limit, const SQLDialect &dialect)
{
    return wrapped(statement, QStringLiteral("_pelidor_more"), limit, offset, dialect);
}

QString rowSQL(const QString &statement, qint64 absoluteRow, const SQLDialect &dialect)
{
    return wrapped(statement, QStringLiteral("_pelidor_row"), 1, absoluteRow, dialect);
}

} // namespace pelidor::SQLStatementClassifier
