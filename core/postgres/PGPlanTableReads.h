#pragma once

#include "core/models/TableIdentifier.h"

#include <QByteArray>
#include <QSet>

#include <optional>

// How many reads of one table a single row of a statement's result can draw on, from the
// server's plan of the statement (EXPLAIN (FORMAT JSON, VERBOSE): the scans name their schema).
// A result column names its table but not which read of it; with one read every column of a
// row that names the table comes from one row of it.
//
// Counted per row: the reads under a join add up; an Append (a partitioned or inherited table,
// UNION ALL) gives each row from one member, so its largest member counts; the inner side of a
// semi- or anti-join gives no columns; subplans of expressions (a scalar subquery, a filter's
// sub-select) give values, never a table's columns, and do not count; a CTE counts at every
// scan of it; a recursive union that reads the table counts as many reads. An INSERT counts as
// one read of its table (RETURNING shows the rows it wrote), an UPDATE or DELETE by the scan
// below it. The count errs high where the plan could hide a second read: a filter that the
// planner turned into a join with another read of the table counts it.
namespace pelidor::PGPlanTableReads {

// Two or more.
inline constexpr int Many = 2;

// `relations`: the table with its partitions and inheritance children. Absent when `explainJSON`
// is not such a plan.
std::optional<int> perRow(const QByteArray &explainJSON, const QSet<TableIdentifier> &relations);

} // namespace pelidor::PGPlanTableReads
