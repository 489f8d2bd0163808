/*
 * Collects rows in memory and writes each full batch as one INSERT statement: begin sets the
 * columns, encode adds a row and flushes at the batch size, and finish writes the remainder.
 */
#include "core/importexport/SQLInsertExportEncoder.h"

#include "core/importexport/CopyFormatters.h"
#include "core/importexport/ExportOptions.h"
#include "core/importexport/ExportValueText.h"

namespace pelidor {

SQLInsertExportEncoder::SQLInsertExportEncoder(TableIdentifier table, int batchSize,
                                               std::shared_ptr<const SQLDialect> dialect, bool overridingSystemValue)
    : m_table(std::move(table))
    , m_batchSize(ExportOptions::insertBatchRange.clamp(batchSize))
    , m_dialect(std::move(dialect))
    , m_overridingSystemValue(overridingSystemValue)
{
    m_batch.reserve(m_batchSize);
}

void SQLInsertExportEncoder::begin(const QStringList &columns, QByteArray &)
{
    m_columns = columns;
    m_batch.clear();
}

void SQLInsertExportEncoder::encode(QList<DBValue> row, QByteArray &out)
{
    m_batch.append(std::move(row));
    // With a batch size of 100, 250 rows give two statements here and one of 50 rows from finish.
    if (m_batch.size() == m_batchSize)
        flush(out);
}

void SQLInsertExportEncoder::finish(QByteArray &out)
{
    // Without rows, or when the last batch was just flushed, there is nothing left to write.
    if (!m_batch.isEmpty())
        flush(out);
}

void SQLInsertExportEncoder::flush(QByteArray &out)
{
    ExportValueText::appendUtf8(out, CopyFormatters::sqlInsert(m_table, m_columns, m_batch, *m_dialect,
                                                               m_overridingSystemValue));
    out += '\n';
    m_batch.clear(); // keeps the capacity
}

} // namespace pelidor
