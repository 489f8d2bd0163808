#pragma once

#include "core/driver/SQLDialect.h"
#include "core/models/DatabaseObject.h"
#include "core/models/TableIdentifier.h"

#include <QString>

namespace pelidor {

// One-line statements that act on a whole catalog object. They carry no CASCADE and no
// IF EXISTS: dropping an object that others depend on, or one that is gone, fails on the server.
namespace ObjectDDL {

// DROP TABLE, VIEW, MATERIALIZED VIEW, SEQUENCE or FUNCTION. A function is named with its
// identity arguments, so exactly that overload is dropped.
QString dropStatement(const DatabaseObject &object, const SQLDialect &dialect);
QString truncateStatement(const TableIdentifier &table, const SQLDialect &dialect);
// The head of a view's definition opened for editing, followed by its query as the catalog
// reports it, unchanged.
QString createOrReplaceView(const TableIdentifier &view, const QString &body, const SQLDialect &dialect);

} // namespace ObjectDDL

} // namespace pelidor
