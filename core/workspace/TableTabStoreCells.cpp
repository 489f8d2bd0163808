// TableTabStore: whole values of cut cells, foreign-key jumps and copying rows.

#include "core/workspace/TableTabStore.h"

#include "core/driver/BrowseSQLBuilder.h"
#include "core/driver/ForeignKeyJump.h"
#include "core/importexport/CopyFormatters.h"
#include "core/importexport/GridCopy.h"
#include "core/importexport/InsertColumns.h"
#include "core/models/DBError.h"
#include "core/util/CancellationError.h"

#include <algorithm>

namespace pelidor {

namespace {

DBError rowNoLongerExists()
{
    return DBError(DBError::Stage::Sql, QStringLiteral("row no longer exists"));
}

} // namespace

QCoro::Task<DBValue> TableTabStore::fetchFullCellValue(int rowIndex, QString column, std::stop_token token)
{
    return runFetchFullCellValue(QPointer(this), rowIndex, std::move(column), std::move(token));
}

// The same read as a copy's: the value shown is the row's own or none at all, never another
// row's that now stands at its place or a value changed since the grid's preview of it.
QCoro::Task<DBValue> TableTabStore::runFetchFullCellValue(QPointer<TableTabStore> self, int rowIndex, QString column,
                                                          std::stop_token token)
{
    const qsizetype position = columnPosition(self->m_displayedColumns, column);
    const QHash<int, QList<DBValue>> read = co_await readShownRows(self, {rowIndex}, std::move(token),
                                                                   GridCopy::ReadFailure::Throw);
    const auto values = read.constFind(rowIndex);
    if (position < 0 || values == read.cend() || position >= values->size())
        throw rowNoLongerExists();
    co_return values->at(position);
}

std::optional<ForeignKeyInfo> TableTabStore::foreignKey(const QString &column) const
{
    if (!m_info)
        return std::nullopt;
    return ForeignKeyJump::foreignKey(column, *m_info);
}

std::optional<TableTabStore::ForeignKeyTarget> TableTabStore::fkJumpTarget(int rowIndex, const QString &column) const
{
    if (!m_info || rowIndex < 0 || rowIndex >= m_rows.size())
        return std::nullopt;
    const std::optional<ForeignKeyInfo> fk = foreignKey(column);
    if (!fk)
        return std::nullopt;
    // The loaded values: a staged value is not in the database yet.
    const Row &row = m_rows[rowIndex];
    QHash<QString, DBValue> values;
    for (qsizetype c = 0; c < m_displayedColumns.size() && c < row.size(); ++c) {
        if (!row[c].isTruncated)
            values.insert(m_displayedColumns[c].name, row[c].value);
    }
    std::optional<QList<FilterPredicate>> predicates = ForeignKeyJump::predicates(*fk, values);
    if (!predicates)
        return std::nullopt;
    return ForeignKeyTarget{fk->referencedTable, std::move(*predicates)};
}

QString TableTabStore::copyText(const QList<int> &rowIndices, CopyFormat format) const
{
    return CopyFormatters::tableGridRows(format, m_displayedColumns, m_displayRows, rowIndices, m_table, *m_dialect);
}

TableTabStore::Row TableTabStore::wholeDisplayRow(qsizetype rowIndex) const
{
    Row row = m_displayRows.value(rowIndex);
    const auto stagedValue = [&](qsizetype c) -> std::optional<DBValue> {
        const QString &name = m_displayedColumns[c].name;
        if (rowIndex >= m_rows.size()) {
            const qsizetype k = rowIndex - m_rows.size();
            if (k >= m_edits.inserts().size())
                return std::nullopt;
            // As the display fills a staged insert's columns.
            return m_edits.inserts()[k].values.value(name, DBValue::string(QString()));
        }
        const std::optional<PrimaryKeyValue> key = primaryKey(rowIndex);
        if (!key || m_edits.deletes().contains(*key))
            return std::nullopt;
        const auto updated = m_edits.updates().constFind(*key);
        if (updated == m_edits.updates().cend())
            return std::nullopt;
        const auto value = updated->constFind(name);
        return value == updated->cend() ? std::nullopt : std::optional(*value);
    };
    if (m_edits.isEmpty())
        return row;
    for (qsizetype c = 0; c < row.size() && c < m_displayedColumns.size(); ++c) {
        if (std::optional<DBValue> staged = stagedValue(c))
            row[c] = GridCell{std::move(*staged), false};
    }
    return row;
}

QCoro::Task<QHash<int, QList<DBValue>>> TableTabStore::readShownRows(QPointer<TableTabStore> self,
                                                                     QList<int> rowIndices, std::stop_token token,
                                                                     GridCopy::ReadFailure onFailure)
{
    // Taken now: the page may change while the rows are read. Only server rows have a place or a
    // key in the table; a staged insert has neither.
    const QList<ColumnInfo> columns = self->m_displayedColumns;
    const TableIdentifier table = self->m_table;
    const std::shared_ptr<const SQLDialect> dialect = self->m_dialect;
    const QStringList pkColumns = self->m_info ? self->m_info->primaryKeyColumns : QStringList();
    const TableBrowseRequest request = self->request();
    const QHash<QString, QString> types = self->columnTypes();
    const std::optional<QList<int>> keyPositions = self->keyPositions();
    QHash<int, Row> shown;
    QList<std::pair<int, PrimaryKeyValue>> keyed;
    QList<int> placed;
    for (const int row : rowIndices) {
        if (row < 0 || row >= self->m_rows.size() || shown.contains(row))
            continue;
        shown.insert(row, self->m_rows[row]);
        if (const std::optional<PrimaryKeyValue> key = self->primaryKey(row))
            keyed.append({row, *key});
        else
            placed.append(row);
    }
    std::sort(placed.begin(), placed.end());
    QStringList names;
    for (const ColumnInfo &column : columns)
        names.append(column.name);
    QHash<int, QList<DBValue>> read;
    if (shown.isEmpty())
        co_return read;
    // The table's rows are read on the tab's connection, read-only and rolled back after, so a
    // read (of a view that calls a function that writes, say) can change nothing.
    // A row read again counts only while it is still the row the grid shows: a key may have been
    // cut in the grid, a row without one found by its place may have moved, a cut value may have
    // been changed since. Each gives back every shown column so that it can be told.
    const auto take = [&](int row, QList<DBValue> values, const std::optional<QList<int>> &key) {
        if (GridCopy::isShownRow(shown.value(row), values, key))
            read.insert(row, std::move(values));
    };
    try {
        std::shared_ptr<DatabaseConnection> connection = co_await self->m_provider(self->m_database);
        if (token.stop_requested())
            throw CancellationError();
        // Bind parameters are limited in number; a large selection goes in a few batches.
        const qsizetype batch = std::max<qsizetype>(1, 30000 / std::max<qsizetype>(1, pkColumns.size()));
        for (qsizetype from = 0; from < keyed.size(); from += batch) {
            const qsizetype count = std::min(batch, keyed.size() - from);
            QList<DBValue> parameters;
            for (qsizetype i = from; i < from + count; ++i)
                parameters.append(keyed[i].second.values);
            const QString sql = BrowseSQLBuilder::cellValuesByKeysSQL(table, names, pkColumns, types, count, *dialect);
            QueryStream stream = co_await connection->queryReadOnly(sql, parameters, token);
            while (std::optional<QList<DBValue>> answer = co_await stream.rows.next()) {
                const qint64 n = answer->isEmpty() ? -1 : answer->front().intValue();
                if (n >= 0 && n < count)
                    take(keyed[from + n].first, answer->mid(1), keyPositions);
            }
        }
        // A row without a key on the page (none, its columns hidden, or a key value the grid
        // holds cut) is told only by its place; one statement reads the span of the page that
        // holds such rows.
        if (!placed.isEmpty()) {
            const int first = placed.front();
            const QString sql = BrowseSQLBuilder::cellValuesSQL(request, names,
                                                                request.pageIndex * request.pageSize + first,
                                                                placed.back() - first + 1, *dialect);
            QueryStream stream = co_await connection->queryReadOnly(sql, {}, token);
            int row = first;
            while (std::optional<QList<DBValue>> answer = co_await stream.rows.next()) {
                if (std::binary_search(placed.cbegin(), placed.cend(), row))
                    take(row, std::move(*answer), std::nullopt);
                ++row;
            }
        }
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        // A read that fails leaves a copy's cells cut, and the copy names them.
        if (token.stop_requested())
            throw CancellationError();
        if (onFailure == GridCopy::ReadFailure::Throw)
            throw;
    }
    if (token.stop_requested())
        throw CancellationError();
    co_return read;
}

QCoro::Task<CopyOutcome> TableTabStore::copyRows(QList<int> rowIndices, CopyFormat format, std::stop_token token)
{
    return runCopyRows(QPointer(this), std::move(rowIndices), format, std::move(token));
}

QCoro::Task<CopyOutcome> TableTabStore::runCopyRows(QPointer<TableTabStore> self, QList<int> rowIndices,
                                                    CopyFormat format, std::stop_token token)
{
    // Everything the copy needs is taken now: the page may change while the cells are read.
    const QList<int> indices = GridCopy::rowsToCopy(std::move(rowIndices), self->m_displayRows.size());
    const QList<ColumnInfo> columns = self->m_displayedColumns;
    const TableIdentifier table = self->m_table;
    const std::shared_ptr<const SQLDialect> dialect = self->m_dialect;
    QList<Row> rows(self->m_displayRows.size());
    for (const int index : indices)
        rows[index] = self->wholeDisplayRow(index);
    QStringList names;
    QList<qsizetype> positions;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        names.append(columns[c].name);
        positions.append(c);
    }
    if (format == CopyFormat::SqlInsert)
        positions = InsertColumns::of(columns).positions;
    QList<GridCopy::CutPosition> cut = GridCopy::cutPositions(rows, indices, positions);

    if (!cut.isEmpty()) {
        const QHash<int, QList<DBValue>> read = co_await readShownRows(self, GridCopy::rowsOf(cut), token);
        cut = GridCopy::fillIn(rows, cut, read);
    }
    co_return GridCopy::outcome(format, cut, names, [&] {
        return CopyFormatters::tableGridRows(format, columns, rows, indices, table, *dialect);
    });
}

QCoro::Task<CopyOutcome> TableTabStore::copyCell(int rowIndex, QString column, std::stop_token token)
{
    const QPointer<TableTabStore> self(this);
    const qsizetype position = columnPosition(m_displayedColumns, column);
    if (rowIndex < 0 || rowIndex >= m_displayRows.size() || position < 0 || position >= m_displayRows[rowIndex].size())
        co_return CopyOutcome{};
    const GridCell cell = wholeDisplayRow(rowIndex)[position];
    if (!cell.isTruncated)
        co_return CopyOutcome{cell.value.displayString(), {}};
    const QHash<int, QList<DBValue>> read = co_await readShownRows(self, {rowIndex}, token);
    if (const auto values = read.constFind(rowIndex); values != read.cend() && position < values->size())
        co_return CopyOutcome{values->at(position).displayString(), {}};
    co_return CopyOutcome{cell.displayText(), {CopyCutCell{rowIndex, column}}};
}

} // namespace pelidor
