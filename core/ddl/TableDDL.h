#pragma once

#include "core/driver/SQLDialect.h"
#include "core/models/TableInfo.h"

#include <QString>

namespace pelidor {

// A readable script that would recreate a table as it was last read from the catalog, for the
// user to read and copy; nothing runs it. Foreign keys, indexes and triggers are written with
// the server's own definition texts.
namespace TableDDL {

// CREATE TABLE with the columns and the key, then one line per foreign key, index and trigger,
// each statement ending in ";", with no line break after the last.
QString createScript(const TableInfo &info, const SQLDialect &dialect);

} // namespace TableDDL

} // namespace pelidor
