// SQLEditorStore: whether a result can be edited, staging edits over its rows, the rows as the
// grid shows them, and how a copy writes them (the values it reads again are the re-reads').

#include "core/workspace/SQLEditorStore.h"

#include "core/importexport/CopyFormatters.h"
#include "core/importexport/InsertColumns.h"
#include "core/models/ColumnValueForm.h"
#include "core/models/DBValueInput.h"
#include "core/sql/SQLStatementClassifier.h"

#include <QSet>

#include <algorithm>

namespace pelidor {

namespace {

using EditableResult = ResultEditability::EditableResult;

const QString ReadOnly = QStringLiteral("result is read-only");
const QString ColumnNotEditable = QStringLiteral("column is not editable");
const QString KeyMissing = QStringLiteral("row cannot be edited (primary-key value missing or truncated)");
const QString CellTruncated = QStringLiteral(
    "value is truncated \u2014 editing would overwrite it with the preview; use the inspector");
const QString StagedForDelete = QStringLiteral("row is staged for delete \u2014 unstage it first");

// The rows whose shown values or state differ between two staged sets, by key.
QSet<PrimaryKeyValue> changedRows(const StagedEditSet &before, const StagedEditSet &after)
{
    QSet<PrimaryKeyValue> keys;
    const auto consider = [&](const PrimaryKeyValue &key) {
        if (before.deletes().contains(key) != after.deletes().contains(key)
            || before.updates().value(key) != after.updates().value(key))
            keys.insert(key);
    };
    for (const StagedEditSet *edits : {&before, &after}) {
        for (auto it = edits->updates().cbegin(); it != edits->updates().cend(); ++it)
            consider(it.key());
        for (const PrimaryKeyValue &key : edits->deletes())
            consider(key);
    }
    return keys;
}

// A value as typed, cut for the grid. Of its stored form only the part shown is known: the server
// keeps its own form of what was written (jsonb spaces and orders it, char(n) pads it), which may
// differ past the cut, so the cell keeps no whole length or digest to hold a read of it to.
GridCell typedCell(const DBValue &value)
{
    GridCell cell = GridCell::make(value, GridCell::textCap, GridCell::byteCap);
    cell.wholeLength = 0;
    cell.wholeDigest = 0;
    return cell;
}

// Puts a row's staged values into the cells of the columns that show them.
// `whole` keeps them whole, for a copy, where the grid shows them cut.
void overlay(SQLResultSet::Row &row, const EditableResult &editable, const QHash<QString, DBValue> &values,
             bool whole = false)
{
    for (auto column = editable.columnNames.cbegin(); column != editable.columnNames.cend(); ++column) {
        const auto value = values.constFind(column.value());
        if (column.key() < row.size() && value != values.cend())
            row[column.key()] = whole ? GridCell{*value, false} : typedCell(*value);
    }
}

} // namespace

const ResultEditability::EditableResult *SQLEditorStore::editableResult(qint64 resultID) const
{
    const int index = resultIndex(resultID);
    if (index < 0)
        return nullptr;
    const std::optional<ResultEditability> &editability = m_results[index].editability;
    return editability && editability->isEditable() ? &editability->editableResult() : nullptr;
}

QCoro::Task<> SQLEditorStore::resolveEditability(QPointer<SQLEditorStore> self, qint64 resultID, std::stop_token token)
{
    if (!self)
        co_return;
    const int index = self->resultIndex(resultID);
    if (index < 0 || self->m_results[index].rows.isEmpty())
        co_return;
    // Ids start again with every run: the set found after the lookup must be of the same run.
    const qint64 run = self->m_runGeneration;

    // A description only for columns that all come from one table; a computed column has none.
    QSet<quint32> tables;
    bool anyComputed = false;
    for (const QueryColumn &column : self->m_results[index].columns) {
        if (column.sourceTableID)
            tables.insert(*column.sourceTableID);
        else
            anyComputed = true;
    }
    std::optional<TableInfo> info;
    // How many reads of the table a row draws on, when read with its description.
    std::optional<std::optional<int>> traced;
    const QString sql = self->m_results[index].sourceSQL;
    const bool explainable = SQLStatementClassifier::isExplainable(sql);
    if (!anyComputed && tables.size() == 1) {
        const quint32 oid = *tables.cbegin();
        if (const auto cached = self->m_tableInfoByOID.constFind(oid); cached != self->m_tableInfoByOID.cend()) {
            info = *cached;
        } else if (const std::shared_ptr<DatabaseConnection> session = self->m_session) {
            // The description and the trace in one go: a failure of either is not reported, and
            // the set gets the verdict for what could not be read.
            DatabaseConnection::SourceTableTrace trace;
            try {
                trace = co_await session->traceSourceTable(explainable ? sql : QString(), oid, token);
            } catch (...) {
            }
            if (!self || self->m_runGeneration != run)
                co_return;
            info = trace.info;
            if (explainable)
                traced = trace.readsPerRow;
            if (info && self->m_tableInfoByOID.size() < tableInfoCacheLimit)
                self->m_tableInfoByOID.insert(oid, *info);
        }
    }

    int now = self->resultIndex(resultID);
    if (now < 0)
        co_return;
    ResultEditability editability = ResultEditability::evaluate(self->m_results[now].columns, info);
    if (editability.isEditable()) {
        // The columns name the table, not which read of it: in a self-join a row's key and the
        // column edited can come from two rows. Editable only when a row draws on one read.
        const quint32 oid = *tables.cbegin();
        std::optional<int> reads = traced.value_or(std::nullopt);
        if (const std::shared_ptr<DatabaseConnection> session = self->m_session; !traced && session && explainable) {
            try {
                reads = co_await session->sourceTableReadsPerRow(sql, oid, token);
            } catch (...) {
                // Not reported: the set is read-only as one that could not be traced.
            }
            if (!self || self->m_runGeneration != run)
                co_return;
            now = self->resultIndex(resultID);
            if (now < 0)
                co_return;
        }
        if (reads != 1) {
            editability = ResultEditability::readOnly(reads && *reads > 1
                                                          ? ResultEditability::ReadOnlyReason::TableReadMoreThanOnce
                                                          : ResultEditability::ReadOnlyReason::RowsNotTraced);
        }
    }
    SQLResultSet &set = self->m_results[now];
    set.editability = std::move(editability);
    Q_EMIT self->resultChanged(resultID);
    self->bumpResultsGeneration();
}

qint64 SQLEditorStore::resultEditCount(qint64 resultID) const
{
    const auto edits = m_resultEdits.constFind(resultID);
    return edits == m_resultEdits.cend() ? 0 : edits->changeCount();
}

SQLEditorStore::ResultDisplay SQLEditorStore::resultDisplay(qint64 resultID) const
{
    const int index = resultIndex(resultID);
    if (index < 0)
        return {};
    const SQLResultSet &set = m_results[index];
    const auto edits = m_resultEdits.constFind(resultID);
    const EditableResult *editable = editableResult(resultID);
    if (edits == m_resultEdits.cend() || edits->isEmpty() || !editable)
        return {set.rows, {}};

    ResultDisplay display{set.rows, QList<std::optional<RowEditState>>(set.rows.size())};
    for (qsizetype i = 0; i < display.rows.size(); ++i) {
        Row &row = display.rows[i];
        const std::optional<PrimaryKeyValue> key = primaryKey(row, editable->pkColumnIndices);
        if (!key)
            continue;
        if (edits->deletes().contains(*key)) {
            display.states[i] = RowEditState::Deleted;
            continue;
        }
        const auto staged = edits->updates().constFind(*key);
        if (staged == edits->updates().cend())
            continue;
        display.states[i] = RowEditState::Updated;
        overlay(row, *editable, *staged);
    }
    return display;
}

std::optional<QString> SQLEditorStore::stageResultEdit(qint64 resultID, int rowIndex, const QString &column,
                                                       const QString &text)
{
    return stageResultValue(resultID, {rowIndex}, column, text);
}

std::optional<QString> SQLEditorStore::stageResultNull(qint64 resultID, const QList<int> &rowIndices,
                                                       const QString &column)
{
    return stageResultValue(resultID, rowIndices, column, std::nullopt);
}

// `text` is the typed value; none stages NULL. Every row is checked on a copy of the staged
// set, which is stored only when all of them passed.
std::optional<QString> SQLEditorStore::stageResultValue(qint64 resultID, const QList<int> &rowIndices,
                                                        const QString &column, const std::optional<QString> &text)
{
    const EditableResult *editable = editableResult(resultID);
    if (!editable)
        return ReadOnly;
    const SQLResultSet &set = m_results[resultIndex(resultID)];
    const auto shown = std::find_if(set.columns.cbegin(), set.columns.cend(),
                                    [&](const QueryColumn &candidate) { return candidate.name == column; });
    if (shown == set.columns.cend())
        return ColumnNotEditable;
    const int columnIndex = int(shown - set.columns.cbegin());
    const auto tableColumn = editable->columnNames.constFind(columnIndex);
    if (tableColumn == editable->columnNames.cend())
        return ColumnNotEditable;
    if (const auto generated = editable->readOnlyColumns.constFind(*tableColumn);
        generated != editable->readOnlyColumns.cend())
        return *generated;

    DBValue value = DBValue::null();
    if (text) {
        const auto typeName = editable->columnTypes.constFind(*tableColumn);
        if (typeName == editable->columnTypes.cend())
            return ColumnNotEditable;
        auto parsed = DBValueInput::parse(*text, *typeName);
        if (parsed.isFailure())
            return parsed.error().message;
        value = parsed.value();
    } else if (!editable->nullableColumns.contains(*tableColumn)) {
        return QStringLiteral("\u201c") + *tableColumn + QStringLiteral("\u201d is NOT NULL");
    }

    const QString typeName = editable->columnTypes.value(*tableColumn);
    const DBValue stored = ColumnValueForm::stored(value, typeName);
    StagedEditSet edits = m_resultEdits.value(resultID, StagedEditSet(resultEditLimit));
    QList<int> indices = rowIndices;
    std::sort(indices.begin(), indices.end());
    for (const int index : indices) {
        if (index < 0 || index >= set.rows.size())
            return KeyMissing;
        const Row &row = set.rows[index];
        const std::optional<PrimaryKeyValue> key = primaryKey(row, editable->pkColumnIndices);
        if (!key)
            return KeyMissing;
        const GridCell *cell = columnIndex < row.size() ? &row[columnIndex] : nullptr;
        if (cell && cell->isTruncated)
            return CellTruncated;
        if (cell && ColumnValueForm::stored(cell->value, typeName) == stored) {
            // The returned value typed back: nothing to write for this cell any more.
            edits.revertUpdate(*key, *tableColumn);
        } else if (!edits.stageUpdate(*key, *tableColumn, value)) {
            if (edits.deletes().contains(*key))
                return StagedForDelete;
            return QStringLiteral("staged-change limit reached (%1)").arg(edits.maxChanges());
        }
    }
    replaceResultEdits(resultID, std::move(edits));
    return std::nullopt;
}

void SQLEditorStore::toggleResultDelete(qint64 resultID, const QList<int> &rowIndices)
{
    const EditableResult *editable = editableResult(resultID);
    if (!editable)
        return;
    const QList<Row> &rows = m_results[resultIndex(resultID)].rows;
    StagedEditSet edits = m_resultEdits.value(resultID, StagedEditSet(resultEditLimit));
    for (const int index : rowIndices) {
        if (index < 0 || index >= rows.size())
            continue;
        const std::optional<PrimaryKeyValue> key = primaryKey(rows[index], editable->pkColumnIndices);
        if (!key)
            continue;
        if (edits.deletes().contains(*key))
            edits.unstageDelete(*key);
        else
            edits.stageDelete(*key); // an untouched row beyond the limit is skipped silently
    }
    replaceResultEdits(resultID, std::move(edits));
}

void SQLEditorStore::discardResultEdits(qint64 resultID)
{
    replaceResultEdits(resultID, std::nullopt);
}

void SQLEditorStore::replaceResultEdits(qint64 resultID, std::optional<StagedEditSet> edits)
{
    const StagedEditSet none(resultEditLimit);
    const StagedEditSet before = m_resultEdits.value(resultID, none);
    const StagedEditSet &after = edits ? *edits : none;
    const QSet<PrimaryKeyValue> rows = changedRows(before, after);
    const bool countChanged = before.changeCount() != after.changeCount();
    if (edits)
        m_resultEdits.insert(resultID, std::move(*edits));
    else
        m_resultEdits.remove(resultID);
    if (countChanged || !rows.isEmpty())
        Q_EMIT resultEditsChanged(resultID);
    if (const EditableResult *editable = editableResult(resultID); editable && !rows.isEmpty()) {
        const QList<Row> &shown = m_results[resultIndex(resultID)].rows;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const std::optional<PrimaryKeyValue> key = primaryKey(shown[i], editable->pkColumnIndices);
            if (key && rows.contains(*key))
                Q_EMIT resultRowChanged(resultID, int(i));
        }
    }
    bumpResultsGeneration();
}

void SQLEditorStore::applyResultEdits(qint64 resultID, const StagedEditSet &persisted)
{
    // The rows get what was written even when the staged set was discarded meanwhile: the
    // server holds it now.
    // The grid shows the rows anew: a value typed there while the persist ran stands on the rows
    // going now, and is staged on them first (it stays staged: it was not part of this persist).
    // A text refused here cannot hold the rows back, and goes with them.
    m_openInputs->takeAll();
    const ResultEditability::EditableResult *editable = editableResult(resultID);
    if (!editable)
        return;
    SQLResultSet &set = m_results[resultIndex(resultID)];
    QList<Row> rows;
    rows.reserve(set.rows.size());
    for (Row &row : set.rows) {
        const std::optional<PrimaryKeyValue> key = primaryKey(row, editable->pkColumnIndices);
        if (key && persisted.deletes().contains(*key))
            continue;
        if (key) {
            if (const auto written = persisted.updates().constFind(*key); written != persisted.updates().cend())
                overlay(row, *editable, *written);
        }
        rows.append(std::move(row));
    }
    set.rows = std::move(rows);
    set.holdsWrittenValues = true;
    Q_EMIT resultRowsReplaced(resultID);
    StagedEditSet rest = m_resultEdits.value(resultID).withoutPersisted(persisted);
    replaceResultEdits(resultID, rest.isEmpty() ? std::nullopt : std::optional(std::move(rest)));
}

QList<SQLEditorStore::Row> SQLEditorStore::wholeDisplayRows(qint64 resultID) const
{
    const int index = resultIndex(resultID);
    if (index < 0)
        return {};
    QList<Row> rows = m_results[index].rows;
    const auto edits = m_resultEdits.constFind(resultID);
    const EditableResult *editable = editableResult(resultID);
    if (edits == m_resultEdits.cend() || !editable)
        return rows;
    for (Row &row : rows) {
        const std::optional<PrimaryKeyValue> key = primaryKey(row, editable->pkColumnIndices);
        if (!key || edits->deletes().contains(*key))
            continue;
        if (const auto staged = edits->updates().constFind(*key); staged != edits->updates().cend())
            overlay(row, *editable, *staged, true);
    }
    return rows;
}

std::pair<QStringList, QList<qsizetype>> SQLEditorStore::copyColumns(qint64 resultID, CopyFormat format) const
{
    const int index = resultIndex(resultID);
    if (index < 0)
        return {};
    const SQLResultSet &set = m_results[index];
    QStringList names;
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < set.columns.size(); ++i) {
        names.append(set.columns[i].name);
        positions.append(i);
    }
    if (const EditableResult *editable = editableResult(resultID); editable && format == CopyFormat::SqlInsert) {
        QList<ColumnInfo> columns;
        for (int i = 0; i < int(set.columns.size()); ++i) {
            ColumnInfo column;
            column.name = editable->columnNames.value(i);
            column.generation = editable->generations.value(column.name, ColumnInfo::Generation::None);
            columns.append(std::move(column));
        }
        positions = InsertColumns::of(columns).positions;
    }
    return {names, positions};
}

std::function<QString(const QList<SQLEditorStore::Row> &, const QList<int> &)> SQLEditorStore::copyWriter(
    qint64 resultID, CopyFormat format) const
{
    const int index = resultIndex(resultID);
    if (index < 0)
        return [](const QList<Row> &, const QList<int> &) { return QString(); };
    const SQLResultSet &set = m_results[index];
    const std::shared_ptr<const SQLDialect> dialect = m_dialect;
    const EditableResult *editable = editableResult(resultID);
    if (editable && format == CopyFormat::SqlInsert) {
        // The rows go back into their table as a table's own rows do: under the names of the
        // table's columns, whatever the query called them.
        QList<ColumnInfo> columns;
        columns.reserve(set.columns.size());
        for (int i = 0; i < int(set.columns.size()); ++i) {
            ColumnInfo column;
            column.name = editable->columnNames.value(i);
            column.generation = editable->generations.value(column.name, ColumnInfo::Generation::None);
            columns.append(std::move(column));
        }
        return [columns, table = editable->table, dialect, format](const QList<Row> &rows, const QList<int> &indices) {
            return CopyFormatters::tableGridRows(format, columns, rows, indices, table, *dialect);
        };
    }
    QStringList columns;
    columns.reserve(set.columns.size());
    for (const QueryColumn &column : set.columns)
        columns.append(column.name);
    return [columns, dialect, format](const QList<Row> &rows, const QList<int> &indices) {
        // A result that is not one table's goes to a stand-in table, under the names it shows.
        const TableIdentifier standIn{QStringLiteral("public"), QStringLiteral("query_result")};
        return CopyFormatters::gridRows(format, columns, rows, indices, standIn, *dialect);
    };
}

QString SQLEditorStore::copyText(qint64 resultID, const QList<int> &rowIndices, CopyFormat format) const
{
    return copyWriter(resultID, format)(resultDisplay(resultID).rows, rowIndices);
}

} // namespace pelidor
