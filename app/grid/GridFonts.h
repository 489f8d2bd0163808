#pragma once

#include <QFont>

// The fonts of the grid and its sheets, made once. Sizes are in pixels, so a 22-pixel row holds
// its text the same at any font setting of the desktop.
namespace pelidor::GridFonts {

const QFont &mono();       // cells, inspector and preview text: monospaced, 12
const QFont &uiSemibold(); // titles: 13, semibold
const QFont &headerName(); // 12, semibold
const QFont &headerType(); // 10

} // namespace pelidor::GridFonts
