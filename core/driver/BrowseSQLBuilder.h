#pragma once

#include "core/driver/SQLDialect.h"
#include "core/models/FilterPredicate.h"
#include "core/models/TableBrowseRequest.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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
std::optional<QString> whereClause(const QList<FilterPredicate> &predicates, const std::optional<QString> &rawWhere,
                                   const SQLDialect &dialect);

// SELECT list FROM table [WHERE …] [ORDER BY column ASC|DESC] LIMIT pageSize OFFSET …
QString selectSQL(const TableBrowseRequest &request, const SQLDialect &dialect);
// SELECT COUNT(*) FROM table [WHERE …]: neither sorted nor paged.
QString exactCountSQL(const TableBrowseRequest &request, const SQLDialect &dialect);
// One cell at `absoluteRow` (from 0) of the whole filtered and sorted result, under the same
// condition and order as the page.
QString cellValueSQL(const TableBrowseRequest &request, const QString &column, qint64 absoluteRow,
                     const SQLDialect &dialect);
// One cell of the row whose key columns equal the values the caller binds, in key order, to
// placeholders 1, 2, …; each placeholder is cast to its column's type when `columnTypes` knows
// it, as in the mutation statements. Neither filtered nor sorted: the key names the row.
QString cellValueByKeySQL(const TableIdentifier &table, const QString &column, const QStringList &pkColumns,
                          const QHash<QString, QString> &columnTypes, const SQLDialect &dialect);
// Cells of `columns` for `rowCount` rows at once, each row named by its key values, bound in row
// order and key order to placeholders 1, 2, … (cast as in cellValueByKeySQL). Each answer row
// begins with the row's number (from 0) in the order bound; a row no longer there gives none.
QString cellValuesByKeysSQL(const TableIdentifier &table, const QStringList &columns, const QStringList &pkColumns,
                            const QHash<QString, QString> &columnTypes, qsizetype rowCount, const SQLDialect &dialect);
// Cells of `columns` of `rowCount` rows from `absoluteRow` (from 0) of the whole filtered and
// sorted result, as cellValueSQL.
QString cellValuesSQL(const TableBrowseRequest &request, const QStringList &columns, qint64 absoluteRow,
                      qint64 rowCount, const SQLDialect &dialect);

} // namespace BrowseSQLBuilder

} // namespace pelidor
