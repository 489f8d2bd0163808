/*
 * Passes each beep straight to Qt and keeps no state.
 */
#include "app/base/SystemBeeper.h"

#include <QApplication>

namespace pelidor {

void SystemBeeper::beep()
{
    QApplication::beep();
}

} // namespace pelidor
