#pragma once

#include "core/models/SchemaInfo.h"
#include "core/models/TableIdentifier.h"
#include "core/workspace/DatabaseCatalog.h"

#include <QList>
#include <QString>

namespace pelidor {

// The tables of a catalog's schemas, as the backup, export and import sheets offer them.
namespace CatalogTables {

struct Group {
    QString schema;
    QList<TableIdentifier> tables;
    friend bool operator==(const Group &, const Group &) = default;
};

// Per schema in the given order, its objects of the kind table in the catalog's order (views,
// sequences and functions left out); a schema without tables has no group.
QList<Group> groups(const DatabaseCatalog &catalog, const QList<SchemaInfo> &schemas);
// The same tables in one list.
QList<TableIdentifier> flattened(const QList<Group> &groups);
// Each group's tables by name, case-insensitively in the user's locale; names that compare equal
// keep their order. How the multi-table export lists them.
QList<Group> sortedByName(QList<Group> groups);

} // namespace CatalogTables

} // namespace pelidor
