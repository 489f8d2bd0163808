/*
 * Supplies the text a dialect inherits where it overrides nothing, with names passed through the
 * dialect's own quoteIdentifier.
 */
#include "core/driver/SQLDialect.h"

namespace pelidor {

QString SQLDialect::qualifiedName(const TableIdentifier &table) const
{
    return quoteIdentifier(table.schema) + QLatin1Char('.') + quoteIdentifier(table.name);
}

QStringList SQLDialect::commonColumnTypes() const
{
    return {};
}

QString SQLDialect::defaultNewColumnType() const
{
    return QStringLiteral("text");
}

QString SQLDialect::castExpression(const QString &placeholder, const QString &columnType) const
{
    Q_UNUSED(columnType);
    return placeholder;
}

// The USING expression is dropped here, so a dialect whose server accepts one has to override
// this. Only the column is quoted: quoting the table again would break the name the caller has
// already qualified.
QString SQLDialect::alterColumnTypeStatement(const QString &table, const QString &column, const QString &typeName,
                                             const std::optional<QString> &usingExpression) const
{
    Q_UNUSED(usingExpression);
    return QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ALTER COLUMN ") + quoteIdentifier(column)
           + QStringLiteral(" TYPE ") + typeName;
}

QString SQLDialect::dropIndexStatement(const TableIdentifier &index, const TableIdentifier &onTable) const
{
    Q_UNUSED(onTable);
    return QStringLiteral("DROP INDEX ") + qualifiedName(index);
}

} // namespace pelidor
