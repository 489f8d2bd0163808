#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/driver/SQLDialect.h"
#include "core/importexport/ExportOptions.h"
#include "core/importexport/ExportProgress.h"
#include "core/importexport/ExportSource.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace pelidor::ExportRunner {

// Rows per progress report (and per page of pageSQL).
inline constexpr qint64 pageSize = 500;
// Encoded text is written to the file in pieces of at least this many bytes.
inline constexpr qsizetype flushThreshold = 65'536;

// Receives progress on the thread that started the export.
using ProgressCallback = std::function<void(const ExportProgress &)>;
// Receives progress on the writer's own thread; the writer awaits each report.
using ProgressSink = std::function<QCoro::Task<void>(ExportProgress)>;

// Writes one export file and returns the number of rows written. The rows stream from the
// connection (one statement, so one snapshot of a table) and are encoded and written on a
// thread of the export's own, never on the caller's; each progress report runs on the caller's
// thread and the export waits for it, so reports arrive in order: every 500 rows (with the
// table's estimated row count when the table is exported unfiltered), once more at the end of
// the rows, then a final report without an estimate. A stop request on `token` ends the export
// with a CancellationError. The file is written beside the destination and moved over it only
// when the export succeeded: on any failure whatever was at the destination stays as it was
// and the error is passed on unchanged. A destination that is not a regular file or a link to
// one (a folder, a pipe, a device) is refused before anything runs, as is one holding NUL
// (FileSystemError, "cannot create <file name>: <reason>"; see AtomicFile).
// A query is run again for the export (as its source's Rerun says), so a statement that is not
// read-only by its words is refused (a DBError) before anything is run or created. One run again
// at the user's word (Rerun::GuardingBlock) and stopped while it runs is cancelled on the server
// and ends the export with an ExportRerunCancelled that says what became of it. Rows at hand
// are encoded as they are, under their column names; nothing runs. A table exported as SQL INSERT leaves out the
// columns that an INSERT cannot fill and keeps identity ALWAYS values (InsertColumns), so the
// file loads back into a table of the same definition; a query's INSERTs name all its columns.
QCoro::Task<qint64> run(ExportSource source, ExportOptions options, QString destination,
                        std::shared_ptr<DatabaseConnection> connection, std::shared_ptr<const SQLDialect> dialect,
                        ProgressCallback progress = {}, std::stop_token token = {});

// The writer itself: the same as run, but on the thread that awaits it (never the GUI thread),
// reporting to `progress` there.
QCoro::Task<qint64> write(ExportSource source, ExportOptions options, QString destination,
                          std::shared_ptr<DatabaseConnection> connection, std::shared_ptr<const SQLDialect> dialect,
                          ProgressSink progress, std::stop_token token);

// The statement that reads a requested table: its columns listed by name, the request's
// filters, ordered by the requested sort column or else by the primary key (none without one).
QString tableSQL(const TableExportRequest &request, const QStringList &columns, const QStringList &pkColumns,
                 const SQLDialect &dialect);
// One page of pageSize rows of tableSQL, counting pages from 0.
QString pageSQL(const TableExportRequest &request, const QStringList &columns, const QStringList &pkColumns,
                qint64 pageIndex, const SQLDialect &dialect);

} // namespace pelidor::ExportRunner
