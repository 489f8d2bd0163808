#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// The PostgreSQL client programs that backup, restore and the SQL console run.
enum class ExternalTool {
    PgDump,    // "pg_dump"
    PgRestore, // "pg_restore"
    Psql,      // "psql"
};

// Also the order in which the tools pane lists and locates them.
inline constexpr std::array allExternalTools{
    ExternalTool::PgDump,
    ExternalTool::PgRestore,
    ExternalTool::Psql,
};

// The executable's file name, which is also the tool's raw text.
QString binaryName(ExternalTool tool);
inline QString rawValue(ExternalTool tool)
{
    return binaryName(tool);
}
// Exact, case-sensitive match of a raw text.
std::optional<ExternalTool> externalToolFromRawValue(const QString &raw);

inline size_t qHash(ExternalTool tool, size_t seed = 0) noexcept
{
    return ::qHash(int(tool), seed);
}

} // namespace pelidor
