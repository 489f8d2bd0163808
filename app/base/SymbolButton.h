#pragma once

#include "app/base/SymbolName.h"

#include <QKeySequence>
#include <QString>

class QToolButton;
class QWidget;

namespace pelidor {

// An icon-only button of a tab's toolbar: the symbol's icon, the help text as tooltip and
// accessible name. The symbol's name stays on the button (property "symbol").
QToolButton *symbolButton(SymbolName symbol, const QString &help, QWidget *parent);
// Shows another symbol on the button.
void setButtonSymbol(QToolButton *button, SymbolName symbol);
// A help text naming the shortcut of its menu command: "Preview SQL (Ctrl+Shift+P)".
QString helpWithShortcut(const QString &help, const QKeySequence &shortcut);

} // namespace pelidor
