#pragma once

#include "core/models/DatabaseObjectKind.h"

#include <QString>

namespace pelidor {

// The symbol of an object's kind wherever objects are listed: "tablecells" for a table,
// "rectangle.on.rectangle" for a view or materialized view, "number" for a sequence,
// "function" for a function.
QString objectKindSymbol(DatabaseObjectKind kind);

} // namespace pelidor
