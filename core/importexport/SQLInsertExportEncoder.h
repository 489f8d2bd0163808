#pragma once

#include "core/driver/SQLDialect.h"
#include "core/importexport/ExportRowEncoding.h"
#include "core/models/TableIdentifier.h"

#include <memory>

namespace pelidor {

// SQL: INSERT statements of up to `batchSize` rows each, every name and value written through
// the dialect, each statement followed by a LF. No transaction statements and no comments.
// `overridingSystemValue` makes the statements keep the values of identity ALWAYS columns.
class SQLInsertExportEncoder final : public ExportRowEncoding
{
public:
    // The batch size is clamped into ExportOptions::insertBatchRange.
    SQLInsertExportEncoder(TableIdentifier table, int batchSize, std::shared_ptr<const SQLDialect> dialect,
                           bool overridingSystemValue = false);

    const TableIdentifier &table() const { return m_table; }
    int batchSize() const { return m_batchSize; }

    void begin(const QStringList &columns, QByteArray &out) override;
    void encode(QList<DBValue> row, QByteArray &out) override;
    void finish(QByteArray &out) override;

private:
    void flush(QByteArray &out);

    TableIdentifier m_table;
    int m_batchSize;
    std::shared_ptr<const SQLDialect> m_dialect;
    bool m_overridingSystemValue;
    QStringList m_columns;
    QList<QList<DBValue>> m_batch;
};

} // namespace pelidor
