/*
 * Turns a catalog into lists of its tables, one per schema, which callers can then join into a
 * single list or sort by name; the functions build new lists and leave the catalog as it was.
 */
#include "core/workspace/CatalogTables.h"

#include <QCollator>

#include <algorithm>

namespace pelidor::CatalogTables {

QList<Group> groups(const DatabaseCatalog &catalog, const QList<SchemaInfo> &schemas)
{
    QList<Group> result;
    for (const SchemaInfo &schema : schemas) {
        Group group{schema.name, {}};
        for (const DatabaseObject &object : catalog.objects(schema.name)) {
            if (object.kind == DatabaseObjectKind::Table)
                group.tables.append(TableIdentifier{object.schema, object.name});
        }
        if (!group.tables.isEmpty())
            result.append(std::move(group));
    }
    return result;
}

QList<TableIdentifier> flattened(const QList<Group> &groups)
{
    QList<TableIdentifier> result;
    for (const Group &group : groups)
        result.append(group.tables);
    return result;
}

QList<Group> sortedByName(QList<Group> groups)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (Group &group : groups) {
        // Works on the list taken by value and inside each group only: the groups keep the order
        // they came in, while tables b, A, C become A, b, C.
        std::stable_sort(group.tables.begin(), group.tables.end(),
                         [&](const TableIdentifier &a, const TableIdentifier &b) {
                             return collator.compare(a.name, b.name) < 0;
                         });
    }
    return groups;
}

} // namespace pelidor::CatalogTables
