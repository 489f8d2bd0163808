#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// A colour the user gives a tab. The session file stores it as its raw text.
enum class TabColor {
    Red,    // "red"
    Orange, // "orange"
    Yellow, // "yellow"
    Green,  // "green"
    Blue,   // "blue"
    Purple, // "purple"
    Gray,   // "gray"
};

// Also the order of the colour menu.
inline constexpr std::array allTabColors{
    TabColor::Red,  TabColor::Orange, TabColor::Yellow, TabColor::Green,
    TabColor::Blue, TabColor::Purple, TabColor::Gray,
};

QString rawValue(TabColor color);
// Exact, case-sensitive match of a raw text.
std::optional<TabColor> tabColorFromRawValue(const QString &raw);

inline size_t qHash(TabColor color, size_t seed = 0) noexcept
{
    return ::qHash(int(color), seed);
}

} // namespace pelidor
