#pragma once

#include "core/models/FilterPredicate.h"
#include "core/models/SortDescriptor.h"
#include "core/models/TableIdentifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// Everything one page query of a table view needs. Built afresh for every load, count and
// full-cell fetch; never stored.
struct TableBrowseRequest {
    TableIdentifier table{};
    // The columns to select, in grid order; absent selects every column.
    std::optional<QStringList> visibleColumns{};
    QList<FilterPredicate> predicates{}; // in the order the user arranged them
    // A condition typed by the user, inserted into the WHERE clause as SQL text.
    std::optional<QString> rawWhere{};
    std::optional<SortDescriptor> sort{};
    qint64 pageSize = 0;
    qint64 pageIndex = 0; // from 0

    friend bool operator==(const TableBrowseRequest &, const TableBrowseRequest &) = default;
};

} // namespace pelidor
