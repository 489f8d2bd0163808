/*
 * Makes icon-only tool buttons and swaps their symbols. Both builders end in setButtonSymbol, so
 * the icon and the "symbol" property change together.
 */
#include "app/base/SymbolButton.h"

#include "app/base/SystemSymbol.h"
#include "app/base/CommandButton.h"

#include <QToolButton>

namespace pelidor {

QToolButton *symbolButton(SymbolName symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(help);
    button->setAccessibleName(help);
    // Reachable with Tab, while a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    setButtonSymbol(button, symbol);
    return button;
}

QToolButton *symbolButton(SymbolName symbol, AppCommands::Command command, const QString &help, QWidget *parent)
{
    QToolButton *button = symbolButton(symbol, QString(), parent);
    CommandButton::bind(button, command, help);
    return button;
}

void setButtonSymbol(QToolButton *button, SymbolName symbol)
{
    const QString name = symbol.name();
    // A new button lacks the property, which reads as empty and matches no table name, so its icon
    // gets set.
    if (button->property("symbol").toString() == name)
        return;
    button->setProperty("symbol", name);
    button->setIcon(systemSymbol(symbol));
}

} // namespace pelidor
