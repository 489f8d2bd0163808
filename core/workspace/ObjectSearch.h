#pragma once

#include "core/models/DatabaseObject.h"
#include "core/models/SchemaInfo.h"
#include "core/workspace/DatabaseCatalog.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelidor::ObjectSearch {

// The objects of the given schemas (in their order, each schema's objects in catalog order)
// whose names match the query as FuzzyMatch scores them: higher scores first, equal scores by
// name in code-point order, equal names in the order they were found. Every match unless a
// limit is given, then the first `limit` of that order (only those are sorted and copied);
// none for an empty query.
QList<DatabaseObject> search(const DatabaseCatalog &catalog, const QList<SchemaInfo> &schemas, const QString &query,
                             std::optional<qsizetype> limit = std::nullopt);

} // namespace pelidor::ObjectSearch
