#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// What a catalog object is, as the object browser groups it. Stored as its raw text.
enum class DatabaseObjectKind {
    Table,            // "table": ordinary and partitioned tables
    View,             // "view"
    MaterializedView, // "materializedView"
    Sequence,         // "sequence"
    Function,         // "function": functions and procedures
};

inline constexpr std::array allDatabaseObjectKinds{
    DatabaseObjectKind::Table,    DatabaseObjectKind::View,     DatabaseObjectKind::MaterializedView,
    DatabaseObjectKind::Sequence, DatabaseObjectKind::Function,
};

QString rawValue(DatabaseObjectKind kind);
// Exact, case-sensitive match of a raw text.
std::optional<DatabaseObjectKind> databaseObjectKindFromRawValue(const QString &raw);

inline size_t qHash(DatabaseObjectKind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

} // namespace pelidor
