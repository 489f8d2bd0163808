/*
 * Estimates how many items fit along one direction of a widget's screen.
 */
#include "app/kit/ItemsOnScreen.h"

#include <QScreen>
#include <QWidget>

namespace pelidor::kit {

qsizetype itemsOnScreen(const QWidget *widget, Qt::Orientation orientation, int itemExtent)
{
    const QScreen *screen = widget->screen();
    if (!screen || itemExtent <= 0)
        return itemsPerTurn;
    const QRect available = screen->availableGeometry();
    const int extent = orientation == Qt::Horizontal ? available.width() : available.height();
    // With 1080 pixels available and items of 50, this gives 21 + 1 = 22.
    return extent > 0 ? extent / itemExtent + 1 : itemsPerTurn;
}

} // namespace pelidor::kit
