#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QWidget>

namespace pelidor::test {

// Toggles a check box or a checkable button the way assistive technology does: through the toggle
// action of its accessible interface, which changes the state without any click. False when the
// widget offers no such action.
inline bool toggleAccessibly(QWidget *widget)
{
    QAccessibleInterface *accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    QAccessibleActionInterface *actions = accessible ? accessible->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::toggleAction());
    return true;
}

} // namespace pelidor::test
