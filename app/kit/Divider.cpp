#include "app/kit/Divider.h"

#include <QPainter>

namespace pelidor::kit {

Divider::Divider(Qt::Orientation orientation, QWidget *parent) : QFrame(parent), m_orientation(orientation)
{
    // The shape keeps what a line of QFrame says about itself (its size policy, its
    // accessible role); the painting is ours, one pixel wide in every style.
    setFrameShape(orientation == Qt::Horizontal ? HLine : VLine);
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

QColor Divider::color(const QPalette &palette)
{
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    return line;
}

QSize Divider::sizeHint() const
{
    QSize size = QFrame::sizeHint();
    if (m_orientation == Qt::Horizontal)
        size.setHeight(1);
    else
        size.setWidth(1);
    return size;
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), color(palette()));
}

Divider *divider(Qt::Orientation orientation, QWidget *parent)
{
    return new Divider(orientation, parent);
}

} // namespace pelidor::kit
