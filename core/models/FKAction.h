#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// A foreign key's referential action. The raw texts are also the SQL words of generated DDL.
enum class FKAction {
    NoAction,   // "NO ACTION"
    Restrict,   // "RESTRICT"
    Cascade,    // "CASCADE"
    SetNull,    // "SET NULL"
    SetDefault, // "SET DEFAULT"
};

// Also the order of the ON DELETE and ON UPDATE pickers.
inline constexpr std::array allFKActions{
    FKAction::NoAction, FKAction::Restrict, FKAction::Cascade, FKAction::SetNull, FKAction::SetDefault,
};

QString rawValue(FKAction action);
// Exact, case-sensitive match of a raw text.
std::optional<FKAction> fkActionFromRawValue(const QString &raw);
// The one-letter code of pg_constraint.confupdtype / confdeltype. Codes are compared exactly;
// anything unknown (including "a" and upper-case letters) is NO ACTION.
FKAction fkActionFromPostgresCode(const QString &code);

inline size_t qHash(FKAction action, size_t seed = 0) noexcept
{
    return ::qHash(int(action), seed);
}

} // namespace pelidor
