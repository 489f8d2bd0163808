/*
 * Maps copy formats to their raw texts and back, both directions reading the one table in
 * rawValue().
 */
#include "core/importexport/CopyFormat.h"

namespace pelidor {

QString rawValue(CopyFormat format)
{
    switch (format) {
    case CopyFormat::Tsv:
        return QStringLiteral("TSV");
    case CopyFormat::Json:
        return QStringLiteral("JSON");
    case CopyFormat::SqlInsert:
        return QStringLiteral("SQL INSERT");
    case CopyFormat::Markdown:
        return QStringLiteral("Markdown");
    }
    Q_UNREACHABLE();
}

std::optional<CopyFormat> copyFormatFromRawValue(const QString &raw)
{
    // A format is found only if allCopyFormats lists it; "tsv" matches nothing, since case counts.
    for (const CopyFormat format : allCopyFormats) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

} // namespace pelidor
