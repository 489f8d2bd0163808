/*
 * Carries a CSV file from a first sample to a finished import into a database table. Picking a
 * file reads its beginning on a background thread, guesses the format and derives headers, sample
 * rows, types, new-table columns and mappings from it; picking a table fetches its description and
 * proposes mappings, so either may arrive first. Each step gates the next through canContinue(),
 * and start() copies the choices into a request that runs as a coroutine. Setters signal only when
 * a value really changes. Results of background work are applied only if the store still exists
 * and, for the sample and the description, no later choice replaced them.
 */
#include "core/workspace/ImportStore.h"

#include "core/importexport/CSVFormatDetector.h"
#include "core/importexport/CSVTypeInference.h"
#include "core/importexport/ImportError.h"
#include "core/importexport/ImportPlanner.h"
#include "core/importexport/ImportRunner.h"
#include "core/importexport/UTF8StreamDecoder.h"
#include "core/models/ErrorDescription.h"
#include "core/util/Background.h"
#include "core/util/CancellationError.h"
#include "core/util/FileSystemError.h"
#include "core/util/NameForDisplay.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"
#include "core/util/Trim.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace pelidor {

std::optional<ImportStore::Step> ImportStore::stepFromRawValue(int raw)
{
    // The range is checked before the cast because the steps are numbered without gaps: 3 gives
    // Preview, while -1 or 4 gives nothing rather than a value no switch handles.
    if (raw < int(Step::File) || raw > int(Step::Preview))
        return std::nullopt;
    return Step(raw);
}

ImportStore::ImportStore(std::shared_ptr<const SQLDialect> dialect, ConnectionSupplier connectionSupplier,
                         QObject *parent)
    : ObservableStore(parent)
    , m_dialect(std::move(dialect))
    , m_connectionSupplier(std::move(connectionSupplier))
{}

void ImportStore::setMode(ImportTargetMode mode)
{
    set(m_mode, mode, &ImportStore::targetChanged);
}

void ImportStore::setNewTableSchema(QString schema)
{
    set(m_newTableSchema, std::move(schema), &ImportStore::targetChanged);
}

void ImportStore::setNewTableName(QString name)
{
    set(m_newTableName, std::move(name), &ImportStore::targetChanged);
}

void ImportStore::setNewTableColumn(qsizetype index, QString name, QString typeName, bool isPrimaryKey)
{
    if (index < 0 || index >= m_newTableColumns.size())
        return;
    // The edits go into a copy that is compared as a whole, so changing name, type and key
    // together signals once, and an unchanged column not at all. The copy carries csvIndex over,
    // which ties the column to its field in the file.
    NewTableColumn column = m_newTableColumns[index];
    column.name = std::move(name);
    column.typeName = std::move(typeName);
    column.isPrimaryKey = isPrimaryKey;
    if (assign(m_newTableColumns[index], std::move(column)))
        Q_EMIT newTableColumnChanged(index);
}

void ImportStore::setMappingTarget(qsizetype index, std::optional<QString> targetColumn)
{
    if (index < 0 || index >= m_mappings.size())
        return;
    if (assign(m_mappings[index].targetColumn, std::move(targetColumn)))
        Q_EMIT mappingChanged(index);
}

void ImportStore::setMappings(QList<ImportColumnMapping> mappings)
{
    set(m_mappings, std::move(mappings), &ImportStore::mappingsReplaced);
}

void ImportStore::setNewTableColumns(QList<NewTableColumn> columns)
{
    set(m_newTableColumns, std::move(columns), &ImportStore::newTableColumnsReplaced);
}

TableIdentifier ImportStore::newTable() const
{
    // Only the name is trimmed; the schema is passed on as typed. Validation and the import
    // request both take the table from here, so the name that was checked is the name that is
    // used.
    return {m_newTableSchema, trimmedHorizontally(m_newTableName)};
}

std::optional<QString> ImportStore::newTableValidationError() const
{
    // Validates the same draft that the planner builds from the current choices, so the answer
    // changes with each edit of the name or the columns and is not cached.
    const TableIdentifier table = newTable();
    return ImportPlanner::tableDraft(table.schema, table.name, m_newTableColumns).validationError();
}

QString ImportStore::targetDisplayName() const
{
    // The name is trimmed as in newTable(), so the text shows the table that the run will address.
    if (m_mode == ImportTargetMode::CreateTable)
        return QStringLiteral("new table ")
               + nameForDisplay(m_newTableSchema + QLatin1Char('.') + trimmedHorizontally(m_newTableName));
    if (!m_targetTable)
        return QStringLiteral("?");
    return nameForDisplay(m_targetTable->displayName());
}

bool ImportStore::canContinue() const
{
    // File needs at least one header, so an empty file holds the wizard there; the loading flag
    // matters because the previous file's headers remain until the new sample arrives. For an
    // existing table, Target waits for its description, not just for the choice. Mapping asks for
    // one mapped column; the others may stay unmapped and are left out of the preview.
    switch (m_step) {
    case Step::File:
        return m_fileURL && !m_sampleError && !m_isLoadingSample && !m_headers.isEmpty();
    case Step::Target:
        if (m_mode == ImportTargetMode::CreateTable)
            return !newTableValidationError();
        return m_targetInfo.has_value();
    case Step::Mapping:
        return std::any_of(m_mappings.cbegin(), m_mappings.cend(),
                           [](const ImportColumnMapping &mapping) { return mapping.targetColumn.has_value(); });
    case Step::Preview:
        return true;
    }
    Q_UNREACHABLE();
}

QStringList ImportStore::previewColumns() const
{
    // Columns are listed in the same order, and unmapped ones skipped by the same test, as in
    // previewRows(); change both together or the values will stand under the wrong names.
    QStringList columns;
    if (m_mode == ImportTargetMode::CreateTable) {
        for (const NewTableColumn &column : m_newTableColumns)
            columns.append(column.name);
    } else {
        for (const ImportColumnMapping &mapping : m_mappings) {
            if (mapping.targetColumn)
                columns.append(*mapping.targetColumn);
        }
    }
    return columns;
}

QList<CSVRow> ImportStore::previewRows() const
{
    // First collects which CSV field feeds each preview column, then picks those fields from every
    // row. With fields 0 and 2 mapped and 1 not, the positions are 0 and 2, and a row of a, b, c
    // becomes a, c.
    QList<qsizetype> positions;
    if (m_mode == ImportTargetMode::CreateTable) {
        for (const NewTableColumn &column : m_newTableColumns)
            positions.append(column.csvIndex);
    } else {
        for (const ImportColumnMapping &mapping : m_mappings) {
            if (mapping.targetColumn)
                positions.append(mapping.csvIndex);
        }
    }
    QList<CSVRow> rows;
    const qsizetype count = std::min(m_sampleRows.size(), previewRowLimit);
    for (qsizetype r = 0; r < count; ++r) {
        const CSVRow &sampleRow = m_sampleRows[r];
        CSVRow row;
        row.reserve(positions.size());
        // CSV rows may be shorter than the header, so a position beyond the row's end gives null
        // and each preview row keeps one field per column.
        for (const qsizetype position : std::as_const(positions))
            row.append(position >= 0 && position < sampleRow.size() ? sampleRow[position] : std::nullopt);
        rows.append(std::move(row));
    }
    return rows;
}

ImportStore::Sample ImportStore::readSample(const QString &path, qint64 limit)
{
    // Names only the file, without its folder, in the text the user sees.
    const auto failure = [&](const QString &reason) {
        return FileSystemError(QStringLiteral("cannot read %1: %2").arg(QFileInfo(path).fileName(), reason));
    };
    requireNoNulCharacter(path);
    // Only a regular file: opening a pipe would hold a thread of the pool until a writer came.
    const auto opened = openRegularFile(path);
    if (opened.isFailure())
        throw failure(opened.error());
    QFile &file = *opened.value();
    // The buffer starts uninitialized and is cut to the bytes actually read before decoding, so
    // leftover memory never reaches the text. A read of 0 bytes is an empty file, not an error;
    // only a negative result fails.
    QByteArray bytes(limit, Qt::Uninitialized);
    const qint64 read = file.read(bytes.data(), limit);
    if (read < 0)
        throw failure(file.errorString());
    bytes.truncate(read);
    // Nothing is proposed from a file that the import would refuse. A sequence cut by the limit
    // is no fault: the rest of it was not read.
    const bool truncated = read == limit;
    UTF8StreamDecoder decoder(UTF8StreamDecoder::ByteOrderMark::Drop, UTF8StreamDecoder::IllFormed::Stop);
    QString text = decoder.decode(bytes);
    if (!truncated)
        text += decoder.finish();
    // Checked after finish() as well, so a sequence left incomplete at the real end of the file is
    // reported too.
    if (decoder.fault())
        throw ImportError(QFileInfo(path).fileName() + QStringLiteral(", ")
                          + ImportError::notUTF8Text(*decoder.fault()).message());
    return {text, truncated};
}

void ImportStore::selectFile(const QString &path)
{
    // Taking a new ticket first makes an earlier load stale, so a slow read of the previous file
    // cannot overwrite this one. Clearing the table name lets reparseSample() propose one from the
    // new file.
    const KeptTask::Ticket ticket = m_sampleLoadTask.start();
    set(m_fileURL, std::optional(path), &ImportStore::sampleChanged);
    set(m_fileName, QFileInfo(path).fileName(), &ImportStore::sampleChanged);
    set(m_sampleError, std::optional<QString>(), &ImportStore::sampleChanged);
    set(m_isLoadingSample, true, &ImportStore::sampleChanged);
    set(m_newTableName, QString(), &ImportStore::targetChanged);

    // The store, ticket and path are parameters rather than captures: parameters are copied into
    // the coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<ImportStore> self, KeptTask::Ticket ticket, QString path) -> QCoro::Task<void> {
        std::optional<Sample> sample;
        QString error;
        try {
            sample = co_await runInBackground([path] { return readSample(path, sampleByteLimit); });
        } catch (...) {
            error = errorDescription(std::current_exception());
        }
        // While the read was awaited, the store may have been destroyed or another file chosen.
        // This must come before any use of the members, and it drops a stale error just as it
        // drops a stale sample.
        if (!self || !self->m_sampleLoadTask.isCurrent(ticket))
            co_return;
        self->m_sampleLoadTask.finish(ticket);
        self->set(self->m_isLoadingSample, false, &ImportStore::sampleChanged);
        // On failure the old headers and rows are removed, so nothing of the previous file is
        // shown under the new name.
        if (!sample) {
            self->set(self->m_sampleError, std::optional(error), &ImportStore::sampleChanged);
            self->set(self->m_headers, QStringList(), &ImportStore::sampleChanged);
            self->set(self->m_sampleRows, QList<CSVRow>(), &ImportStore::sampleChanged);
            co_return;
        }
        // The decoded text is kept so that a later change of delimiter or header switch can parse
        // it again without reading the file.
        self->m_sampleText = std::move(sample->text);
        self->m_sampleWasTruncated = sample->truncated;
        const CSVFormatGuess guess = CSVFormatDetector::detect(self->m_sampleText);
        self->set(self->m_delimiter, guess.delimiter, &ImportStore::sampleChanged);
        self->set(self->m_hasHeaderRow, guess.hasHeaderRow, &ImportStore::sampleChanged);
        self->reparseSample();
    }(QPointer(this), ticket, path);
}

void ImportStore::reparseSample()
{
    // Only the header and the sample rows are kept, and the last row matters only when it is
    // among them: a row or two past those is enough to know.
    QList<CSVRow> rows = CSVStreamParser::leadingRows(m_sampleText, m_delimiter, sampleRowLimit + 2);
    // With a full 102 rows the last one needs no removal: at least one row is cut off below
    // anyway, leaving 100. With 40 rows from a truncated sample, the last could be half a row and
    // would distort the inferred types, so 39 remain.
    if (m_sampleWasTruncated && !rows.isEmpty() && rows.size() < sampleRowLimit + 2)
        rows.removeLast(); // the sample may end inside it

    QStringList headers;
    if (!rows.isEmpty()) {
        // The header row is taken out of the data before types are inferred, or its names would
        // count as values. A null name in the third field becomes "column 3"; without a header
        // row, the first row's width decides how many placeholders are made.
        if (m_hasHeaderRow) {
            const CSVRow header = rows.takeFirst();
            for (qsizetype i = 0; i < header.size(); ++i)
                headers.append(header[i].value_or(QStringLiteral("column %1").arg(i + 1)));
        } else {
            headers = ImportPlanner::placeholderHeaders(rows.first().size());
        }
    }
    if (rows.size() > sampleRowLimit)
        rows.resize(sampleRowLimit);
    QStringList types = CSVTypeInference::inferredTypes(rows, headers.size());

    set(m_headers, headers, &ImportStore::sampleChanged);
    set(m_sampleRows, std::move(rows), &ImportStore::sampleChanged);
    set(m_inferredTypes, types, &ImportStore::sampleChanged);
    setNewTableColumns(ImportPlanner::newTableColumns(headers, types));
    // A name the user typed survives a change of format; only an empty one is filled in.
    if (m_newTableName.isEmpty())
        setNewTableName(ImportPlanner::defaultTableName(m_fileName));
    // Without a description there is nothing to map to; selectExistingTable() then proposes the
    // mappings once it arrives.
    if (m_targetInfo)
        setMappings(ImportPlanner::suggestMappings(headers, ImportPlanner::suggestedTargetColumns(*m_targetInfo)));
}

void ImportStore::overrideFormat(const QString &delimiter, bool hasHeaderRow)
{
    set(m_delimiter, delimiter, &ImportStore::sampleChanged);
    set(m_hasHeaderRow, hasHeaderRow, &ImportStore::sampleChanged);
    reparseSample();
}

void ImportStore::selectExistingTable(const TableIdentifier &table)
{
    // The old description is dropped at once, which keeps canContinue() false at the Target step
    // until the new one has loaded.
    const KeptTask::Ticket ticket = m_infoTask.start();
    set(m_targetTable, std::optional(table), &ImportStore::targetChanged);
    set(m_targetInfo, std::optional<TableInfo>(), &ImportStore::targetChanged);
    set(m_targetError, std::optional<QString>(), &ImportStore::targetChanged);

    [](QPointer<ImportStore> self, KeptTask::Ticket ticket, TableIdentifier table) -> QCoro::Task<void> {
        std::optional<TableInfo> info;
        QString error;
        try {
            const std::shared_ptr<DatabaseConnection> connection = co_await self->m_connectionSupplier();
            // Getting a connection may take a while, so the query is skipped if the store is gone
            // or another table was chosen meanwhile. The empty info is then not taken for a
            // failure, since the check after the try returns first.
            if (self && self->m_infoTask.isCurrent(ticket))
                info = co_await connection->tableInfo(table);
        } catch (...) {
            error = errorDescription(std::current_exception());
        }
        if (!self || !self->m_infoTask.isCurrent(ticket))
            co_return;
        self->m_infoTask.finish(ticket);
        if (!info) {
            self->set(self->m_targetError, std::optional(error), &ImportStore::targetChanged);
            co_return;
        }
        if (self->m_targetTable != table)
            co_return;
        // Computed before info is moved into the member, after which it can no longer be read.
        const QStringList columns = ImportPlanner::suggestedTargetColumns(*info);
        self->set(self->m_targetInfo, std::move(info), &ImportStore::targetChanged);
        self->setMappings(ImportPlanner::suggestMappings(self->m_headers, columns));
    }(QPointer(this), ticket, table);
}

void ImportStore::advance()
{
    if (!canContinue())
        return;
    // A new table takes its columns straight from the file, so Target leads directly to Preview
    // and Mapping is passed over; goBack() skips it in the same way.
    const bool createTable = m_mode == ImportTargetMode::CreateTable;
    switch (m_step) {
    case Step::File:
        set(m_step, Step::Target, &ImportStore::stepChanged);
        break;
    case Step::Target:
        set(m_step, createTable ? Step::Preview : Step::Mapping, &ImportStore::stepChanged);
        break;
    case Step::Mapping:
        set(m_step, Step::Preview, &ImportStore::stepChanged);
        break;
    case Step::Preview:
        break;
    }
}

void ImportStore::goBack()
{
    // Cleared even on the first page, where the step itself does not change.
    setCancelNotice(std::nullopt);
    const bool createTable = m_mode == ImportTargetMode::CreateTable;
    switch (m_step) {
    case Step::File:
        break;
    case Step::Target:
        set(m_step, Step::File, &ImportStore::stepChanged);
        break;
    case Step::Mapping:
        set(m_step, Step::Target, &ImportStore::stepChanged);
        break;
    case Step::Preview:
        set(m_step, createTable ? Step::Target : Step::Mapping, &ImportStore::stepChanged);
        break;
    }
}

void ImportStore::start()
{
    if (m_phase.kind() == Phase::Kind::Running || !m_fileURL)
        return;
    // The choices are copied, so edits made during the run do not affect it.
    ImportRequest request{.fileURL = *m_fileURL,
                          .delimiter = m_delimiter,
                          .hasHeaderRow = m_hasHeaderRow,
                          .mode = m_mode,
                          .mappings = m_mappings,
                          .newTableColumns = m_newTableColumns};
    if (m_mode == ImportTargetMode::CreateTable) {
        if (newTableValidationError())
            return;
        request.table = newTable();
        // A type still as proposed, even one changed and changed back, was judged on the sample
        // alone: the run holds the rest of the file to it.
        for (const NewTableColumn &column : m_newTableColumns) {
            // For example, a column proposed as integer and still integer is marked as proposed,
            // while one changed to text is not. The lookup goes by csvIndex, since that is how the
            // inferred types are ordered.
            if (column.csvIndex < m_inferredTypes.size() && column.typeName == m_inferredTypes[column.csvIndex])
                request.proposedTypeColumns.insert(column.csvIndex);
        }
    } else {
        // The chosen table alone is not enough: its description supplies the column types the
        // request carries.
        if (!m_targetTable || !m_targetInfo)
            return;
        request.table = *m_targetTable;
        for (const ColumnInfo &column : m_targetInfo->columns)
            request.columnTypes.insert(column.name, column.typeName);
    }
    setCancelNotice(std::nullopt);
    set(m_phase, Phase::running(), &ImportStore::phaseChanged);
    set(m_progress, ImportProgress{}, &ImportStore::progressChanged);
    // A stop request cannot be withdrawn, so each run gets a fresh source; reusing one that was
    // cancelled would stop the new run immediately.
    m_runStop = std::stop_source();

    [](QPointer<ImportStore> self, ImportRequest request, std::shared_ptr<const SQLDialect> dialect,
       std::stop_token token) -> QCoro::Task<void> {
        try {
            const std::shared_ptr<DatabaseConnection> connection = co_await self->m_connectionSupplier();
            // A cancel during the wait for a connection ends here, before the runner starts.
            // Throwing leads it into the same handler as a cancel in the middle of the run.
            if (token.stop_requested())
                throw CancellationError();
            const ImportProgress outcome = co_await ImportRunner::run(
                request, connection, dialect,
                [self](const ImportProgress &progress) {
                    if (self)
                        self->set(self->m_progress, progress, &ImportStore::progressChanged);
                },
                token);
            if (!self)
                co_return;
            // The final counts are stored before the phase changes, so whoever reacts to the
            // finished phase already reads them. The callback comes last and names the request's
            // table, not whatever is chosen by then.
            self->set(self->m_progress, outcome, &ImportStore::progressChanged);
            self->set(self->m_phase, Phase::finished(outcome.rowsImported), &ImportStore::phaseChanged);
            if (self->onImported)
                self->onImported(request.table, request.mode);
        } catch (const CancellationError &) {
            // The run ends only once its statements have ended on the server, and it commits
            // nothing when cancelled: its transaction was discarded with its session.
            if (self) {
                // The notice is set before the phase returns to configuring, so it is already
                // there when that change is announced.
                self->setCancelNotice(QStringLiteral("Import cancelled: nothing was stored."));
                self->set(self->m_phase, Phase::configuring(), &ImportStore::phaseChanged);
            }
        } catch (...) {
            if (self)
                self->set(self->m_phase, Phase::failed(errorDescription(std::current_exception())),
                          &ImportStore::phaseChanged);
        }
    }(QPointer(this), std::move(request), m_dialect, m_runStop.get_token());
}

QString ImportStore::finishedText() const
{
    return m_progress.summary(targetDisplayName());
}

void ImportStore::setCancelNotice(std::optional<QString> notice)
{
    if (assign(m_cancelNotice, std::move(notice)))
        Q_EMIT phaseChanged();
}

void ImportStore::cancel()
{
    // Only asks the run to stop. The phase stays running until the coroutine sees the request and
    // ends, and a run that completes first is still reported as finished.
    m_runStop.request_stop();
}

void ImportStore::teardown()
{
    // Cancelling the two tasks and requesting the stop come before the sample is dropped. When no
    // import is running, the stop request has no lasting effect, because start() replaces the
    // source.
    m_sampleLoadTask.cancel();
    m_infoTask.cancel();
    m_runStop.request_stop();
    m_sampleText.clear();
    set(m_sampleRows, QList<CSVRow>(), &ImportStore::sampleChanged);
}

} // namespace pelidor
