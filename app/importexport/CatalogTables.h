#pragma once

#include "core/models/TableIdentifier.h"

#include <QList>
#include <QString>

namespace pelidor {

class ConnectionWorkspace;

// The tables of the schemas a workspace shows, as the export and import sheets offer them.
namespace CatalogTables {

struct Group {
    QString schema;
    QList<TableIdentifier> tables;
    friend bool operator==(const Group &, const Group &) = default;
};

// Per visible schema in the workspace's order, its objects of the kind table in the catalog's
// order (views, sequences and functions left out); a schema without tables has no group.
// Empty without a catalog.
QList<Group> groups(const ConnectionWorkspace &workspace);
// The same tables in one list.
QList<TableIdentifier> flattened(const QList<Group> &groups);
// Each group's tables by name, case-insensitively in the user's locale; names that compare equal
// keep their order.
QList<Group> sortedByName(QList<Group> groups);

} // namespace CatalogTables

} // namespace pelidor
