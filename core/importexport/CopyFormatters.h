#pragma once

#include "core/driver/SQLDialect.h"
#include "core/importexport/CopyFormat.h"
#include "core/models/ColumnInfo.h"
#include "core/models/GridCell.h"
#include "core/models/DBValue.h"
#include "core/models/TableIdentifier.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pelidor::CopyFormatters {

// Grid rows as pasteboard text. Rows pair with the columns by position; lines end in a single
// LF, with none after the last line.

// A header line of column names, then one line per row; NULL is an empty field, and
// backslash, tab, LF and CR are escaped as \\, \t, \n and \r.
QString tsv(const QStringList &columns, const QList<QList<DBValue>> &rows);

// An array of one object per row; a row pairs only as many values as there are columns.
QString json(const QStringList &columns, const QList<QList<DBValue>> &rows);

// One INSERT statement with a parenthesised line of literals per row, every name and value
// written through the dialect; empty without rows. `overridingSystemValue` keeps the values given
// to identity ALWAYS columns (InsertColumns). Without columns, each row is an INSERT of the
// table's defaults, one statement per line.
QString sqlInsert(const TableIdentifier &table, const QStringList &columns, const QList<QList<DBValue>> &rows,
                  const SQLDialect &dialect, bool overridingSystemValue = false);

// A table with a "---" separator line; "|" is escaped and line breaks become blanks.
QString markdown(const QStringList &columns, const QList<QList<DBValue>> &rows);

// The grid rows at `rowIndices` (ascending, each once; an index outside `rows` is skipped) in
// `format`. A cut cell is copied as the text the grid shows, never as if it were the whole
// value. `table` is the target of SQL INSERT, `overridingSystemValue` as for sqlInsert.
QString gridRows(CopyFormat format, const QStringList &columns, const QList<QList<GridCell>> &rows,
                 QList<int> rowIndices, const TableIdentifier &table, const SQLDialect &dialect,
                 bool overridingSystemValue = false);

// The rows of a table's grid, whose columns are the table's: as gridRows, except that SQL
// INSERT names only the columns that InsertColumns keeps, so that the rows load back into a
// table of the same definition.
QString tableGridRows(CopyFormat format, const QList<ColumnInfo> &columns, const QList<QList<GridCell>> &rows,
                      QList<int> rowIndices, const TableIdentifier &table, const SQLDialect &dialect);

} // namespace pelidor::CopyFormatters
