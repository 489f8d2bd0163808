#pragma once

#include "core/models/FilterPredicate.h"
#include "core/models/SortDescriptor.h"
#include "core/models/TableIdentifier.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// One table to export, filtered and sorted as the user's table view is.
struct TableExportRequest {
    TableIdentifier table{};
    QList<FilterPredicate> predicates{}; // only the enabled ones filter
    std::optional<QString> rawWhere{};   // a blank condition counts as none
    std::optional<SortDescriptor> sort{};
    // Tables below this one (children, partitions) whose rows go to files of their own in the same
    // export: the rows they and the tables below them hold are left out here.
    QList<TableIdentifier> exportedBelow{};

    friend bool operator==(const TableExportRequest &, const TableExportRequest &) = default;
};

} // namespace pelidor
