#pragma once

#include "core/models/GridCell.h"

#include <QString>

// The texts of a grid cell.
namespace pelidor::GridCellText {

// What the cell shows: its display text, "…" after a cut value, each line break as a space.
QString shown(const GridCell &cell);
// What column sizing measures: the same with each run of line breaks as one space.
QString measured(const GridCell &cell);
// What an in-place edit starts from: the display text as it is, line breaks and all, so that an
// edit changes no character the user did not change; "…" after a cut value, which the hosts
// refuse to stage.
QString edited(const GridCell &cell);

} // namespace pelidor::GridCellText
