/*
 * Maps each kind to its stored text and back, with rawValue as the one table for both directions.
 */
#include "core/models/DatabaseObjectKind.h"

namespace pelidor {

QString rawValue(DatabaseObjectKind kind)
{
    switch (kind) {
    case DatabaseObjectKind::Table:
        return QStringLiteral("table");
    case DatabaseObjectKind::View:
        return QStringLiteral("view");
    case DatabaseObjectKind::MaterializedView:
        return QStringLiteral("materializedView");
    case DatabaseObjectKind::Sequence:
        return QStringLiteral("sequence");
    case DatabaseObjectKind::Function:
        return QStringLiteral("function");
    }
    Q_UNREACHABLE();
}

std::optional<DatabaseObjectKind> databaseObjectKindFromRawValue(const QString &raw)
{
    // Searches by writing out each listed kind, so a kind left out of allDatabaseObjectKinds could
    // be stored but not read back.
    for (const DatabaseObjectKind kind : allDatabaseObjectKinds) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace pelidor
