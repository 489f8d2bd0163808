#pragma once

#include <QString>

#include <array>

namespace pelidor {

// How an inspector renders a value, in the order of its picker.
enum class CellInspectorMode {
    Text, // "Text"
    Json, // "JSON"
    Hex,  // "Hex"
};

inline constexpr std::array allCellInspectorModes{CellInspectorMode::Text, CellInspectorMode::Json,
                                                  CellInspectorMode::Hex};

inline QString rawValue(CellInspectorMode mode)
{
    switch (mode) {
    case CellInspectorMode::Text:
        return QStringLiteral("Text");
    case CellInspectorMode::Json:
        return QStringLiteral("JSON");
    case CellInspectorMode::Hex:
        return QStringLiteral("Hex");
    }
    return {};
}

} // namespace pelidor
