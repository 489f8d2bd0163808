#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// How the database connection uses TLS. The raw texts double as the SSL mode handed to the
// PostgreSQL client programs.
enum class TLSMode {
    Disable, // "disable"
    Prefer,  // "prefer"
    Require, // "require"
};

inline constexpr std::array allTLSModes{TLSMode::Disable, TLSMode::Prefer, TLSMode::Require};

QString rawValue(TLSMode mode);
// Exact, case-sensitive match of a raw text.
std::optional<TLSMode> tlsModeFromRawValue(const QString &raw);

inline size_t qHash(TLSMode mode, size_t seed = 0) noexcept
{
    return ::qHash(int(mode), seed);
}

} // namespace pelidor
