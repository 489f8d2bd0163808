/*
 * Builds lists of DDL statements from a table draft by walking its columns, key, indexes and
 * foreign keys. The presence of an original table selects one of two paths, create or alter, and
 * both share the clause builders at the end, so a column, index or foreign key is spelled the same
 * way in each. Nothing is kept between calls: the result depends on the draft and the dialect
 * alone. The position of a statement in the list matters, because later ones rely on names that
 * earlier ones made, changed or freed.
 */
#include "core/ddl/DDLScriptBuilder.h"

#include "core/util/Trim.h"

namespace pelidor::DDLScriptBuilder {

namespace {

// Keeps the order of the names, which is significant for key and index columns. An empty list
// gives an empty string, so a caller that needs at least one column has to check first.
QString quotedList(const QStringList &names, const SQLDialect &dialect)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted.append(dialect.quoteIdentifier(name));
    return quoted.join(QStringLiteral(", "));
}

QStringList createStatements(const TableDraft &draft, const SQLDialect &dialect)
{
    const TableIdentifier table = draft.identifier();
    const QString qualified = dialect.qualifiedName(table);
    // Column lines and the key line share one list, so the join puts commas only between entries
    // and none after the last, with or without a key.
    QStringList lines;
    for (const ColumnDraft &column : draft.columns)
        if (!column.isDropped)
            lines.append(QStringLiteral("  ") + columnClause(column, dialect));
    const QStringList key = draft.primaryKeyColumnNames();
    if (!key.isEmpty())
        lines.append(QStringLiteral("  PRIMARY KEY (") + quotedList(key, dialect) + QLatin1Char(')'));

    QStringList statements{QStringLiteral("CREATE TABLE ") + qualified + QStringLiteral(" (\n")
                           + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)")};
    // Indexes and foreign keys are separate statements that name the table, so they have to follow
    // its CREATE TABLE. Items staged for dropping are left out, as nothing exists yet to drop.
    for (const IndexDraft &index : draft.indexes)
        if (!index.isDropped)
            statements.append(createIndexStatement(index, table, dialect));
    for (const ForeignKeyDraft &key : draft.foreignKeys)
        if (!key.isDropped)
            statements.append(addForeignKeyStatement(key, qualified, dialect));
    return statements;
}

// The order keeps every step valid on the server: constraints and indexes that may depend on
// columns go before those columns are dropped, the old key before columns are dropped or
// renamed, column statements after the renames use the new names, the new key comes after the
// new columns, and the table is renamed last, so everything before names it by its old name.
QStringList alterStatements(const TableDraft &draft, const TableIdentifier &original, const SQLDialect &dialect)
{
    const QString alter = QStringLiteral("ALTER TABLE ") + dialect.qualifiedName(original);
    const auto alterColumn = [&](const QString &column) {
        return alter + QStringLiteral(" ALTER COLUMN ") + dialect.quoteIdentifier(column);
    };
    QStringList statements;

    // Uses the loaded name, the one the server knows. A loaded foreign key that stays gets no
    // statement here or further down: foreign keys are only dropped or added.
    for (const ForeignKeyDraft &key : draft.foreignKeys)
        if (key.original && key.isDropped)
            statements.append(alter + QStringLiteral(" DROP CONSTRAINT ") + dialect.quoteIdentifier(key.original->name));

    // A changed index is dropped here and created again near the end. The old one has to go first,
    // since the new one may carry the same name.
    for (const IndexDraft &index : draft.indexes)
        if (index.original && (index.isDropped || index.isChanged()))
            statements.append(dialect.dropIndexStatement({original.schema, index.original->name}, original));

    const bool keyChanged = draft.primaryKeyChanged();
    // The old key can be dropped only by its constraint name, so this needs both a key that
    // existed and a known name.
    if (keyChanged && !draft.originalPrimaryKeyColumns.isEmpty() && draft.originalPrimaryKeyName)
        statements.append(alter + QStringLiteral(" DROP CONSTRAINT ")
                          + dialect.quoteIdentifier(*draft.originalPrimaryKeyName));

    for (const ColumnDraft &column : draft.columns)
        if (column.original && column.isDropped)
            statements.append(alter + QStringLiteral(" DROP COLUMN ") + dialect.quoteIdentifier(column.original->name));

    for (const ColumnDraft &column : draft.columns)
        if (column.original && !column.isDropped && column.name != column.original->name)
            statements.append(alter + QStringLiteral(" RENAME COLUMN ") + dialect.quoteIdentifier(column.original->name)
                              + QStringLiteral(" TO ") + dialect.quoteIdentifier(column.name));

    for (const ColumnDraft &column : draft.columns) {
        if (!column.original || column.isDropped)
            continue;
        // The checks below are independent, so one column can give up to three statements. They
        // use the new name because the rename is already in the list: for qty renamed to amount
        // with a new type, RENAME COLUMN comes first and the type change then names amount.
        const ColumnInfo &was = *column.original;
        if (column.typeName != was.typeName)
            statements.append(dialect.alterColumnTypeStatement(dialect.qualifiedName(original), column.name,
                                                               column.typeName, column.usingExpression));
        if (column.isNullable != was.isNullable)
            statements.append(
                alterColumn(column.name)
                + (column.isNullable ? QStringLiteral(" DROP NOT NULL") : QStringLiteral(" SET NOT NULL")));
        if (column.defaultExpression != was.defaultExpression) {
            // A default that was removed and one edited to blanks both end in DROP DEFAULT: going
            // from 0 to two spaces counts as a difference, but the trimmed text is empty.
            if (column.defaultExpression && !trimmedHorizontally(*column.defaultExpression).isEmpty())
                statements.append(alterColumn(column.name) + QStringLiteral(" SET DEFAULT ")
                                  + *column.defaultExpression);
            else
                statements.append(alterColumn(column.name) + QStringLiteral(" DROP DEFAULT"));
        }
    }

    // A column added in the editor and then staged for dropping matches none of the loops, so it
    // leaves no trace in the script.
    for (const ColumnDraft &column : draft.columns)
        if (!column.original && !column.isDropped)
            statements.append(alter + QStringLiteral(" ADD COLUMN ") + columnClause(column, dialect));

    const QStringList key = draft.primaryKeyColumnNames();
    if (keyChanged && !key.isEmpty())
        statements.append(alter + QStringLiteral(" ADD PRIMARY KEY (") + quotedList(key, dialect) + QLatin1Char(')'));

    // The counterpart of the index drop above: a changed index comes back here, while one that is
    // both changed and staged for dropping stays gone.
    for (const IndexDraft &index : draft.indexes)
        if (!index.isDropped && (!index.original || index.isChanged()))
            statements.append(createIndexStatement(index, original, dialect));

    for (const ForeignKeyDraft &key : draft.foreignKeys)
        if (!key.original && !key.isDropped)
            statements.append(addForeignKeyStatement(key, dialect.qualifiedName(original), dialect));

    // Only the name is compared, so a different schema in the draft gives no statement.
    if (draft.name != original.name)
        statements.append(alter + QStringLiteral(" RENAME TO ") + dialect.quoteIdentifier(draft.name));
    return statements;
}

QString actionClause(const char *event, FKAction action)
{
    // The empty result lets callers append the clause unconditionally. Otherwise the text starts
    // with its own space, as in " ON DELETE CASCADE" for the event DELETE and an action spelled
    // CASCADE.
    if (action == FKAction::NoAction)
        return {};
    return QStringLiteral(" ON ") + QLatin1String(event) + QLatin1Char(' ') + rawValue(action);
}

} // namespace

QStringList statements(const TableDraft &draft, const SQLDialect &dialect)
{
    return draft.originalTable ? alterStatements(draft, *draft.originalTable, dialect)
                               : createStatements(draft, dialect);
}

QString previewScript(const QStringList &statements)
{
    // An empty list still gives the two lines BEGIN; and COMMIT;, and two statements give four
    // lines.
    QStringList lines{QStringLiteral("BEGIN;")};
    for (const QString &statement : statements)
        lines.append(statement + QLatin1Char(';'));
    lines.append(QStringLiteral("COMMIT;"));
    return lines.join(QLatin1Char('\n'));
}

QString columnClause(const ColumnDraft &column, const SQLDialect &dialect)
{
    QString clause = dialect.quoteIdentifier(column.name) + QLatin1Char(' ') + column.typeName;
    if (!column.isNullable)
        clause += QStringLiteral(" NOT NULL");
    // Trimming only decides whether there is a default; the expression itself is written
    // untrimmed.
    if (column.defaultExpression && !trimmedHorizontally(*column.defaultExpression).isEmpty())
        clause += QStringLiteral(" DEFAULT ") + *column.defaultExpression;
    return clause;
}

QString createIndexStatement(const IndexDraft &index, const TableIdentifier &table, const SQLDialect &dialect)
{
    QString statement = index.isUnique ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX ");
    if (const QString name = trimmedHorizontally(index.name); !name.isEmpty())
        statement += dialect.quoteIdentifier(name) + QLatin1Char(' ');
    return statement + QStringLiteral("ON ") + dialect.qualifiedName(table) + QStringLiteral(" (")
           + quotedList(index.columns, dialect) + QLatin1Char(')');
}

QString addForeignKeyStatement(const ForeignKeyDraft &key, const QString &table, const SQLDialect &dialect)
{
    QString statement = QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD ");
    // The CONSTRAINT keyword goes together with the name, so a blank name drops both and the
    // statement continues with FOREIGN KEY.
    if (const QString name = trimmedHorizontally(key.name); !name.isEmpty())
        statement += QStringLiteral("CONSTRAINT ") + dialect.quoteIdentifier(name) + QLatin1Char(' ');
    return statement + QStringLiteral("FOREIGN KEY (") + quotedList(key.columns, dialect)
           + QStringLiteral(") REFERENCES ") + dialect.qualifiedName(key.referencedTable) + QStringLiteral(" (")
           + quotedList(key.referencedColumns, dialect) + QLatin1Char(')') + actionClause("DELETE", key.onDelete)
           + actionClause("UPDATE", key.onUpdate);
}

} // namespace pelidor::DDLScriptBuilder
