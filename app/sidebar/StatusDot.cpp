/*
 * Paints a filled circle in a settable colour and accepts mouse presses only while it is switched
 * to clickable.
 */
#include "app/sidebar/StatusDot.h"

#include <QPainter>

namespace pelidor {

StatusDot::StatusDot(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void StatusDot::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize StatusDot::sizeHint() const
{
    // A little room around the dot, so that it is easy to hit.
    return {diameter + 6, diameter + 6};
}

bool StatusDot::hitButton(const QPoint &pos) const
{
    // The button base class asks this before it starts a press, so false means the mouse causes no
    // click. The whole widget counts, not just the circle.
    return m_clickable && rect().contains(pos);
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    const QRectF dot(0, 0, diameter, diameter);
    // Centred in floating point: at the hinted 13 pixels the 7-pixel dot starts at 3.
    painter.drawEllipse(dot.translated(QRectF(rect()).center() - dot.center()));
}

} // namespace pelidor
