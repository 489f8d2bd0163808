#pragma once

#include "core/models/GridCell.h"

#include <QString>

// The texts of a grid cell.
namespace pelidor::GridCellText {

// What the cell shows: its display text, "…" after a cut value, each line break as a space.
QString shown(const GridCell &cell);
// What column sizing measures: the same with each run of line breaks as one space.
QString measured(const GridCell &cell);
// What an in-place edit starts from: the value's own text, line breaks and all, and a timestamp
// with its fraction of a second, so that an edit changes no character the user did not change;
// the display text and "…" for a cut value, which the hosts refuse to stage.
QString edited(const GridCell &cell);

} // namespace pelidor::GridCellText
