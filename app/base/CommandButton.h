#pragma once

#include "app/base/AppCommands.h"

#include <QString>

class QAbstractButton;

namespace pelidor {

// A button of a view that runs one of the window's commands: a click triggers the window's
// action of the command (the one the menu shows and its key triggers), the button is enabled
// while that action is, and its tooltip and accessible name are the command's help text (or
// `help`) followed by the command's shortcut. The button joins its window's commands once it is
// shown in that window; outside a window with commands it stays disabled.
namespace CommandButton {

enum class Shortcut { Named, NotNamed };

void bind(QAbstractButton *button, AppCommands::Command command, const QString &help = QString(),
          Shortcut shortcut = Shortcut::Named);

} // namespace CommandButton

} // namespace pelidor
