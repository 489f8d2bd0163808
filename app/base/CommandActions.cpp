/*
 * Finds a window's CommandActions among the direct children of the widget's top-level window.
 */
#include "app/base/CommandActions.h"

#include <QWidget>

namespace pelidor {

CommandActions *CommandActions::of(const QWidget *widget)
{
    return widget ? widget->window()->findChild<CommandActions *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace pelidor
