// TableTabStore: whole values of cut cells, foreign-key jumps and copying rows.

#include "core/workspace/TableTabStore.h"

#include "core/driver/BrowseSQLBuilder.h"
#include "core/driver/ForeignKeyJump.h"
#include "core/importexport/CopyFormatters.h"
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

// By key, the row asked about is found wherever it now stands; by position (a table without a
// usable key), whatever row now stands at that place under the page's filters and sort
// answers, which is all a position can tell.
QCoro::Task<DBValue> TableTabStore::runFetchFullCellValue(QPointer<TableTabStore> self, int rowIndex, QString column,
                                                          std::stop_token token)
{
    const std::optional<PrimaryKeyValue> key = self->primaryKey(rowIndex);
    const QStringList pkColumns = self->m_info ? self->m_info->primaryKeyColumns : QStringList();
    std::shared_ptr<DatabaseConnection> connection = co_await self->m_provider(self->m_database);
    if (!self || token.stop_requested())
        throw CancellationError();
    QString sql;
    QList<DBValue> parameters;
    if (key) {
        sql = BrowseSQLBuilder::cellValueByKeySQL(self->m_table, column, pkColumns, self->columnTypes(),
                                                  *self->m_dialect);
        parameters = key->values;
    } else {
        // Read now, after the connection: a page changed meanwhile moves the query with it. An
        // index outside the server rows (a staged insert) has no position in the table.
        if (rowIndex < 0 || rowIndex >= self->m_rows.size())
            throw rowNoLongerExists();
        const TableBrowseRequest request = self->request();
        sql = BrowseSQLBuilder::cellValueSQL(request, column, request.pageIndex * request.pageSize + rowIndex,
                                             *self->m_dialect);
    }
    QueryStream stream = co_await connection->query(sql, parameters, token);
    const std::optional<QList<DBValue>> row = co_await stream.rows.next();
    if (!row)
        throw rowNoLongerExists();
    co_return row->isEmpty() ? DBValue::null() : row->front();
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

} // namespace pelidor
