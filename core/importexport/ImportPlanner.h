#pragma once

#include "core/ddl/TableDraft.h"
#include "core/importexport/ImportColumnMapping.h"
#include "core/importexport/NewTableColumn.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pelidor::ImportPlanner {

// The key under which a header and a column name match: lower-cased, keeping only letters,
// marks and numbers of any script ("First Name", "first_name" and "FIRST-NAME" share one).
QString normalized(const QString &name);

// One mapping per header, in header order: each to the first target column with the same key
// that no earlier header took, or to none.
QList<ImportColumnMapping> suggestMappings(const QStringList &headers, const QStringList &targetColumns);

// The columns that mappings are suggested for: the table's columns in order, without those only
// the server writes (generated columns, identity columns GENERATED ALWAYS), so that a file
// exported from the table loads back into it as suggested.
QStringList suggestedTargetColumns(const TableInfo &info);

// "column 1", "column 2", ... for a file without a header row.
QStringList placeholderHeaders(qsizetype count);

// A table name from a file name: without its extension, lower-cased, every run of characters
// other than letters and numbers one "_" (none at either end); "imported_table" when nothing is
// left.
QString defaultTableName(const QString &fileName);

// One nullable column per header, named as the header, of the inferred type at its position
// ("text" past the end of the list).
QList<NewTableColumn> newTableColumns(const QStringList &headers, const QStringList &inferredTypes);

// The draft of the table to create: the columns in order, the primary-key columns (not
// nullable) as the key in column order, every other column nullable.
TableDraft tableDraft(const QString &schema, const QString &name, const QList<NewTableColumn> &columns);

} // namespace pelidor::ImportPlanner
