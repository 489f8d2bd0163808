/*
 * Maps a detection state to a symbol, directly or by its name string.
 */
#include "app/preferences/DetectionSymbol.h"

namespace pelidor {

SymbolName detectionSymbol(ToolsPaneModel::Symbol symbol)
{
    switch (symbol) {
    case ToolsPaneModel::Symbol::Checkmark:
        // Leaves the switch for the shared return below, which also answers a value outside the
        // enumerators.
        break;
    case ToolsPaneModel::Symbol::Warning:
        return "exclamationmark.triangle";
    case ToolsPaneModel::Symbol::Hourglass:
        return "hourglass";
    }
    return "checkmark.circle";
}

QString detectionSymbolName(ToolsPaneModel::Symbol symbol)
{
    return detectionSymbol(symbol).name();
}

} // namespace pelidor
