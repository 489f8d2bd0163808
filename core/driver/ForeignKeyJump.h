#pragma once

#include "core/models/DBValue.h"
#include "core/models/FilterPredicate.h"
#include "core/models/ForeignKeyInfo.h"
#include "core/models/TableInfo.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// From a cell of a foreign-key column to the rows it references: the key a column belongs to,
// and the equality filters that open the referenced table on the current row's values.
namespace ForeignKeyJump {

// The first of the table's foreign keys (in their listed order) that contains the column; the
// name is compared exactly.
std::optional<ForeignKeyInfo> foreignKey(const QString &column, const TableInfo &info);

// One enabled `=` filter per key column, in key order, on the referenced column and comparing
// with the local value's filter text. None when a local column is missing from `localValues`
// or its value has no filter text (NULL, bytes), and none for a key without columns: a jump
// needs every column of the key.
std::optional<QList<FilterPredicate>> predicates(const ForeignKeyInfo &fk, const QHash<QString, DBValue> &localValues);

} // namespace ForeignKeyJump

} // namespace pelidor
