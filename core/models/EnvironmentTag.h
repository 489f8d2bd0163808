#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// The environment a saved connection belongs to; Production makes data-changing work ask first.
enum class EnvironmentTag {
    Local,      // "local"
    Dev,        // "dev"
    Staging,    // "staging"
    Production, // "production"
};

// Also the order of the connection sheet's picker.
inline constexpr std::array allEnvironmentTags{
    EnvironmentTag::Local,
    EnvironmentTag::Dev,
    EnvironmentTag::Staging,
    EnvironmentTag::Production,
};

QString rawValue(EnvironmentTag tag);
// Exact, case-sensitive match of a raw text.
std::optional<EnvironmentTag> environmentTagFromRawValue(const QString &raw);

inline size_t qHash(EnvironmentTag tag, size_t seed = 0) noexcept
{
    return ::qHash(int(tag), seed);
}

} // namespace pelidor
