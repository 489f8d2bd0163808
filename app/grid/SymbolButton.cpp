#include "app/grid/SymbolButton.h"

#include "app/app/SystemSymbol.h"

#include <QToolButton>

namespace pelidor {

QToolButton *symbolButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFocusPolicy(Qt::TabFocus);
    setButtonSymbol(button, symbol);
    return button;
}

void setButtonSymbol(QToolButton *button, const QString &symbol)
{
    if (button->property("symbol").toString() == symbol)
        return;
    button->setProperty("symbol", symbol);
    button->setIcon(systemSymbol(symbol));
}

QString helpWithShortcut(const QString &help, const QKeySequence &shortcut)
{
    return help + QStringLiteral(" (") + shortcut.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

} // namespace pelidor
