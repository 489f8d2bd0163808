#include "app/structureview/SectionHeaderWithAdd.h"

#include "app/base/AppFonts.h"
#include "app/base/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace pelidor {

SectionHeaderWithAdd::SectionHeaderWithAdd(const QString &title, const QString &help, std::function<void()> action,
                                           QWidget *parent)
    : QWidget(parent)
    , m_addButton(new QToolButton(this))
{
    auto *label = new QLabel(title, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::defaultFonts().uiSemibold);
    m_addButton->setAutoRaise(true);
    constexpr SymbolName symbol("plus.circle");
    m_addButton->setIcon(systemSymbol(symbol));
    m_addButton->setIconSize(QSize(14, 14));
    m_addButton->setProperty("symbol", QString(symbol.name()));
    m_addButton->setToolTip(help);
    m_addButton->setAccessibleName(help);
    connect(m_addButton, &QToolButton::clicked, this, [action = std::move(action)] { action(); });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 2);
    layout->setSpacing(6);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addWidget(m_addButton, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

} // namespace pelidor
