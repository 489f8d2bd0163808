#include "core/importexport/ImportRunner.h"

#include "core/ddl/DDLScriptBuilder.h"
#include "core/driver/StatementLeftError.h"
#include "core/importexport/CSVStreamParser.h"
#include "core/importexport/ImportError.h"
#include "core/importexport/ImportPlanner.h"
#include "core/importexport/ImportSQLBuilder.h"
#include "core/importexport/ImportValueCheck.h"
#include "core/importexport/UTF8StreamDecoder.h"
#include "core/models/DBError.h"
#include "core/models/DBValueInput.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CallOnThread.h"
#include "core/util/CancellationError.h"
#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"
#include "core/util/RunOnWorkerThread.h"

#include <QFile>
#include <QFileInfo>

#include <deque>
#include <exception>
#include <utility>

namespace pelidor::ImportRunner {

namespace {

void throwIfStopped(const std::stop_token &token)
{
    if (token.stop_requested())
        throw CancellationError();
}

// A statement whose wait a stop request ended (StatementLeftError) may still run on the server,
// where the connection has it cancelled: waits until it has ended there, so that the session is
// closed only once none of its statements runs (a backend waiting for a lock would otherwise keep
// waiting, and keep its place in the lock's queue, after its client has gone). A cancel that the
// server does not answer ends the session after the connection's grace, which ends the wait too.
QCoro::Task<void> untilEnded(std::exception_ptr error)
{
    std::optional<Promise<StatementEnd>> ended;
    try {
        std::rethrow_exception(error);
    } catch (const StatementLeftError &left) {
        ended = left.ended;
    } catch (...) {
    }
    if (!ended)
        co_return;
    try {
        co_await *ended;
    } catch (...) {
        // How it ended does not matter: nothing of the run is committed.
    }
}

// The columns that receive fields, with where each field comes from and its column's type.
struct LoadColumns {
    QStringList names;
    QList<qsizetype> csvIndexes;
    QStringList typeNames;
    QList<DBValueInput::Family> families;
    QHash<QString, QString> columnTypes; // the request's, completed with the new columns'
    // A new table's columns, one per column: nothing the import proposed or the user chose for
    // them may change a value, and a proposed type must write each field back as it stands. An
    // existing table's types are the table's own.
    QList<ImportValueCheck> checks;
};

LoadColumns loadColumns(const ImportRequest &request)
{
    LoadColumns columns;
    columns.columnTypes = request.columnTypes;
    if (request.mode == ImportTargetMode::CreateTable) {
        for (const NewTableColumn &column : request.newTableColumns) {
            columns.names.append(column.name);
            columns.csvIndexes.append(column.csvIndex);
            columns.columnTypes.insert(column.name, column.typeName);
        }
    } else {
        for (const ImportColumnMapping &mapping : request.mappings) {
            if (!mapping.targetColumn)
                continue;
            columns.names.append(*mapping.targetColumn);
            columns.csvIndexes.append(mapping.csvIndex);
        }
    }
    for (qsizetype i = 0; i < columns.names.size(); ++i) {
        columns.typeNames.append(columns.columnTypes.value(columns.names[i], QStringLiteral("text")));
        columns.families.append(DBValueInput::family(columns.typeNames.last()));
        if (request.mode == ImportTargetMode::CreateTable) {
            // The sample that proposed the type may have missed a code further on.
            const bool proposed = request.proposedTypeColumns.contains(columns.csvIndexes[i]);
            columns.checks.append(ImportValueCheck(columns.typeNames.last(), proposed ? ImportValueCheck::Keep::Text
                                                                                      : ImportValueCheck::Keep::Value));
        }
    }
    return columns;
}

// One run's work inside its leased session, from BEGIN to COMMIT.
class SessionLoad
{
public:
    SessionLoad(const ImportRequest &request, LoadColumns columns, QIODevice &file, DatabaseConnection &session,
                const SQLDialect &dialect, const ProgressSink &progress, std::optional<qint64> totalBytes,
                std::stop_token token)
        : m_request(request)
        , m_columns(std::move(columns))
        , m_file(file)
        , m_session(session)
        , m_dialect(dialect)
        , m_progress(progress)
        , m_totalBytes(totalBytes)
        , m_token(std::move(token))
        , m_batchSize(ImportSQLBuilder::rowsPerBatch(m_columns.names.size()))
    {}

    QCoro::Task<ImportProgress> run()
    {
        std::exception_ptr failure;
        try {
            co_await load();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            co_await deallocate();
            co_return progress();
        }
        // The statements still in flight end before the session goes, on the server too. Unless
        // the load stopped at a failed INSERT or was cancelled, the first of them that fails
        // concerns earlier rows than what stopped it, and is the one reported.
        const bool cancelled = isCancellation(failure);
        const bool insertFailed = m_insertFailed;
        co_await untilEnded(failure);
        std::exception_ptr earlier;
        while (!m_inFlight.empty()) {
            std::exception_ptr error;
            try {
                co_await settleOldest(!cancelled);
            } catch (...) {
                error = std::current_exception();
            }
            if (!error)
                continue;
            co_await untilEnded(error);
            if (!earlier)
                earlier = error;
        }
        // Left when the first INSERT did not end well; it ran (or failed) in a transaction that
        // stores nothing.
        if (m_rulesLookup) {
            try {
                co_await std::move(*std::exchange(m_rulesLookup, std::nullopt));
            } catch (...) {
            }
        }
        co_await deallocate();
        if (earlier && !cancelled && !insertFailed)
            std::rethrow_exception(earlier);
        std::rethrow_exception(failure);
    }

private:
    QCoro::Task<void> deallocate()
    {
        if (m_fullBatch)
            co_await m_session.deallocate(*std::exchange(m_fullBatch, std::nullopt));
    }

    QCoro::Task<void> load()
    {
        co_await m_session.execute(QStringLiteral("BEGIN"), {}, m_token);
        co_await prepareTarget();

        m_batch.reserve(qsizetype(m_batchSize) * m_columns.names.size());
        throwIfStopped(m_token);
        // The file is read as it is: bytes that are not UTF-8 text stop the run at their line, the
        // rows before them handled first, so the earliest fault in the file is the one reported.
        UTF8StreamDecoder decoder(UTF8StreamDecoder::ByteOrderMark::Drop, UTF8StreamDecoder::IllFormed::Stop);
        const auto throwIfNotText = [&decoder] {
            if (decoder.fault())
                throw ImportError::notUTF8Text(*decoder.fault());
        };
        CSVStreamParser parser(m_request.delimiter, QStringLiteral("\""));
        QByteArray chunk(readChunkSize, Qt::Uninitialized);
        while (true) {
            const qint64 read = m_file.read(chunk.data(), readChunkSize);
            if (read < 0)
                throw FileSystemError(QStringLiteral("cannot read %1: %2")
                                          .arg(QFileInfo(m_request.fileURL).fileName(), m_file.errorString()));
            if (read == 0)
                break;
            m_bytesRead += read;
            co_await handleRows(parser.consume(decoder.decode(QByteArrayView(chunk.constData(), read))));
            throwIfNotText();
            // A file without line breaks (a huge binary file) would otherwise fill the memory.
            if (parser.pendingRowLength() > m_request.maxRowLength)
                throw ImportError(QStringLiteral("has more than %1 characters").arg(m_request.maxRowLength),
                                  nextRowNumber());
            throwIfStopped(m_token);
        }
        co_await handleRows(parser.consume(decoder.finish()));
        throwIfNotText();
        for (const CSVRow &row : parser.finish())
            addRow(row);
        throwIfStopped(m_token);
        co_await flush();
        while (!m_inFlight.empty()) {
            co_await settleOldest(true);
            throwIfStopped(m_token); // also a stop asked for during that report
        }

        if (m_rowsRead == 0 && m_request.mode == ImportTargetMode::Append)
            throw ImportError(QStringLiteral("the file has no data rows"));
        co_await commit();
    }

    // Not cancellable: a stop request arriving while the server commits must not be reported as
    // a cancelled import. A failure the server answered stored nothing; one it never answered
    // (outcomeUnknown: the session went, or the client-side time-out ended the wait, the server
    // may have committed all the same) is told as such, never as a failure that stored nothing.
    QCoro::Task<void> commit()
    {
        try {
            co_await m_session.execute(QStringLiteral("COMMIT"), {});
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (outcomeUnknown(failure))
                throw ImportError::commitOutcomeUnknown(errorDescription(failure));
            throw;
        }
    }

    QCoro::Task<void> prepareTarget()
    {
        switch (m_request.mode) {
        case ImportTargetMode::CreateTable: {
            const TableDraft draft = ImportPlanner::tableDraft(m_request.table.schema, m_request.table.name,
                                                               m_request.newTableColumns);
            if (const auto problem = draft.validationError())
                throw ImportError(*problem);
            for (const QString &statement : DDLScriptBuilder::statements(draft, m_dialect))
                co_await m_session.execute(statement, {}, m_token);
            break;
        }
        case ImportTargetMode::TruncateThenLoad:
            co_await m_session.execute(QStringLiteral("TRUNCATE TABLE ") + m_dialect.qualifiedName(m_request.table), {},
                                       m_token);
            break;
        case ImportTargetMode::Append:
            break;
        }
    }

    QCoro::Task<void> handleRows(QList<CSVRow> rows)
    {
        for (const CSVRow &row : std::as_const(rows)) {
            if (addRow(row) && m_batchRows == m_batchSize) {
                throwIfStopped(m_token);
                co_await flush();
            }
        }
    }

    qint64 nextRowNumber() const { return m_request.hasHeaderRow ? m_nextRowIndex : m_nextRowIndex + 1; }

    // Checks the row and adds its values to the batch; false for the header row.
    bool addRow(const CSVRow &row)
    {
        const qint64 number = nextRowNumber();
        const qint64 index = m_nextRowIndex++;
        if (!m_expectedFieldCount) {
            m_expectedFieldCount = row.size();
        } else if (row.size() != *m_expectedFieldCount) {
            throw ImportError(QStringLiteral("has %1 field(s) — the first row has %2")
                                  .arg(QString::number(row.size()), QString::number(*m_expectedFieldCount)),
                              number);
        }
        if (m_request.hasHeaderRow && index == 0)
            return false;
        for (qsizetype c = 0; c < m_columns.names.size(); ++c) {
            const qsizetype position = m_columns.csvIndexes[c];
            if (position < 0 || position >= row.size() || !row[position]) {
                m_batch.append(DBValue::null());
                continue;
            }
            if (!m_columns.checks.isEmpty() && m_columns.checks[c].judges()) {
                if (const auto misfit = m_columns.checks[c].misfit(*row[position]))
                    throw ImportError(*misfit, number, std::nullopt, m_columns.names[c]);
            }
            auto value = DBValueInput::parse(*row[position], m_columns.typeNames[c], m_columns.families[c]);
            if (value.isFailure())
                throw ImportError(value.error().message, number, std::nullopt, m_columns.names[c]);
            m_batch.append(value.value());
        }
        ++m_batchRows;
        return true;
    }

    // Sends the batch. A few INSERTs may be in flight: the session runs them one after
    // another, so the next one is already queued there when one ends, and reading and checking
    // the rows that follow overlaps with the server's work.
    QCoro::Task<void> flush()
    {
        if (m_batchRows == 0)
            co_return;
        if (m_inFlight.size() >= maxInFlight) {
            co_await settleOldest(true);
            throwIfStopped(m_token); // also a stop asked for during that report
        }
        QList<DBValue> parameters = std::exchange(m_batch, {});
        m_batch.reserve(parameters.size());
        QCoro::Task<StatementEnd> insert;
        if (m_batchRows == m_batchSize) {
            // Every full batch has the same statement text: the server parses it once.
            if (!m_fullBatch) {
                m_fullBatch = co_await m_session.prepare(ImportSQLBuilder::insertSQL(m_request.table, m_columns.names,
                                                                                     m_columns.columnTypes, m_batchSize,
                                                                                     m_dialect));
            }
            insert = m_session.executePreparedCounted(*m_fullBatch, std::move(parameters), m_token);
        } else {
            insert = m_session.executeCounted(ImportSQLBuilder::insertSQL(m_request.table, m_columns.names,
                                                                          m_columns.columnTypes, m_batchRows, m_dialect),
                                              std::move(parameters), m_token);
        }
        m_inFlight.push_back({std::move(insert), m_batchRows});
        m_batchRows = 0;
        // A table whose rule replaces its inserts stores nothing of them: the INSERTs' counts are
        // then the rule's, and are shown as such. Looked up right behind the first INSERT, whose
        // lock on the table holds to COMMIT and keeps rules from coming or going: rules looked
        // up before it could still change while it waited for that lock.
        if (!std::exchange(m_rulesAsked, true))
            m_rulesLookup = m_session.insertsReplacedByRule(m_request.table);
    }

    // Waits for the oldest INSERT in flight; on success counts its rows (those it carried, and
    // those the server reports it stored) and, when `report`, reports the progress.
    QCoro::Task<void> settleOldest(bool report)
    {
        InFlight statement = std::move(m_inFlight.front());
        m_inFlight.pop_front();
        // Numbered as in the file, whatever the server stored of the batches before.
        const ImportError::RowRange rows{m_rowsRead + 1, m_rowsRead + statement.rows};
        StatementEnd end;
        try {
            end = co_await std::move(statement.task);
        } catch (const CancellationError &) {
            throw;
        } catch (const DBError &error) {
            m_insertFailed = true;
            throw ImportError(error.errorDescription(), std::nullopt, rows);
        } catch (const std::exception &error) {
            m_insertFailed = true;
            throw ImportError(QString::fromUtf8(error.what()), std::nullopt, rows);
        }
        m_rowsRead += statement.rows;
        // A connection that cannot tell what the statement stored counts the rows it was sent.
        m_rowsStored += end.rowCount.value_or(statement.rows);
        if (m_rulesLookup)
            m_replacedByRule = co_await std::move(*std::exchange(m_rulesLookup, std::nullopt));
        if (report && m_progress)
            co_await m_progress(progress());
    }

    ImportProgress progress() const
    {
        return ImportProgress{m_rowsStored, m_bytesRead, m_totalBytes, m_rowsRead, m_replacedByRule};
    }

    struct InFlight {
        QCoro::Task<StatementEnd> task;
        qint64 rows = 0;
    };
    static constexpr std::size_t maxInFlight = 4;

    const ImportRequest &m_request;
    const LoadColumns m_columns;
    QIODevice &m_file;
    DatabaseConnection &m_session;
    const SQLDialect &m_dialect;
    const ProgressSink &m_progress;
    const std::optional<qint64> m_totalBytes;
    const std::stop_token m_token;
    const int m_batchSize;

    QList<DBValue> m_batch; // the values of the batch's rows, row after row
    qint64 m_batchRows = 0;
    std::deque<InFlight> m_inFlight; // INSERTs sent and not yet awaited, oldest first
    bool m_insertFailed = false;
    qint64 m_rowsRead = 0;   // data rows of the INSERTs that succeeded
    qint64 m_rowsStored = 0; // what the server reported those INSERTs stored
    bool m_rulesAsked = false;
    std::optional<QCoro::Task<bool>> m_rulesLookup; // until the first INSERT has been settled
    bool m_replacedByRule = false;
    qint64 m_bytesRead = 0;
    std::optional<qsizetype> m_expectedFieldCount;
    qint64 m_nextRowIndex = 0; // over all rows of the file, the header included
    std::optional<PreparedStatement> m_fullBatch;
};

} // namespace

QCoro::Task<ImportProgress> load(ImportRequest request, std::shared_ptr<DatabaseConnection> connection,
                                 std::shared_ptr<const SQLDialect> dialect, ProgressSink progress,
                                 std::stop_token token)
{
    requireNoNulCharacter(request.fileURL);
    LoadColumns columns = loadColumns(request);
    if (columns.names.isEmpty())
        throw ImportError(QStringLiteral("no columns are mapped"));

    // Only a regular file: opening a pipe would wait for a writer that may never come, and a
    // device may never end.
    const auto opened = openRegularFile(request.fileURL);
    if (opened.isFailure())
        throw ImportError(
            QStringLiteral("cannot open %1: %2").arg(QFileInfo(request.fileURL).fileName(), opened.error()));
    QFile &file = *opened.value();
    const std::optional<qint64> totalBytes = file.size();

    const std::shared_ptr<DatabaseConnection> session = co_await connection->leaseSession();
    std::exception_ptr failure;
    ImportProgress outcome;
    try {
        SessionLoad work(request, std::move(columns), file, *session, *dialect, progress, totalBytes, token);
        outcome = co_await work.run();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await connection->releaseSession(session);
    if (failure)
        std::rethrow_exception(failure);

    if (progress)
        co_await progress(outcome);
    co_return outcome;
}

QCoro::Task<ImportProgress> run(ImportRequest request, std::shared_ptr<DatabaseConnection> connection,
                                std::shared_ptr<const SQLDialect> dialect, ProgressCallback progress,
                                std::stop_token token)
{
    ProgressSink sink = relayToCurrentThread(std::move(progress));
    co_return co_await runOnWorkerThread(QStringLiteral("import"),
                                         [request = std::move(request), connection = std::move(connection),
                                          dialect = std::move(dialect), sink = std::move(sink),
                                          token = std::move(token)] {
                                             return load(request, connection, dialect, sink, token);
                                         });
}

} // namespace pelidor::ImportRunner
