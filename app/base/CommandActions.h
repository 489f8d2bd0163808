#pragma once

#include "app/base/AppCommands.h"

#include <QObject>

class QAction;
class QWidget;

namespace pelidor {

// The actions of one window's commands, one per command, found from any widget inside the
// window. Buttons bound to a command (CommandButton) trigger and follow the action found here;
// the window's menu controller provides it.
class CommandActions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The actions of the widget's window; null when it has none.
    static CommandActions *of(const QWidget *widget);

    // Null for a command the window does not offer.
    virtual QAction *action(AppCommands::Command command) const = 0;
};

} // namespace pelidor
