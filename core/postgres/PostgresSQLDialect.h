#pragma once

#include "core/driver/SQLDialect.h"

namespace pelidor {

// PostgreSQL's SQL dialect. Quoted literals read the same under any standard_conforming_strings,
// since what the program writes is also run elsewhere (an export, copied rows, a preview): a text
// without a backslash is a plain literal with its single quotes doubled, one with a backslash an
// escape string, E'…', with its backslashes doubled as well.
class PostgresSQLDialect final : public SQLDialect
{
public:
    PostgresSQLDialect() = default;

    QString quoteIdentifier(const QString &name) const override;
    QString quoteLiteral(const QString &text) const override;
    QString parameterPlaceholder(int index) const override;
    QString limitClause(qint64 limit, qint64 offset) const override;
    QString literal(const DBValue &value) const override;
    QStringList commonColumnTypes() const override;
    QString defaultNewColumnType() const override;
    QString castExpression(const QString &placeholder, const QString &columnType) const override;
    QString alterColumnTypeStatement(const QString &table, const QString &column, const QString &typeName,
                                     const std::optional<QString> &usingExpression) const override;
    QString dropIndexStatement(const TableIdentifier &index, const TableIdentifier &onTable) const override;

    // The type name without its first parenthesised modifier of numbers, commas and blanks:
    // "numeric(10,2)[]" gives "numeric[]", "timestamp(3) with time zone" gives "timestamp with
    // time zone"; anything else ("varchar(n)", "numeric()") comes back unchanged.
    static QString strippedColumnType(const QString &typeName);
};

} // namespace pelidor
