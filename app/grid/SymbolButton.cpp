/*
 * Makes flat, icon-only tool buttons, with a tooltip and accessible name or bound to an
 * application command. The icon can be swapped later through `setButtonSymbol`.
 */
#include "app/grid/SymbolButton.h"

#include "app/app/SystemSymbol.h"
#include "app/tabs/CommandButton.h"

#include <QToolButton>

namespace pelidor {

QToolButton *symbolButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(help);
    button->setAccessibleName(help);
    // Tab reaches the button, but a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    setButtonSymbol(button, symbol);
    return button;
}

QToolButton *symbolButton(const QString &symbol, AppCommands::Command command, const QString &help, QWidget *parent)
{
    QToolButton *button = symbolButton(symbol, QString(), parent);
    CommandButton::bind(button, command, help);
    return button;
}

void setButtonSymbol(QToolButton *button, const QString &symbol)
{
    // Remembering the name in a property makes repeated refreshes cheap: an unchanged symbol
    // builds no new icon.
    if (button->property("symbol").toString() == symbol)
        return;
    button->setProperty("symbol", symbol);
    button->setIcon(systemSymbol(symbol));
}

} // namespace pelidor
