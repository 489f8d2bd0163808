/*
 * Makes icon-only tool buttons, all starting from bareButton. The command overloads hand the
 * button to CommandButton::bind, while the one without a command sets the tooltip and accessible
 * name itself. The symbol goes on through setButtonSymbol in either case, so a later change of
 * symbol takes the same path as the first.
 */
#include "app/kit/SymbolButton.h"

#include "app/base/CommandButton.h"
#include "app/base/SystemSymbol.h"

#include <QToolButton>

namespace pelidor::kit {

namespace {

QToolButton *bareButton(SymbolName symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::TabFocus);
    setButtonSymbol(button, symbol);
    return button;
}

} // namespace

QToolButton *symbolButton(SymbolName symbol, AppCommands::Command command, QWidget *parent)
{
    return symbolButton(symbol, command, QString(), parent);
}

QToolButton *symbolButton(SymbolName symbol, AppCommands::Command command, const QString &help, QWidget *parent)
{
    QToolButton *button = bareButton(symbol, parent);
    CommandButton::bind(button, command, help);
    return button;
}

QToolButton *symbolButton(SymbolName symbol, const QString &help, QWidget *parent)
{
    QToolButton *button = bareButton(symbol, parent);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

void setButtonSymbol(QToolButton *button, SymbolName symbol)
{
    const QString name = symbol.name();
    if (button->property("symbol").toString() == name)
        return;
    // The property is also the record of what is shown: the check above compares against it, so it
    // has to change together with the icon.
    button->setProperty("symbol", name);
    button->setIcon(systemSymbol(symbol));
}

} // namespace pelidor::kit
