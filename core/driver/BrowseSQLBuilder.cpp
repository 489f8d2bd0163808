/*
 * Builds the SELECT statements for browsing a table, as text only. Queries that find rows by
 * position share whereSuffix() and orderBySuffix(), so a row offset is counted under the same
 * filter and sort as the page; the count uses the filter alone. The two by-key queries take no
 * browse request and name their rows through placeholders numbered from 1, to which the caller
 * must bind the key values in that order.
 */
#include "core/driver/BrowseSQLBuilder.h"

#include <QStringList>

namespace pelidor::BrowseSQLBuilder {

namespace {

// The suffix brings its own leading space and is empty when nothing filters, so callers can append
// it unconditionally. orderBySuffix() works the same way.
QString whereSuffix(const TableBrowseRequest &request, const SQLDialect &dialect)
{
    const auto condition = whereClause(request.predicates, request.rawWhere, dialect);
    return condition ? QStringLiteral(" WHERE ") + *condition : QString();
}

QString orderBySuffix(const TableBrowseRequest &request, const SQLDialect &dialect)
{
    // Without a sort no ORDER BY is written, and the order of the rows is left to the server.
    if (!request.sort)
        return {};
    return QStringLiteral(" ORDER BY ") + dialect.quoteIdentifier(request.sort->column)
           + (request.sort->ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
}

} // namespace

std::optional<QString> predicateSQL(const FilterPredicate &predicate, const SQLDialect &dialect)
{
    if (!predicate.isEnabled)
        return std::nullopt;
    QString sql = QLatin1Char('(') + dialect.quoteIdentifier(predicate.column) + QLatin1Char(' ')
                  + rawValue(predicate.op);
    // For an operator that takes no value, whatever the predicate holds as its value is ignored.
    if (needsValue(predicate.op))
        sql += QLatin1Char(' ') + dialect.quoteLiteral(predicate.value);
    return sql + QLatin1Char(')');
}

std::optional<QString> whereClause(const QList<FilterPredicate> &predicates, const std::optional<QString> &rawWhere,
                                   const SQLDialect &dialect)
{
    QStringList parts;
    for (const FilterPredicate &predicate : predicates) {
        // A disabled predicate yields nothing and adds no part, so no stray AND appears.
        if (auto sql = predicateSQL(predicate, dialect))
            parts.append(*sql);
    }
    if (rawWhere) {
        // QString::trimmed drops Unicode white space and line breaks alike, inner text untouched.
        const QString condition = rawWhere->trimmed();
        // A condition of white space alone counts as no condition; otherwise it would be written
        // as `()`.
        if (!condition.isEmpty()) {
            // A line comment at its end would take the closing parenthesis and the rest of the
            // statement with it; a line break ends the comment first.
            const bool mayEndInComment = condition.contains(QStringLiteral("--"));
            // The parentheses keep an OR inside the condition from reaching past it: `a = 1 OR b =
            // 2` after a predicate p becomes `p AND (a = 1 OR b = 2)`. The test for `--` also
            // matches one inside a string literal, where the added line break is mere white space
            // after the condition.
            parts.append(QLatin1Char('(') + condition + (mayEndInComment ? QStringLiteral("\n)") : QStringLiteral(")")));
        }
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" AND "));
}

QString selectSQL(const TableBrowseRequest &request, const SQLDialect &dialect)
{
    QString list;
    // An absent list means all columns; a present one sets both the choice and the order of the
    // columns.
    if (!request.visibleColumns) {
        list = QStringLiteral("*");
    } else {
        QStringList quoted;
        for (const QString &column : *request.visibleColumns)
            quoted.append(dialect.quoteIdentifier(column));
        list = quoted.join(QStringLiteral(", "));
    }
    // Pages count from 0, so a page size of 100 and page index 2 ask for 100 rows after skipping
    // 200.
    return QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + dialect.qualifiedName(request.table)
           + whereSuffix(request, dialect) + orderBySuffix(request, dialect) + QLatin1Char(' ')
           + dialect.limitClause(request.pageSize, request.pageSize * request.pageIndex);
}

QString exactCountSQL(const TableBrowseRequest &request, const SQLDialect &dialect)
{
    return QStringLiteral("SELECT COUNT(*) FROM ") + dialect.qualifiedName(request.table)
           + whereSuffix(request, dialect);
}

QString cellValueSQL(const TableBrowseRequest &request, const QString &column, qint64 absoluteRow,
                     const SQLDialect &dialect)
{
    // `absoluteRow` is itself the number of rows to skip: row 250 skips 250 rows and reads the
    // next one.
    return QStringLiteral("SELECT ") + dialect.quoteIdentifier(column) + QStringLiteral(" FROM ")
           + dialect.qualifiedName(request.table) + whereSuffix(request, dialect) + orderBySuffix(request, dialect)
           + QLatin1Char(' ') + dialect.limitClause(1, absoluteRow);
}

// The key needs at least one column, because WHERE is written in any case.
QString cellValueByKeySQL(const TableIdentifier &table, const QString &column, const QStringList &pkColumns,
                          const QHash<QString, QString> &columnTypes, const SQLDialect &dialect)
{
    QStringList conditions;
    for (qsizetype i = 0; i < pkColumns.size(); ++i) {
        QString placeholder = dialect.parameterPlaceholder(int(i + 1));
        // A key column whose type is not known keeps its bare placeholder, leaving the type to the
        // server.
        if (const auto type = columnTypes.constFind(pkColumns[i]); type != columnTypes.cend())
            placeholder = dialect.castExpression(placeholder, *type);
        conditions.append(dialect.quoteIdentifier(pkColumns[i]) + QStringLiteral(" = ") + placeholder);
    }
    return QStringLiteral("SELECT ") + dialect.quoteIdentifier(column) + QStringLiteral(" FROM ")
           + dialect.qualifiedName(table) + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// For two rows and the key (a, b) the list holds (0, p1, p2) and (1, p3, p4), where p1 to p4 stand
// for the placeholders; it is named k(n, k1, k2) and joined on t.a = k.k1 AND t.b = k.k2. At least
// one row and one key column are needed to form the list and the join condition.
QString cellValuesByKeysSQL(const TableIdentifier &table, const QStringList &columns, const QStringList &pkColumns,
                            const QHash<QString, QString> &columnTypes, qsizetype rowCount, const SQLDialect &dialect)
{
    // The keys travel as a VALUES list joined to the table: one statement for any number of rows.
    // Its own column names (n, k1, …) cannot meet the table's, which are all qualified.
    QStringList tuples;
    tuples.reserve(rowCount);
    // Runs on across rows and is not reset for each one, so every key value has a placeholder of
    // its own: `rowCount` times the number of key columns in all.
    int placeholder = 0;
    for (qsizetype row = 0; row < rowCount; ++row) {
        // The row number is written into the text, not bound, so it takes up no placeholder. The
        // statement has no ORDER BY, so callers must match answer rows by this number and not by
        // their position.
        QStringList fields{QString::number(row)};
        for (const QString &pk : pkColumns) {
            QString value = dialect.parameterPlaceholder(++placeholder);
            if (const auto type = columnTypes.constFind(pk); type != columnTypes.cend())
                value = dialect.castExpression(value, *type);
            fields.append(value);
        }
        tuples.append(QLatin1Char('(') + fields.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    QStringList keyNames{QStringLiteral("n")};
    QStringList conditions;
    for (qsizetype i = 0; i < pkColumns.size(); ++i) {
        // The names count from 1 in key order, matching the order in which the values were added
        // to each tuple.
        const QString name = QStringLiteral("k") + QString::number(i + 1);
        keyNames.append(name);
        conditions.append(QStringLiteral("t.") + dialect.quoteIdentifier(pkColumns[i]) + QStringLiteral(" = k.") + name);
    }
    QStringList list{QStringLiteral("k.n")};
    for (const QString &column : columns)
        list.append(QStringLiteral("t.") + dialect.quoteIdentifier(column));
    return QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
           + dialect.qualifiedName(table) + QStringLiteral(" AS t JOIN (VALUES ") + tuples.join(QStringLiteral(", "))
           + QStringLiteral(") AS k(") + keyNames.join(QStringLiteral(", ")) + QStringLiteral(") ON ")
           + conditions.join(QStringLiteral(" AND "));
}

QString cellValuesSQL(const TableBrowseRequest &request, const QStringList &columns, qint64 absoluteRow,
                      qint64 rowCount, const SQLDialect &dialect)
{
    QStringList list;
    for (const QString &column : columns)
        list.append(dialect.quoteIdentifier(column));
    // The limit is the row count and the offset the first row: 50 rows from row 200 cover rows 200
    // to 249, or fewer where the result ends sooner.
    return QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
           + dialect.qualifiedName(request.table) + whereSuffix(request, dialect) + orderBySuffix(request, dialect)
           + QLatin1Char(' ') + dialect.limitClause(rowCount, absoluteRow);
}

} // namespace pelidor::BrowseSQLBuilder
