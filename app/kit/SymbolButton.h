#pragma once

#include "app/base/AppCommands.h"
#include "app/base/SymbolName.h"

#include <QString>
// Complete, so that a button goes straight into a layout: Row{symbolButton(…), …}.
#include <QToolButton>

namespace pelidor::kit {

// An icon-only, borderless button showing a symbol (its name stays on the button as the property
// "symbol"), reachable with Tab but not taking the focus from a click.
//
// A button that runs one of the window's commands: a click triggers the window's action of the
// command, the button is enabled while that action is, and its tooltip and accessible name are
// `help` (the command's own help text, else its title, when empty) followed by the command's
// shortcut (CommandButton).
QToolButton *symbolButton(SymbolName symbol, AppCommands::Command command, QWidget *parent = nullptr);
QToolButton *symbolButton(SymbolName symbol, AppCommands::Command command, const QString &help,
                          QWidget *parent = nullptr);
// A button that is no command of the window: `help` is its tooltip and accessible name.
QToolButton *symbolButton(SymbolName symbol, const QString &help, QWidget *parent = nullptr);

// Shows another symbol on the button.
void setButtonSymbol(QToolButton *button, SymbolName symbol);

} // namespace pelidor::kit
