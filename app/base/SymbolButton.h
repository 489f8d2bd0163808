#pragma once

#include "app/base/SymbolName.h"
#include <QKeySequence>
#include "app/base/AppCommands.h"
#include <QString>

class QToolButton;
class QWidget;

namespace pelidor {

// An icon-only button of a tab's toolbar: the symbol's icon, the help text as tooltip and
// accessible name. The symbol's name stays on the button (property "symbol").
QToolButton *symbolButton(SymbolName symbol, const QString &help, QWidget *parent);
// The same for a button that runs one of the window's commands (CommandButton): its help text
// (the command's own when empty) is followed by the command's shortcut.
QToolButton *symbolButton(SymbolName symbol, AppCommands::Command command, const QString &help, QWidget *parent);
// Shows another symbol on the button.
void setButtonSymbol(QToolButton *button, SymbolName symbol);

} // namespace pelidor
