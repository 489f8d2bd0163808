/*
 * Picks the row encoder for an export from the chosen format and passes on the options that format
 * uses. The caller owns the returned encoder.
 */
#include "core/importexport/ExportEncoders.h"

#include "core/importexport/CSVExportEncoder.h"
#include "core/importexport/JSONExportEncoder.h"
#include "core/importexport/SQLInsertExportEncoder.h"

namespace pelidor::ExportEncoders {

TableIdentifier queryResultTable()
{
    return {QStringLiteral("public"), QStringLiteral("query_result")};
}

std::unique_ptr<ExportRowEncoding> make(const ExportOptions &options, const std::optional<TableIdentifier> &table,
                                        std::shared_ptr<const SQLDialect> dialect, bool overridingSystemValue)
{
    switch (options.kind) {
    case ExportFormatKind::Csv:
        return std::make_unique<CSVExportEncoder>(options.csvDelimiter, options.csvQuote, options.csvIncludesHeader);
    case ExportFormatKind::Json:
        return std::make_unique<JSONExportEncoder>(options.jsonPretty);
    case ExportFormatKind::SqlInsert:
        // Only this format uses the table, the dialect and the overriding flag. The dialect
        // pointer is moved, so the encoder takes over this function's share of it.
        return std::make_unique<SQLInsertExportEncoder>(table.value_or(queryResultTable()), options.insertBatchSize,
                                                        std::move(dialect), overridingSystemValue);
    }
    Q_UNREACHABLE();
}

} // namespace pelidor::ExportEncoders
