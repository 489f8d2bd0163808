#pragma once

#include "core/models/DBValue.h"
#include "core/models/TableIdentifier.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// The one place where generated SQL quotes names, writes values and placeholders, pages, casts
// and changes column types. Builders never quote or write literals themselves. Fixed statements
// that name no user object ("BEGIN", catalog queries) do not pass through here.
//
// Every operation is pure. The virtual ones that are not abstract have a plain, portable
// behaviour that a dialect may replace.
class SQLDialect
{
public:
    virtual ~SQLDialect() = default;

    // A quoted identifier that the server reads back as exactly this name, case included.
    virtual QString quoteIdentifier(const QString &name) const = 0;
    // A string literal that the server reads back as exactly this text, whatever the settings of
    // the session that runs it.
    virtual QString quoteLiteral(const QString &text) const = 0;
    // The placeholder of bound parameter number `index`, counting from 1.
    virtual QString parameterPlaceholder(int index) const = 0;
    // Placed at the end of a query: keep at most `limit` rows after skipping `offset`.
    virtual QString limitClause(qint64 limit, qint64 offset) const = 0;
    // The schema-qualified name with both parts quoted separately.
    virtual QString qualifiedName(const TableIdentifier &table) const;
    // A value written inline, for previews, scripts and copied SQL; read back as the value
    // whatever the settings of the session that runs it.
    virtual QString literal(const DBValue &value) const = 0;
    // The type names offered by column-type pickers, in display order.
    virtual QStringList commonColumnTypes() const;
    // The type proposed for a newly designed column.
    virtual QString defaultNewColumnType() const;
    // An expression converting the placeholder's value to the column's type.
    virtual QString castExpression(const QString &placeholder, const QString &columnType) const;
    // Changes a column's type. `table` is already a qualified, quoted name; `column` is bare;
    // type names are written as given, neither quoted nor checked.
    virtual QString alterColumnTypeStatement(const QString &table, const QString &column, const QString &typeName,
                                             const std::optional<QString> &usingExpression) const;
    // Drops an index named by its schema and name; `onTable` is there for engines that need it.
    virtual QString dropIndexStatement(const TableIdentifier &index, const TableIdentifier &onTable) const;

protected:
    SQLDialect() = default;
    SQLDialect(const SQLDialect &) = default;
    SQLDialect &operator=(const SQLDialect &) = default;
};

} // namespace pelidor
