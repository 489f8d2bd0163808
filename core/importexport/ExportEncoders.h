#pragma once

#include "core/driver/SQLDialect.h"
#include "core/importexport/ExportOptions.h"
#include "core/importexport/ExportRowEncoding.h"
#include "core/models/TableIdentifier.h"

#include <memory>
#include <optional>

namespace pelidor::ExportEncoders {

// The table that the INSERT statements of an exported query result name.
TableIdentifier queryResultTable();

// The encoder of the options' format. `table` is the exported table, absent for a query result
// (whose INSERT statements then name "public"."query_result"). `overridingSystemValue` goes to
// the SQL INSERT encoder (InsertColumns).
std::unique_ptr<ExportRowEncoding> make(const ExportOptions &options, const std::optional<TableIdentifier> &table,
                                        std::shared_ptr<const SQLDialect> dialect, bool overridingSystemValue = false);

} // namespace pelidor::ExportEncoders
