/*
 * Maps a tab colour to its raw text with a switch, and reads a text back by trying that same
 * switch on each entry of allTabColors, so the two directions cannot drift apart.
 */
#include "core/workspace/TabColor.h"

namespace pelidor {

QString rawValue(TabColor color)
{
    switch (color) {
    case TabColor::Red:
        return QStringLiteral("red");
    case TabColor::Orange:
        return QStringLiteral("orange");
    case TabColor::Yellow:
        return QStringLiteral("yellow");
    case TabColor::Green:
        return QStringLiteral("green");
    case TabColor::Blue:
        return QStringLiteral("blue");
    case TabColor::Purple:
        return QStringLiteral("purple");
    case TabColor::Gray:
        return QStringLiteral("gray");
    }
    // The switch has no default label, so a compiler can warn about an enumerator without a case.
    Q_UNREACHABLE();
}

std::optional<TabColor> tabColorFromRawValue(const QString &raw)
{
    for (const TabColor color : allTabColors) {
        if (rawValue(color) == raw)
            return color;
    }
    return std::nullopt;
}

} // namespace pelidor
