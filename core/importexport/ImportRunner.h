#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/driver/SQLDialect.h"
#include "core/importexport/ImportProgress.h"
#include "core/importexport/ImportRequest.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace pelidor::ImportRunner {

// The most bytes read from the file at a time.
inline constexpr qint64 readChunkSize = 262144;

// Receives progress on the thread that started the import.
using ProgressCallback = std::function<void(const ImportProgress &)>;
// Receives progress on the loader's own thread; the loader awaits each report.
using ProgressSink = std::function<QCoro::Task<void>(ImportProgress)>;

// Loads the request's CSV file into its table in one transaction and returns what was committed:
// the rows the server reported inserted (each INSERT's command tag, which leaves out the rows a
// BEFORE trigger skipped) beside the data rows read, and whether a rule on the table replaces its
// inserts (the count is then the rule's, not the table's).
//
// The file is read in chunks on a thread of the import's own and inserted with parameterised
// multi-row INSERTs on a session leased from `connection` for this run alone (nothing runs on
// `connection` itself). In that session: BEGIN, then CREATE TABLE (CreateTable) or TRUNCATE
// TABLE (TruncateThenLoad), the batches, COMMIT. Nothing is visible to other sessions before
// the COMMIT, and no failure sends ROLLBACK: the session is released on every path, which
// closes it, and the server discards the open transaction with it.
//
// A report goes to `progress` (on the caller's thread, awaited, so reports arrive in order)
// after every batch and once more after the COMMIT. A stop request on `token` ends the run with
// a CancellationError, a statement in progress included: that statement is cancelled on the
// server, and the session is released only once it has ended there. Nothing is committed then.
//
// Throws ImportError for what it describes itself: no mapped column, a file that cannot be
// opened or is not a regular file (checked before it is opened, so a pipe never blocks the
// run), bytes that are not UTF-8 text (ill-formed, or NUL; named by their line), a row whose
// field count differs from the first row's or that is longer than the request's maxRowLength,
// a field its column's type refuses, a field that a new table's column would not keep as
// written (ImportValueCheck; for a type proposed from the sample, a number not written as the
// type writes it), a failed INSERT (with the batch's rows), an Append of a file without data
// rows, an invalid new table, a COMMIT whose outcome the server never told (the rows may have been
// stored: ImportError::commitOutcomeUnknown). Every other error (leasing, BEGIN, the DDL,
// TRUNCATE, COMMIT, reading the file, cancellation) passes unchanged.
QCoro::Task<ImportProgress> run(ImportRequest request, std::shared_ptr<DatabaseConnection> connection,
                                std::shared_ptr<const SQLDialect> dialect, ProgressCallback progress = {},
                                std::stop_token token = {});

// The loader itself: the same as run, but on the thread that awaits it (never the GUI thread),
// reporting to `progress` there.
QCoro::Task<ImportProgress> load(ImportRequest request, std::shared_ptr<DatabaseConnection> connection,
                                 std::shared_ptr<const SQLDialect> dialect, ProgressSink progress,
                                 std::stop_token token);

} // namespace pelidor::ImportRunner
