/*
 * Builds multi-row INSERTs as SQL text plus one flat parameter list. insertStatement takes the
 * text from insertSQL and lines the values up with its placeholders by position alone. Neither
 * checks the parameter budget; a caller keeps to it by sizing its batches with rowsPerBatch.
 */
#include "core/importexport/ImportSQLBuilder.h"

#include <algorithm>
#include <optional>

namespace pelidor::ImportSQLBuilder {

int rowsPerBatch(qsizetype columnCount)
{
    // Holds up to 20000 / 200 = 100 columns, and also keeps a count of 0 from reaching the
    // division below.
    if (columnCount <= maxParametersPerStatement / maxRowsPerBatch)
        return maxRowsPerBatch;
    // 150 columns give 133 rows (19950 parameters); beyond 20000 columns the quotient is 0, hence
    // the minimum of one.
    return int(std::max<qsizetype>(1, maxParametersPerStatement / columnCount));
}

QString insertSQL(const TableIdentifier &table, const QStringList &columns, const QHash<QString, QString> &columnTypes,
                  qsizetype rowCount, const SQLDialect &dialect)
{
    QList<std::optional<QString>> types;
    types.reserve(columns.size());
    for (const QString &column : columns) {
        const auto type = columnTypes.constFind(column);
        types.append(type == columnTypes.cend() ? std::nullopt : std::optional(*type));
    }

    QString sql = QStringLiteral("INSERT INTO ") + dialect.qualifiedName(table) + QStringLiteral(" (");
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (c > 0)
            sql += QStringLiteral(", ");
        sql += dialect.quoteIdentifier(columns[c]);
    }
    sql += QStringLiteral(") VALUES ");
    // Not reset per row: with 3 columns, the second row starts at placeholder 4.
    int index = 0;
    for (qsizetype r = 0; r < rowCount; ++r) {
        sql += r > 0 ? QStringLiteral(", (") : QStringLiteral("(");
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (c > 0)
                sql += QStringLiteral(", ");
            const QString placeholder = dialect.parameterPlaceholder(++index);
            sql += types[c] ? dialect.castExpression(placeholder, *types[c]) : placeholder;
        }
        sql += QLatin1Char(')');
    }
    return sql;
}

InsertStatement insertStatement(const TableIdentifier &table, const QStringList &columns,
                                const QHash<QString, QString> &columnTypes, const QList<QList<DBValue>> &rows,
                                const SQLDialect &dialect)
{
    InsertStatement statement{insertSQL(table, columns, columnTypes, rows.size(), dialect), {}};
    statement.parameters.reserve(rows.size() * columns.size());
    // Appends the row's elements, so a row of another length would shift all later values.
    for (const QList<DBValue> &row : rows)
        statement.parameters.append(row);
    return statement;
}

} // namespace pelidor::ImportSQLBuilder
