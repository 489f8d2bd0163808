#pragma once

#include "core/driver/SQLDialect.h"
#include "core/models/FilterPredicate.h"
#include "core/models/TableBrowseRequest.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// The statements a table view sends for the user: a page, the exact row count and one
// untruncated cell. Names and filter values go through the dialect; the user's raw condition
// is inserted as typed (trimmed), in parentheses of its own, and its faults are the server's
// to report.
namespace BrowseSQLBuilder {

// "(column op 'value')" or "(column IS [NOT] NULL)"; none for a disabled predicate. Filter
// values are always quoted string literals, never bound and never cast: the server converts
// them to the column's type. Pattern values are used as typed, without added wildcards.
std::optional<QString> predicateSQL(const FilterPredicate &predicate, const SQLDialect &dialect);

// The enabled predicates and then the raw condition, each in parentheses, joined with " AND ";
// without the WHERE keyword. None when nothing filters.
std::optional<QString> whereClause(const QList<FilterPredicate> &predicates,
                                   const std::optional<QString> &rawWhere, const SQLDialect &dialect);

// SELECT list FROM table [WHERE …] [ORDER BY column ASC|DESC] LIMIT pageSize OFFSET …
QString selectSQL(const TableBrowseRequest &request, const SQLDialect &dialect);
// SELECT COUNT(*) FROM table [WHERE …]: neither sorted nor paged.
QString exactCountSQL(const TableBrowseRequest &request, const SQLDialect &dialect);
// One cell at `absoluteRow` (from 0) of the whole filtered and sorted result, under the same
// condition and order as the page.
QString cellValueSQL(const TableBrowseRequest &request, const QString &column, qint64 absoluteRow,
                     const SQLDialect &dialect);

} // namespace BrowseSQLBuilder

} // namespace pelidor
