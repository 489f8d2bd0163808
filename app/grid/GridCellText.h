#pragma once

#include "core/models/GridCell.h"

#include <QString>

// The texts of a grid cell.
namespace pelidor::GridCellText {

// What the cell shows: its display text, "…" after a cut value, each line break as a space.
QString shown(const GridCell &cell);
// What column sizing measures: the same with each run of line breaks as one space.
QString measured(const GridCell &cell);

} // namespace pelidor::GridCellText
