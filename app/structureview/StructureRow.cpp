#include "app/structureview/StructureRow.h"

#include "app/app/SystemSymbol.h"
#include "app/structureview/StructureRowRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace pelidor {

StructureRow::StructureRow(const QUuid &id, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_layout(new QHBoxLayout(this))
    , m_dropButton(new QToolButton(this))
{
    m_layout->setSpacing(8);
    m_layout->setContentsMargins(8, 3, 8, 3);
    m_dropButton->setAutoRaise(true);
    m_dropButton->setFixedWidth(24);
    m_layout->addStretch(0);
    m_layout->addWidget(m_dropButton, 0, Qt::AlignVCenter);
}

void StructureRow::addControl(QWidget *control, int stretch)
{
    m_layout->insertWidget(m_controlCount++, control, stretch, Qt::AlignVCenter);
}

void StructureRow::setState(DraftItemState state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void StructureRow::setDropButton(const QString &symbol, const QString &help)
{
    if (m_dropButton->property("symbol").toString() != symbol) {
        m_dropButton->setProperty("symbol", symbol);
        m_dropButton->setIcon(systemSymbol(symbol));
    }
    m_dropButton->setToolTip(help);
    m_dropButton->setAccessibleName(help);
}

void StructureRow::setTextKeepingCaret(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

QWidget *StructureRow::makeLockImage()
{
    auto *lock = new QLabel(this);
    lock->setPixmap(systemSymbol(QStringLiteral("lock")).pixmap(12, 12));
    lock->setProperty("symbol", QStringLiteral("lock"));
    return lock;
}

void StructureRow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (const auto color = StructureRowRules::tint(m_state))
        QPainter(this).fillRect(rect(), *color);
}

} // namespace pelidor
