/*
 * Holds an editable copy of a table's structure and answers what has changed in it and whether it
 * can become DDL. The factories fill the lists, and the toggle and membership methods edit them.
 * The primary key is kept as column ids, not names, so it survives a rename; methods that need
 * names look the ids up in `columns` and pass over dropped or missing ones. Nothing is cached:
 * states, counts and validation are worked out from the current lists at each call.
 */
#include "core/ddl/TableDraft.h"

#include "core/ddl/DraftItemLookup.h"
#include "core/util/Trim.h"

#include <QSet>

#include <algorithm>

namespace pelidor {

namespace {

// Opening and closing quotation marks of the messages.
QString quoted(const QString &text)
{
    return QStringLiteral("“") + text + QStringLiteral("”");
}

// An existing item flips its drop flag; an item made in the editor is removed. Returns whether
// the item was found.
template <typename Item>
bool toggleDrop(QList<Item> &items, const QUuid &id)
{
    const qsizetype index = indexOfDraftItem(items, id);
    if (index < 0)
        return false;
    // An existing item has to stay in the list so that its drop can be staged and taken back; an
    // item made in the editor has nothing on the server to drop.
    if (items[index].original)
        items[index].isDropped = !items[index].isDropped;
    else
        items.removeAt(index);
    return true;
}

// An item counts once, however many of its fields differ.
template <typename Item>
int countChanged(const QList<Item> &items)
{
    return int(std::count_if(items.cbegin(), items.cend(),
                             [](const Item &item) { return item.state() != DraftItemState::Unchanged; }));
}

} // namespace

TableDraft TableDraft::from(const TableInfo &info)
{
    TableDraft draft{
        .originalTable = info.table,
        .originalPrimaryKeyName = info.primaryKeyName,
        .originalPrimaryKeyColumns = info.primaryKeyColumns,
        .schema = info.table.schema,
        .name = info.table.name,
    };
    for (const ColumnInfo &column : info.columns)
        draft.columns.append(ColumnDraft::from(column));
    // The catalog names key columns while the draft refers to them by id, so the columns must
    // already be in the draft. Looping over the key, not the columns, keeps its order: columns a,
    // b with the key (b, a) give the ids of b and then a.
    for (const QString &keyColumn : info.primaryKeyColumns) {
        const auto match = std::find_if(draft.columns.cbegin(), draft.columns.cend(),
                                        [&](const ColumnDraft &column) { return column.name == keyColumn; });
        if (match != draft.columns.cend())
            draft.primaryKeyColumnIDs.append(match->id);
    }
    for (const IndexInfo &index : info.indexes)
        draft.indexes.append(IndexDraft::from(index));
    for (const ForeignKeyInfo &key : info.foreignKeys)
        draft.foreignKeys.append(ForeignKeyDraft::from(key));
    return draft;
}

TableDraft TableDraft::createInSchema(const QString &schema, const QString &name, const QString &starterColumnType)
{
    // Built ahead of the draft because the same id has to go into both the column list and the
    // key.
    const ColumnDraft id{
        .id = QUuid::createUuid(),
        .name = QStringLiteral("id"),
        .typeName = starterColumnType,
        .isNullable = false,
    };
    return TableDraft{
        .schema = schema,
        .name = name,
        .columns = {id},
        .primaryKeyColumnIDs = {id.id},
    };
}

QList<ColumnDraft> TableDraft::activeColumns() const
{
    QList<ColumnDraft> active;
    std::copy_if(columns.cbegin(), columns.cend(), std::back_inserter(active),
                 [](const ColumnDraft &column) { return !column.isDropped; });
    return active;
}

// The ids set the order of the result, which can therefore differ from the order of `columns`.
QStringList TableDraft::primaryKeyColumnNames() const
{
    QStringList names;
    for (const QUuid &id : primaryKeyColumnIDs) {
        const qsizetype index = indexOfDraftItem(columns, id);
        if (index >= 0 && !columns[index].isDropped)
            names.append(columns[index].name);
    }
    return names;
}

// Rebuilds the key under its loaded names and compares the lists in order. With the loaded key
// (id), renaming that column to `code` still yields {id} and is no change; dropping it yields an
// empty list and is one. The same columns in another order also count as a change.
bool TableDraft::primaryKeyChanged() const
{
    QStringList key;
    for (const QUuid &id : primaryKeyColumnIDs)
        for (const ColumnDraft &column : columns)
            if (column.id == id && !column.isDropped)
                key.append(column.original ? column.original->name : column.name);
    return key != originalPrimaryKeyColumns;
}

// A table still to be created has no loaded name, so it never counts as renamed.
bool TableDraft::isRenamed() const
{
    return originalTable && originalTable->name != name;
}

// A draft fresh from createInSchema() already counts its key as a change, because {id} differs
// from the empty loaded key.
int TableDraft::changeCount() const
{
    return countChanged(columns) + countChanged(indexes) + countChanged(foreignKeys) + (isRenamed() ? 1 : 0)
           + (primaryKeyChanged() ? 1 : 0);
}

// Checks run from the table name through columns and key to indexes and foreign keys, and stop at
// the first problem. The column loop has to come before the last two, which look names up in the
// set it fills.
std::optional<QString> TableDraft::validationError() const
{
    if (trimmedHorizontally(name).isEmpty())
        return QStringLiteral("table name is empty");
    const QList<ColumnDraft> active = activeColumns();
    if (active.isEmpty())
        return QStringLiteral("a table needs at least one column");

    // Trimmed names of the active columns. A dropped column is not among them, so a new column may
    // take its name. The comparison is case-sensitive: `Id` and `id` are two names.
    QSet<QString> known;
    for (const ColumnDraft &column : active) {
        const QString columnName = trimmedHorizontally(column.name);
        if (columnName.isEmpty())
            return QStringLiteral("a column name is empty");
        if (known.contains(columnName))
            return QStringLiteral("duplicate column name ") + quoted(columnName);
        if (trimmedHorizontally(column.typeName).isEmpty())
            return QStringLiteral("column ") + quoted(columnName) + QStringLiteral(" has no type");
        known.insert(columnName);
    }

    // The old key is dropped by its constraint's name.
    if (primaryKeyChanged() && !originalPrimaryKeyColumns.isEmpty() && !originalPrimaryKeyName)
        return QStringLiteral("primary-key constraint name unknown — refresh the table first");

    for (const IndexDraft &index : indexes) {
        // Only an index that has to be created is checked. An unchanged existing one passes even
        // if the draft has renamed a column it lists, since its own list still holds the loaded
        // name.
        if (index.isDropped || (index.original && !index.isChanged()))
            continue;
        // An empty loaded column list marks an index the catalog could not describe as plain
        // columns. This comes before the plain check for missing columns, so that a mere rename of
        // such an index gets the message that explains why it cannot be staged.
        if (index.original && index.original->columns.isEmpty())
            return QStringLiteral("index ") + quoted(index.name)
                   + QStringLiteral(" uses expressions or options the editor cannot stage — drop it here and "
                                    "recreate it in SQL");
        if (index.columns.isEmpty())
            return QStringLiteral("index ") + quoted(index.name) + QStringLiteral(" has no columns");
        for (const QString &column : index.columns)
            if (!known.contains(column))
                return QStringLiteral("index ") + quoted(index.name) + QStringLiteral(" references unknown column ")
                       + quoted(column);
    }

    // Existing keys are kept or dropped as they are, so only new ones are checked. Referenced
    // columns are left to the server: the referenced table is not loaded.
    for (const ForeignKeyDraft &key : foreignKeys) {
        if (key.original || key.isDropped)
            continue;
        if (key.columns.isEmpty())
            return QStringLiteral("a foreign key has no local columns");
        // Local and referenced columns pair up by position, so (a, b) against (x) would leave b
        // without a partner.
        if (key.columns.size() != key.referencedColumns.size())
            return QStringLiteral("foreign key ") + quoted(key.name) + QStringLiteral(" column counts do not match");
        if (trimmedHorizontally(key.referencedTable.name).isEmpty())
            return QStringLiteral("foreign key ") + quoted(key.name) + QStringLiteral(" has no referenced table");
        for (const QString &column : key.columns)
            if (!known.contains(column))
                return QStringLiteral("foreign key references unknown column ") + quoted(column);
    }
    return std::nullopt;
}

void TableDraft::toggleDropColumn(const QUuid &id)
{
    const qsizetype index = indexOfDraftItem(columns, id);
    if (index < 0)
        return;
    // Worked out before the toggle, which may erase the item and leave `index` pointing at another
    // column or past the end. A column made in the editor always goes; an existing one goes only
    // if it is not dropped yet.
    const bool dropsNow = !columns[index].original || !columns[index].isDropped;
    toggleDrop(columns, id);
    if (dropsNow)
        primaryKeyColumnIDs.removeAll(id);
}

void TableDraft::toggleDropIndex(const QUuid &id)
{
    toggleDrop(indexes, id);
}

void TableDraft::toggleDropForeignKey(const QUuid &id)
{
    toggleDrop(foreignKeys, id);
}

void TableDraft::setPrimaryKeyMembership(const QUuid &columnID, bool isMember)
{
    // Leaving needs no lookup, so an id can be taken out of the key even when its column is
    // dropped or gone.
    if (!isMember) {
        primaryKeyColumnIDs.removeAll(columnID);
        return;
    }
    const qsizetype index = indexOfDraftItem(columns, columnID);
    if (index >= 0 && !columns[index].isDropped && !primaryKeyColumnIDs.contains(columnID))
        primaryKeyColumnIDs.append(columnID);
}

} // namespace pelidor
