#pragma once

#include "core/models/SavedQueryNode.h"

#include <QList>
#include <QString>

// Quick open's second list, beside ObjectSearch: the saved queries whose names match the query.
namespace pelidor::SavedQuerySearch {

// The saved queries matching the query as FuzzyMatch scores them, best score first, then by name
// in code-point order; equal ones keep their order. An empty query matches every one.
QList<SavedQueryNode> rank(const QString &query, const QList<SavedQueryNode> &nodes);

} // namespace pelidor::SavedQuerySearch
