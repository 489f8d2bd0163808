/*
 * Gives each export format its display name and its file extension through two separate switches,
 * so a new format needs a case in both.
 */
#include "core/importexport/ExportFormatKind.h"

namespace pelidor {

QString rawValue(ExportFormatKind kind)
{
    switch (kind) {
    case ExportFormatKind::Csv:
        return QStringLiteral("CSV");
    case ExportFormatKind::Json:
        return QStringLiteral("JSON");
    case ExportFormatKind::SqlInsert:
        return QStringLiteral("SQL INSERT");
    }
    // No fallback text exists: a value outside the enumerators is undefined behaviour here.
    Q_UNREACHABLE();
}

QString fileExtension(ExportFormatKind kind)
{
    switch (kind) {
    case ExportFormatKind::Csv:
        return QStringLiteral("csv");
    case ExportFormatKind::Json:
        return QStringLiteral("json");
    case ExportFormatKind::SqlInsert:
        return QStringLiteral("sql");
    }
    Q_UNREACHABLE();
}

} // namespace pelidor
