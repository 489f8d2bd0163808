#pragma once

#include <QtGlobal>

namespace pelidor::ReorderMath {

// The row a dragged row lands on: the start row moved by the drag's vertical translation in
// whole rows (halves away from zero), kept within 0 ... count - 1. A non-positive row height
// moves nothing; an empty list gives 0.
qint64 targetIndex(qint64 from, double translation, double rowHeight, qint64 count);

} // namespace pelidor::ReorderMath
