#include "core/importexport/ExportRunner.h"

#include "core/driver/BrowseSQLBuilder.h"
#include "core/driver/StatementLeftError.h"
#include "core/importexport/ExportEncoders.h"
#include "core/importexport/ExportRerunCancelled.h"
#include "core/importexport/InsertColumns.h"
#include "core/models/DBError.h"
#include "core/sql/SQLStatementClassifier.h"
#include "core/util/AtomicFile.h"
#include "core/util/CallOnThread.h"
#include "core/util/CancellationError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RunOnWorkerThread.h"
#include "core/util/ThreadContext.h"

#include <QPointer>

namespace pelidor::ExportRunner {

namespace {

using Rows = AsyncStream<QList<DBValue>>;

// The export file and the text waiting to go into it. The file is written under a new name
// beside the destination and moved over it only when the export is complete.
class OutputFile
{
public:
    explicit OutputFile(const QString &path) : m_file(path) { m_buffer.reserve(flushThreshold + flushThreshold / 4); }

    QByteArray &buffer() { return m_buffer; }

    void flushIfNeeded()
    {
        if (m_buffer.size() >= flushThreshold)
            flush();
    }

    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        m_file.write(m_buffer);
        m_buffer.truncate(0); // keeps the allocation
    }

    void commit()
    {
        flush();
        m_file.commit();
    }

private:
    AtomicFile m_file;
    QByteArray m_buffer;
};

void throwIfStopped(const std::stop_token &token)
{
    if (token.stop_requested())
        throw CancellationError();
}

// A stop request ends the wait for the next row at once: the stream is stopped on its
// consumer's thread (the current one), which makes next() throw CancellationError.
class StopRowsOnRequest
{
public:
    StopRowsOnRequest(const std::stop_token &token, const std::shared_ptr<Rows> &rows)
        : m_callback(token, [context = QPointer<QObject>(currentThreadContext()), weak = std::weak_ptr<Rows>(rows)] {
            QMetaObject::invokeMethod(
                context.data(),
                [weak] {
                    if (const auto rows = weak.lock())
                        rows->stop();
                },
                Qt::QueuedConnection);
        })
    {}

private:
    std::stop_callback<std::function<void()>> m_callback;
};

QStringList columnNames(const QList<QueryColumn> &columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const QueryColumn &column : columns)
        names.append(column.name);
    return names;
}

// The statement of a query source, run again as its source says.
QCoro::Task<QueryStream> runAgain(const std::shared_ptr<DatabaseConnection> &connection, const ExportSource &source,
                                  std::stop_token token)
{
    switch (source.rerun()) {
    case ExportSource::Rerun::Plain:
        break;
    case ExportSource::Rerun::ReadOnly:
        return connection->queryReadOnly(source.sql(), {}, std::move(token));
    case ExportSource::Rerun::GuardingBlock:
        return connection->queryGuardingBlock(source.sql(), std::move(token));
    }
    return connection->query(source.sql(), {}, std::move(token));
}

// Encodes rows at hand into the file and returns their number, reporting as encodeRows does.
QCoro::Task<qint64> encodeHeldRows(const ExportSource::Rows &held, ExportRowEncoding &encoder, OutputFile &file,
                                   ProgressSink progress, std::stop_token token)
{
    qint64 total = 0;
    for (const QList<DBValue> &row : held.rows) {
        throwIfStopped(token);
        encoder.encode(row, file.buffer());
        file.flushIfNeeded();
        ++total;
        if (progress && total % pageSize == 0)
            co_await progress(ExportProgress{total, std::nullopt});
    }
    co_return total;
}

// Encodes every row of the stream into the file and returns their number. A report goes to
// `progress` after every pageSize rows.
QCoro::Task<qint64> encodeRows(QueryStream stream, ExportRowEncoding &encoder, OutputFile &file,
                               std::optional<qint64> estimate, ProgressSink progress, std::stop_token token)
{
    const auto rows = std::make_shared<Rows>(std::move(stream.rows));
    const StopRowsOnRequest stopOnRequest(token, rows);
    qint64 total = 0;
    while (auto row = co_await rows->next()) {
        throwIfStopped(token);
        encoder.encode(std::move(*row), file.buffer());
        file.flushIfNeeded();
        ++total;
        if (progress && total % pageSize == 0)
            co_await progress(ExportProgress{total, estimate});
    }
    // A stop request empties the stream, which then looks like its end.
    throwIfStopped(token);
    co_return total;
}

// What became of a statement run again at the user's word whose export was cancelled, once its
// end (`ended`) is known.
QCoro::Task<ExportRerunCancelled> rerunCancelled(Promise<StatementEnd> ended)
{
    const QString unwritten = QStringLiteral("; no file was written.");
    try {
        const StatementEnd end = co_await ended;
        if (end.undone)
            co_return ExportRerunCancelled(QStringLiteral("Cancelled: what the statement did was rolled back")
                                           + unwritten);
        co_return ExportRerunCancelled(QStringLiteral("Cancelled, but the statement had already ended: its changes "
                                                      "stay")
                                       + unwritten);
    } catch (const CancellationError &) {
        co_return ExportRerunCancelled(QStringLiteral("Cancelled before the statement ran again: nothing was run")
                                       + unwritten);
    } catch (const DBError &error) {
        if (error.stage() == DBError::Stage::Sql)
            co_return ExportRerunCancelled(
                QStringLiteral("Cancelled: the statement was stopped on the server and nothing it did stays")
                + unwritten);
    } catch (...) {
    }
    co_return ExportRerunCancelled(
        QStringLiteral("Cancelled: the connection was lost, so whether the statement ran is not known") + unwritten);
}

QCoro::Task<qint64> writeInto(OutputFile &file, ExportSource source, ExportOptions options,
                              std::shared_ptr<DatabaseConnection> connection, std::shared_ptr<const SQLDialect> dialect,
                              ProgressSink progress, std::stop_token token)
{
    qint64 total = 0;
    if (source.isTable()) {
        const TableExportRequest &request = source.tableRequest();
        const TableInfo info = co_await connection->tableInfo(request.table);
        throwIfStopped(token);
        QStringList columns;
        bool overridingSystemValue = false;
        if (options.kind == ExportFormatKind::SqlInsert) {
            // The statements load the rows back into a table of the same definition.
            InsertColumns insert = InsertColumns::of(info.columns);
            columns = std::move(insert.names);
            overridingSystemValue = insert.overridingSystemValue;
        } else {
            for (const ColumnInfo &column : info.columns)
                columns.append(column.name);
        }
        auto encoder = ExportEncoders::make(options, request.table, dialect, overridingSystemValue);
        std::optional<qint64> estimate;
        if (!BrowseSQLBuilder::whereClause(request.predicates, request.rawWhere, *dialect)) {
            try {
                estimate = co_await connection->estimatedRowCount(request.table);
            } catch (const CancellationError &) {
                throw;
            } catch (...) {
                // Without an estimate the progress has no total; the export goes on.
            }
            throwIfStopped(token);
        }
        encoder->begin(columns, file.buffer());
        file.flushIfNeeded();
        // One statement rather than pages: one snapshot, so rows are neither repeated nor
        // missed, whatever the order, and no OFFSET makes the server skip the rows already read.
        // It is a plain SELECT, which the connection may send in bulk.
        QueryStream stream = co_await connection->queryInBulk(tableSQL(request, columns, info.primaryKeyColumns,
                                                                       *dialect),
                                                              token);
        total = co_await encodeRows(std::move(stream), *encoder, file, estimate, progress, token);
        if (progress)
            co_await progress(ExportProgress{total, estimate});
        encoder->finish(file.buffer());
    } else if (source.isRows()) {
        auto encoder = ExportEncoders::make(options, std::nullopt, dialect);
        encoder->begin(source.heldRows().columns, file.buffer());
        file.flushIfNeeded();
        total = co_await encodeHeldRows(source.heldRows(), *encoder, file, progress, token);
        encoder->finish(file.buffer());
    } else {
        auto encoder = ExportEncoders::make(options, std::nullopt, dialect);
        // A statement run again at the user's word, cancelled: the sheet says what became of it.
        std::optional<Promise<StatementEnd>> ended;
        std::exception_ptr stopped;
        try {
            QueryStream stream = co_await runAgain(connection, source, token);
            ended = stream.ended;
            encoder->begin(columnNames(stream.columns), file.buffer());
            file.flushIfNeeded();
            total = co_await encodeRows(std::move(stream), *encoder, file, std::nullopt, progress, token);
        } catch (const StatementLeftError &left) {
            ended = left.ended;
            stopped = std::current_exception();
        } catch (const CancellationError &) {
            stopped = std::current_exception();
        }
        if (stopped) {
            if (source.rerun() == ExportSource::Rerun::GuardingBlock && ended)
                throw co_await rerunCancelled(*ended);
            std::rethrow_exception(stopped);
        }
        encoder->finish(file.buffer());
    }
    file.commit();
    if (progress)
        co_await progress(ExportProgress{total, std::nullopt});
    co_return total;
}

} // namespace

QCoro::Task<qint64> write(ExportSource source, ExportOptions options, QString destination,
                          std::shared_ptr<DatabaseConnection> connection, std::shared_ptr<const SQLDialect> dialect,
                          ProgressSink progress, std::stop_token token)
{
    throwIfStopped(token);
    requireNoNulCharacter(destination);
    // The export runs the statement again: a second INSERT … RETURNING would change data again.
    if (source.isQuery() && !SQLStatementClassifier::isReadOnly(source.sql()))
        throw DBError(DBError::Stage::Sql, QStringLiteral("exporting runs the statement again, so only the "
                                                          "result of a read-only statement can be exported"));
    // What is at the destination stays as it is until the export is complete.
    OutputFile file(destination);
    co_return co_await writeInto(file, std::move(source), std::move(options), std::move(connection), std::move(dialect),
                                 std::move(progress), std::move(token));
}

QCoro::Task<qint64> run(ExportSource source, ExportOptions options, QString destination,
                        std::shared_ptr<DatabaseConnection> connection, std::shared_ptr<const SQLDialect> dialect,
                        ProgressCallback progress, std::stop_token token)
{
    ProgressSink sink = relayToCurrentThread(std::move(progress));
    co_return co_await runOnWorkerThread(QStringLiteral("export"),
                                         [source = std::move(source), options = std::move(options),
                                          destination = std::move(destination), connection = std::move(connection),
                                          dialect = std::move(dialect), sink = std::move(sink),
                                          token = std::move(token)] {
                                             return write(source, options, destination, connection, dialect, sink,
                                                          token);
                                         });
}

QString tableSQL(const TableExportRequest &request, const QStringList &columns, const QStringList &pkColumns,
                 const SQLDialect &dialect)
{
    QStringList quoted;
    quoted.reserve(columns.size());
    for (const QString &column : columns)
        quoted.append(dialect.quoteIdentifier(column));
    QString sql = QStringLiteral("SELECT ") + quoted.join(QLatin1String(", ")) + QStringLiteral(" FROM ")
                  + dialect.qualifiedName(request.table);
    QStringList conditions;
    if (const auto condition = BrowseSQLBuilder::whereClause(request.predicates, request.rawWhere, dialect))
        conditions.append(*condition);
    if (!request.exportedBelow.isEmpty()) {
        // The tables below are found when the rows are read, in the same snapshot: a partition
        // attached meanwhile under an excluded table is excluded too.
        QStringList roots;
        for (const TableIdentifier &table : request.exportedBelow)
            roots.append(QStringLiteral("SELECT ") + dialect.quoteLiteral(dialect.qualifiedName(table))
                         + QStringLiteral("::pg_catalog.regclass::pg_catalog.oid"));
        conditions.append(QStringLiteral("tableoid NOT IN (WITH RECURSIVE below(oid) AS (")
                          + roots.join(QStringLiteral(" UNION "))
                          + QStringLiteral(" UNION SELECT i.inhrelid FROM pg_catalog.pg_inherits i"
                                           " JOIN below b ON i.inhparent = b.oid) SELECT oid FROM below)"));
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ")
               + (conditions.size() == 1
                      ? conditions.first()
                      : QLatin1Char('(') + conditions.join(QStringLiteral(") AND (")) + QLatin1Char(')'));
    if (request.sort) {
        sql += QStringLiteral(" ORDER BY ") + dialect.quoteIdentifier(request.sort->column)
               + (request.sort->ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    } else if (!pkColumns.isEmpty()) {
        QStringList keys;
        for (const QString &column : pkColumns)
            keys.append(dialect.quoteIdentifier(column));
        sql += QStringLiteral(" ORDER BY ") + keys.join(QLatin1String(", "));
    }
    return sql;
}

QString pageSQL(const TableExportRequest &request, const QStringList &columns, const QStringList &pkColumns,
                qint64 pageIndex, const SQLDialect &dialect)
{
    return tableSQL(request, columns, pkColumns, dialect) + QLatin1Char(' ')
           + dialect.limitClause(pageSize, pageIndex * pageSize);
}

} // namespace pelidor::ExportRunner
