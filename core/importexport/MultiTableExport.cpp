/*
 * Exports several tables to one file each, in sequence over one connection, and adds up the rows
 * written. run checks the directory and sets up the progress relay on the calling thread, then
 * starts exportTables on a worker thread. That coroutine first settles every file name and asks
 * the server which exported tables inherit from which, because both depend on the whole list. It
 * then passes each table to ExportRunner::write together with the tables below it. An exception
 * from any step leaves the loop and ends the run.
 */
#include "core/importexport/MultiTableExport.h"

#include "core/importexport/ExportRunner.h"
#include "core/util/CallOnThread.h"
#include "core/util/CancellationError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RunOnWorkerThread.h"

#include <QDir>
#include <QHash>

namespace pelidor::MultiTableExport {

namespace {

using ProgressSink = std::function<QCoro::Task<void>(MultiTableExportProgress)>;

// For each table, the other tables of the export that lie below it (its children and
// partitions, at any depth). A row is written once, in the file of the nearest table of its own
// table's ancestry in the export; a table with none below it reads as its tab shows it.
QCoro::Task<QList<QList<TableIdentifier>>> tablesBelow(const QList<TableIdentifier> &tables,
                                                       const std::shared_ptr<DatabaseConnection> &connection,
                                                       const SQLDialect &dialect, const std::stop_token &token)
{
    // One list per table, at the same position as in `tables`; a table without exported
    // descendants keeps its empty list.
    QList<QList<TableIdentifier>> below(tables.size());
    // A single table has no other to lie below it, and an empty list would leave VALUES without a
    // row, which is not valid SQL.
    if (tables.size() < 2)
        co_return below;
    QStringList rows;
    // The list position travels through the query as n, so result rows map back to tables without
    // comparing names. to_regclass gives NULL for a name it can't find, and such a table simply
    // joins nothing.
    for (qsizetype i = 0; i < tables.size(); ++i)
        rows.append(QStringLiteral("(%1, pg_catalog.to_regclass(%2)::pg_catalog.oid)")
                        .arg(i)
                        .arg(dialect.quoteLiteral(dialect.qualifiedName(tables[i]))));
    // The walk also passes through tables that are not exported. With p at 0, its child c not
    // exported and c's child g at 1, the result is the pair (0, 1). UNION rather than UNION ALL
    // drops repeats, so a table reached through two parents is listed once.
    const QString sql = QStringLiteral("WITH RECURSIVE exported(n, oid) AS (VALUES ") + rows.join(QStringLiteral(", "))
                        + QStringLiteral("), below(n, oid) AS (SELECT e.n, i.inhrelid FROM exported e"
                                         " JOIN pg_catalog.pg_inherits i ON i.inhparent = e.oid"
                                         " UNION SELECT b.n, i.inhrelid FROM below b"
                                         " JOIN pg_catalog.pg_inherits i ON i.inhparent = b.oid)"
                                         " SELECT b.n, e.n FROM below b JOIN exported e ON e.oid = b.oid"
                                         " WHERE e.n <> b.n ORDER BY 1, 2");
    QueryStream stream = co_await connection->query(sql, {}, token);
    while (const auto row = co_await stream.rows.next()) {
        if (row->size() != 2)
            continue;
        const qint64 above = row->at(0).intValue();
        const qint64 under = row->at(1).intValue();
        // Both numbers index lists, so a pair outside the range is skipped.
        if (above >= 0 && above < tables.size() && under >= 0 && under < tables.size())
            below[above].append(tables[under]);
    }
    co_return below;
}

// The parameters are taken by value because a coroutine can outlive the call that created it, and
// references could dangle after a suspension.
QCoro::Task<qint64> exportTables(QList<TableIdentifier> tables, ExportOptions options, QString directory,
                                 std::shared_ptr<DatabaseConnection> connection,
                                 std::shared_ptr<const SQLDialect> dialect, ProgressSink progress,
                                 std::stop_token token)
{
    const QStringList names = fileNames(tables, options.kind);
    const QDir folder(directory);
    const int count = int(tables.size());
    // Queried before the first file is started, so a failure here writes none.
    const QList<QList<TableIdentifier>> below = co_await tablesBelow(tables, connection, *dialect, token);
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        // Checked between tables; during a table the same token is passed to the writer.
        if (token.stop_requested())
            throw CancellationError();
        const TableIdentifier &table = tables[i];
        if (progress)
            co_await progress(MultiTableExportProgress{i, count, table, 0, total});
        ExportRunner::ProgressSink tableProgress;
        // `total` is captured as it stood before this table. With 100 rows from earlier tables and
        // 40 written so far in this one, the report says 40 and 140.
        if (progress)
            tableProgress = [progress, i, count, table, total](ExportProgress report) {
                return progress(
                    MultiTableExportProgress{i, count, table, report.rowsWritten, total + report.rowsWritten});
            };
        // A table's file takes its place only once complete; the files of earlier tables stay.
        total += co_await ExportRunner::write(ExportSource::table(
                                                  TableExportRequest{.table = table, .exportedBelow = below[i]}),
                                              options, folder.filePath(names[i]), connection, dialect, tableProgress,
                                              token);
    }
    // For an empty list this is the only report, with zero tables and zero rows.
    if (progress)
        co_await progress(MultiTableExportProgress{count, count, std::nullopt, 0, total});
    co_return total;
}

// Different names can become equal here, such as "a/b" and "a_b"; fileNames compares the results
// afterwards and separates them.
QString withoutPathSeparators(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(u'\0'), QLatin1Char('_'));
    return name;
}

} // namespace

// public.Users and app.users together give the one entry "users". Lookups in the set must
// lower-case the name too, as fileName does.
QSet<QString> duplicatedNames(const QList<TableIdentifier> &tables)
{
    QHash<QString, int> counts;
    for (const TableIdentifier &table : tables)
        ++counts[table.name.toLower()];
    QSet<QString> duplicated;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > 1)
            duplicated.insert(it.key());
    return duplicated;
}

QString fileName(const TableIdentifier &table, const QSet<QString> &duplicatedNames, ExportFormatKind kind)
{
    const QString base = duplicatedNames.contains(table.name.toLower()) ? table.schema + QLatin1Char('.') + table.name
                                                                        : table.name;
    return withoutPathSeparators(base) + QLatin1Char('.') + fileExtension(kind);
}

QStringList fileNames(const QList<TableIdentifier> &tables, ExportFormatKind kind)
{
    const QSet<QString> duplicated = duplicatedNames(tables);
    const QString extension = QLatin1Char('.') + fileExtension(kind);
    QStringList natural;
    for (const TableIdentifier &table : tables)
        natural.append(fileName(table, duplicated, kind));
    // Holds later tables' names too. If "a/b", "a_b" and "a_b (2)" share a schema, the second
    // table skips the reserved "a_b (2)" and becomes "a_b (3)", while the third keeps its own
    // name.
    const QSet<QString> reserved(natural.cbegin(), natural.cend());
    QSet<QString> taken;
    QStringList names;
    for (const QString &name : natural) {
        QString chosen = name;
        if (taken.contains(chosen)) {
            const QString stem = name.chopped(extension.size());
            for (int n = 2; taken.contains(chosen) || reserved.contains(chosen); ++n)
                chosen = QStringLiteral("%1 (%2)%3").arg(stem, QString::number(n), extension);
        }
        taken.insert(chosen);
        names.append(chosen);
    }
    return names;
}

QCoro::Task<qint64> run(QList<TableIdentifier> tables, ExportOptions options, QString directory,
                        std::shared_ptr<DatabaseConnection> connection, std::shared_ptr<const SQLDialect> dialect,
                        ProgressCallback progress, std::stop_token token)
{
    requireNoNulCharacter(directory);
    // Made before the work moves to the worker, while the current thread is still the caller's.
    ProgressSink sink = relayToCurrentThread(std::move(progress));
    co_return co_await runOnWorkerThread(QStringLiteral("export"),
                                         [tables = std::move(tables), options = std::move(options),
                                          directory = std::move(directory), connection = std::move(connection),
                                          dialect = std::move(dialect), sink = std::move(sink),
                                          token = std::move(token)] {
                                             // The captures are const in this lambda, so they are
                                             // copied into the coroutine's own parameters and the
                                             // task doesn't refer back to the lambda.
                                             return exportTables(tables, options, directory, connection, dialect, sink,
                                                                 token);
                                         });
}

} // namespace pelidor::MultiTableExport
