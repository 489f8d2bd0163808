#include "core/persistence/ExternalTool.h"

namespace pelidor {

QString binaryName(ExternalTool tool)
{
    switch (tool) {
    case ExternalTool::PgDump:
        return QStringLiteral("pg_dump");
    case ExternalTool::PgRestore:
        return QStringLiteral("pg_restore");
    case ExternalTool::Psql:
        return QStringLiteral("psql");
    }
    Q_UNREACHABLE();
}

std::optional<ExternalTool> externalToolFromRawValue(const QString &raw)
{
    for (const ExternalTool tool : allExternalTools) {
        if (binaryName(tool) == raw)
            return tool;
    }
    return std::nullopt;
}

} // namespace pelidor
