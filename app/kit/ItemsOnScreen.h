#pragma once

#include <Qt>
#include <QtGlobal>

class QWidget;

namespace pelidor::kit {

// A long list of widgets is made in turns: the items a screen can show at once, the rest
// `itemsPerTurn` per later turn of the event loop, so the list shows at once and the program
// keeps answering while the others are made.
inline constexpr qsizetype itemsPerTurn = 8;

// How many items of `itemExtent` pixels (spacing included) along `orientation` the screen of
// `widget` can show, one more for the one cut at the edge; `itemsPerTurn` when the screen or the
// extent is not known yet.
qsizetype itemsOnScreen(const QWidget *widget, Qt::Orientation orientation, int itemExtent);

} // namespace pelidor::kit
