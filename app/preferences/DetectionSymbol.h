#pragma once

#include "app/preferences/ToolsPaneModel.h"

#include <QColor>
#include <QPixmap>

namespace pelidor {

// The small symbols in front of a tool's detection label, drawn in the label's colour: a
// check mark in a circle, a warning triangle, an hourglass.
QPixmap detectionSymbolPixmap(ToolsPaneModel::Symbol symbol, const QColor &color, int extent, qreal devicePixelRatio);
// The symbol's name, kept on the widget that shows it.
QString detectionSymbolName(ToolsPaneModel::Symbol symbol);

} // namespace pelidor
