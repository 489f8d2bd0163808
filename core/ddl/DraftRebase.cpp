#include "core/ddl/DraftRebase.h"

#include "core/ddl/DraftItemLookup.h"
#include "core/util/Trim.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace pelidor::DraftRebase {

namespace {

// Where an item of the run's draft stands in the table read back: under a name, or, when the
// server chose the name, under its shape. Absent when the run removed it.
template <typename Item>
struct Location {
    QString name;
    std::function<bool(const Item &)> sameShape; // set only for items the server named
};

template <typename Item>
const Item *findByID(const QList<Item> &items, const QUuid &id)
{
    const qsizetype index = indexOfDraftItem(items, id);
    return index < 0 ? nullptr : &items[index];
}

std::optional<Location<ColumnDraft>> locate(const ColumnDraft &column)
{
    if (column.isDropped)
        return std::nullopt;
    return Location<ColumnDraft>{column.name, {}};
}

std::optional<Location<IndexDraft>> locate(const IndexDraft &index)
{
    if (index.isDropped)
        return std::nullopt;
    if (index.original && !index.isChanged())
        return Location<IndexDraft>{index.original->name, {}};
    const QString name = trimmedHorizontally(index.name);
    if (!name.isEmpty())
        return Location<IndexDraft>{name, {}};
    return Location<IndexDraft>{{}, [index](const IndexDraft &other) {
                                    return other.columns == index.columns && other.isUnique == index.isUnique;
                                }};
}

std::optional<Location<ForeignKeyDraft>> locate(const ForeignKeyDraft &key)
{
    if (key.isDropped)
        return std::nullopt;
    if (key.original)
        return Location<ForeignKeyDraft>{key.original->name, {}};
    const QString name = trimmedHorizontally(key.name);
    if (!name.isEmpty())
        return Location<ForeignKeyDraft>{name, {}};
    return Location<ForeignKeyDraft>{{}, [key](const ForeignKeyDraft &other) {
                                         return other.columns == key.columns
                                                && other.referencedTable == key.referencedTable
                                                && other.referencedColumns == key.referencedColumns;
                                     }};
}

// The item as the catalog had it when it was loaded: the base of an item that the run did not
// know (a load that landed while the statements ran).
template <typename Item>
Item asLoaded(const Item &item)
{
    Item base = Item::from(*item.original);
    base.id = item.id;
    return base;
}

template <typename T>
T pick(const T &current, const T &base, const T &server)
{
    return current == base ? server : current;
}

ColumnDraft merged(const ColumnDraft &current, const ColumnDraft &base, const ColumnDraft &server)
{
    ColumnDraft result = server;
    result.name = pick(current.name, base.name, server.name);
    result.typeName = pick(current.typeName, base.typeName, server.typeName);
    result.isNullable = pick(current.isNullable, base.isNullable, server.isNullable);
    result.defaultExpression = pick(current.defaultExpression, base.defaultExpression, server.defaultExpression);
    result.usingExpression = pick(current.usingExpression, base.usingExpression, QString());
    result.isDropped = current.isDropped;
    return result;
}

IndexDraft merged(const IndexDraft &current, const IndexDraft &base, const IndexDraft &server)
{
    IndexDraft result = server;
    result.name = pick(current.name, base.name, server.name);
    result.columns = pick(current.columns, base.columns, server.columns);
    result.isUnique = pick(current.isUnique, base.isUnique, server.isUnique);
    result.isDropped = current.isDropped;
    return result;
}

ForeignKeyDraft merged(const ForeignKeyDraft &current, const ForeignKeyDraft &, const ForeignKeyDraft &server)
{
    ForeignKeyDraft result = server;
    result.isDropped = current.isDropped;
    return result;
}

// An item whose counterpart is gone from the table, kept as one to add.
template <typename Item>
Item asAdded(const Item &item)
{
    Item added = item;
    added.original.reset();
    added.isDropped = false;
    return added;
}

// Rebases one list. `ids` receives, for each current item that survives, the id it has in the
// result.
template <typename Item>
QList<Item> rebaseItems(const QList<Item> &ran, const QList<Item> &current, const QList<Item> &loaded,
                        QHash<QUuid, QUuid> &ids)
{
    // Where each item of the table read back came from: a current item (edited or not since the
    // run) or an item of the run that was removed since.
    QHash<qsizetype, const Item *> currentAt;
    QHash<qsizetype, const Item *> removedAt;
    QHash<QUuid, Item> bases;
    QList<bool> taken(loaded.size(), false);
    const auto claim = [&](const Location<Item> &location) -> qsizetype {
        for (qsizetype i = 0; i < loaded.size(); ++i)
            if (!taken[i] && (location.sameShape ? location.sameShape(loaded[i]) : loaded[i].name == location.name)) {
                taken[i] = true;
                return i;
            }
        return -1;
    };
    // Named items first, so an item the server named cannot claim one that has a name of its own.
    QList<std::pair<const Item *, Location<Item>>> named, shaped;
    for (const Item &item : current) {
        const Item *ranItem = findByID(ran, item.id);
        if (!ranItem && !item.original)
            continue; // added since the run
        const Item base = ranItem ? *ranItem : asLoaded(item);
        bases.insert(item.id, base);
        if (const auto location = locate(base))
            (location->sameShape ? shaped : named).append({&item, *location});
    }
    for (const Item &item : ran) {
        if (findByID(current, item.id))
            continue;
        if (const auto location = locate(item))
            (location->sameShape ? shaped : named).append({nullptr, *location});
    }
    for (const auto *group : {&named, &shaped})
        for (const auto &[item, location] : *group)
            if (const qsizetype at = claim(location); at >= 0)
                (item ? currentAt : removedAt).insert(at, item);

    QList<Item> result;
    QSet<QUuid> placed;
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        if (const Item *item = currentAt.value(i)) {
            result.append(merged(*item, bases.value(item->id), loaded[i]));
            ids.insert(item->id, loaded[i].id);
            placed.insert(item->id);
        } else {
            result.append(loaded[i]);
            if (removedAt.contains(i) && result.last().original)
                result.last().isDropped = true;
        }
    }
    for (const Item &item : current) {
        if (placed.contains(item.id))
            continue;
        const bool existedBefore = bases.contains(item.id);
        if (existedBefore && item.isDropped)
            continue; // dropped by the run, or gone from the table, and staged for dropping anyway
        result.append(existedBefore ? asAdded(item) : item);
        ids.insert(item.id, item.id);
    }
    return result;
}

} // namespace

TableDraft rebase(const TableDraft &ran, const TableDraft &current, const TableDraft &loaded)
{
    TableDraft result = loaded;
    result.name = pick(current.name, ran.name, loaded.name);
    QHash<QUuid, QUuid> columnIDs, otherIDs;
    result.columns = rebaseItems(ran.columns, current.columns, loaded.columns, columnIDs);
    result.indexes = rebaseItems(ran.indexes, current.indexes, loaded.indexes, otherIDs);
    result.foreignKeys = rebaseItems(ran.foreignKeys, current.foreignKeys, loaded.foreignKeys, otherIDs);
    if (current.primaryKeyColumnIDs != ran.primaryKeyColumnIDs) {
        result.primaryKeyColumnIDs.clear();
        for (const QUuid &id : current.primaryKeyColumnIDs)
            if (const auto mapped = columnIDs.constFind(id); mapped != columnIDs.cend())
                result.setPrimaryKeyMembership(*mapped, true);
    }
    return result;
}

} // namespace pelidor::DraftRebase
