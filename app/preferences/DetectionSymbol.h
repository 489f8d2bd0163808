#pragma once

#include "app/base/SymbolName.h"
#include "app/preferences/ToolsPaneModel.h"

#include <QString>

namespace pelidor {

// The small symbols in front of a tool's detection label, drawn in the label's colour: a
// check mark in a circle, a warning triangle, an hourglass.
SymbolName detectionSymbol(ToolsPaneModel::Symbol symbol);
QString detectionSymbolName(ToolsPaneModel::Symbol symbol);

} // namespace pelidor
