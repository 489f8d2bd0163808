#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/driver/SQLDialect.h"
#include "core/importexport/ExportOptions.h"
#include "core/importexport/MultiTableExportProgress.h"
#include "core/models/TableIdentifier.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace pelidor::MultiTableExport {

// Receives progress on the thread that started the export.
using ProgressCallback = std::function<void(const MultiTableExportProgress &)>;

// The lower-cased table names (schemas ignored) that occur more than once in the list.
QSet<QString> duplicatedNames(const QList<TableIdentifier> &tables);

// A table's file name: its name, or "schema.name" when the name is among the duplicated ones,
// then "." and the format's extension. "/" and U+0000 become "_", so the name always stays one
// entry of the chosen folder.
QString fileName(const TableIdentifier &table, const QSet<QString> &duplicatedNames, ExportFormatKind kind);

// The file names of all the tables, in list order: fileName of each, except that a name that
// an earlier table already took gets " (2)", " (3)" … before its extension, never a name that
// another table's file has, so no file of the run overwrites another.
QStringList fileNames(const QList<TableIdentifier> &tables, ExportFormatKind kind);

// Exports every table whole (unfiltered, ordered by its primary key), one file each in
// `directory`, one after another over the one connection, and returns the rows written in all.
// Encoding and writing run on a thread of the export's own; progress reports run on the
// caller's thread and are awaited: one as each table starts, the table's own reports, and a
// final one without a current table. Each file replaces what was at its name only once the
// table is complete. The first failure or a stop request ends the run: the new file of the
// table in progress is removed (an earlier file of that name stays as it was), the files of
// the tables before it stay, and the error is passed on unchanged. A directory holding NUL is refused (FileSystemError) first.
QCoro::Task<qint64> run(QList<TableIdentifier> tables, ExportOptions options, QString directory,
                        std::shared_ptr<DatabaseConnection> connection, std::shared_ptr<const SQLDialect> dialect,
                        ProgressCallback progress = {}, std::stop_token token = {});

} // namespace pelidor::MultiTableExport
