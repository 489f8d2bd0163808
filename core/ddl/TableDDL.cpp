/*
 * Writes a table's description out as a script. Column lines and the primary key are gathered in
 * one list and joined inside CREATE TABLE, with generationClause() supplying the identity or
 * generated part of a column; foreign keys, indexes and triggers then follow as statements of
 * their own. Names pass through the dialect, while types, default expressions and definitions are
 * copied as they stand.
 */
#include "core/ddl/TableDDL.h"

#include <QStringList>

namespace pelidor::TableDDL {

std::optional<QString> generationClause(const ColumnInfo &column)
{
    // Shared by both identity kinds. The parentheses are written only when there are options, so
    // `START WITH 10` gives `GENERATED ALWAYS AS IDENTITY (START WITH 10)` and no options give no
    // `()`.
    const auto identity = [&](const char *kind) {
        QString clause = QStringLiteral("GENERATED %1 AS IDENTITY").arg(QLatin1String(kind));
        if (!column.identityOptions.isEmpty())
            clause += QStringLiteral(" (") + column.identityOptions + QLatin1Char(')');
        return clause;
    };
    // The server's text of the expression stands as it is; the clause adds its own parentheses.
    const QString expression = column.generationExpression.value_or(QString());
    switch (column.generation) {
    case ColumnInfo::Generation::None:
        return std::nullopt;
    case ColumnInfo::Generation::Expression:
        return QStringLiteral("GENERATED ALWAYS AS (") + expression + QStringLiteral(") STORED");
    case ColumnInfo::Generation::VirtualExpression:
        return QStringLiteral("GENERATED ALWAYS AS (") + expression + QStringLiteral(") VIRTUAL");
    case ColumnInfo::Generation::AlwaysIdentity:
        return identity("ALWAYS");
    case ColumnInfo::Generation::ByDefaultIdentity:
        return identity("BY DEFAULT");
    }
    // Every case above returns, so a new generation kind needs its own case: reaching this point
    // is undefined behaviour.
    Q_UNREACHABLE();
}

QString createScript(const TableInfo &info, const SQLDialect &dialect)
{
    const QString table = dialect.qualifiedName(info.table);
    QStringList lines;
    for (const ColumnInfo &column : info.columns) {
        QString line = QStringLiteral("  ") + dialect.quoteIdentifier(column.name) + QLatin1Char(' ') + column.typeName;
        if (!column.isNullable)
            line += QStringLiteral(" NOT NULL");
        if (column.defaultExpression)
            line += QStringLiteral(" DEFAULT ") + *column.defaultExpression;
        if (const auto clause = generationClause(column))
            line += QLatin1Char(' ') + *clause;
        lines.append(line);
    }
    // The key is one more entry in the list, so the join puts a comma between it and the last
    // column and none after it.
    if (!info.primaryKeyColumns.isEmpty()) {
        QString line = QStringLiteral("  ");
        // Without a known name the constraint is written unnamed, which leaves the naming to the
        // server.
        if (info.primaryKeyName)
            line += QStringLiteral("CONSTRAINT ") + dialect.quoteIdentifier(*info.primaryKeyName) + QLatin1Char(' ');
        QStringList key;
        for (const QString &column : info.primaryKeyColumns)
            key.append(dialect.quoteIdentifier(column));
        lines.append(line + QStringLiteral("PRIMARY KEY (") + key.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }

    QString script = QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (\n")
                     + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n);\n");
    // A foreign key's definition begins after the constraint name, so the ALTER TABLE head is
    // added here; index and trigger definitions are used as whole statements.
    for (const ForeignKeyInfo &key : info.foreignKeys)
        script += QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD CONSTRAINT ")
                  + dialect.quoteIdentifier(key.name) + QLatin1Char(' ') + key.definition + QStringLiteral(";\n");
    for (const IndexInfo &index : info.indexes)
        script += index.definition + QStringLiteral(";\n");
    for (const TriggerInfo &trigger : info.triggers)
        script += trigger.definition + QStringLiteral(";\n");
    // Each statement was appended with a line break, CREATE TABLE included, so there is exactly
    // one to take off the end.
    script.chop(1);
    return script;
}

} // namespace pelidor::TableDDL
