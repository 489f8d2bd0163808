/*
 * Assembles one statement per call around a name qualified by the dialect, without adding a
 * closing semicolon, and hands the text back without running it.
 */
#include "core/ddl/ObjectDDL.h"

namespace pelidor::ObjectDDL {

QString dropStatement(const DatabaseObject &object, const SQLDialect &dialect)
{
    const QString name = dialect.qualifiedName({object.schema, object.name});
    switch (object.kind) {
    case DatabaseObjectKind::Table:
        return QStringLiteral("DROP TABLE ") + name;
    case DatabaseObjectKind::View:
        return QStringLiteral("DROP VIEW ") + name;
    case DatabaseObjectKind::MaterializedView:
        return QStringLiteral("DROP MATERIALIZED VIEW ") + name;
    case DatabaseObjectKind::Sequence:
        return QStringLiteral("DROP SEQUENCE ") + name;
    // A function leaves the switch for the return below because it alone needs an argument list
    // after its name.
    case DatabaseObjectKind::Function:
        break;
    }
    // Absent arguments are written as empty parentheses, as in `f()`, which names the overload
    // that takes none.
    return QStringLiteral("DROP FUNCTION ") + name + QLatin1Char('(') + object.identityArguments.value_or(QString())
           + QLatin1Char(')');
}

QString truncateStatement(const TableIdentifier &table, const SQLDialect &dialect)
{
    return QStringLiteral("TRUNCATE TABLE ") + dialect.qualifiedName(table);
}

QString createOrReplaceView(const TableIdentifier &view, const QString &body, const SQLDialect &dialect)
{
    return QStringLiteral("CREATE OR REPLACE VIEW ") + dialect.qualifiedName(view) + QStringLiteral(" AS\n") + body;
}

} // namespace pelidor::ObjectDDL
