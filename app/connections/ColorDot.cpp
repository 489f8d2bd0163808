/*
 * Paints one solid circle over the whole of its fixed square; setColor() stores the new colour and
 * asks for a repaint only when it differs from the old.
 */
#include "app/connections/ColorDot.h"

#include <QPainter>

namespace pelidor {

ColorDot::ColorDot(int diameter, QWidget *parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
}

void ColorDot::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(rect());
}

} // namespace pelidor
