/*
 * Paints a round swatch that is also a button, its size fixed by diameter and padding. The setters
 * change the state that paintEvent(), sizeHint() and hitButton() read, and ask for a repaint or a
 * new layout where one is needed.
 */
#include "app/kit/ColorDot.h"

#include <QPainter>

namespace pelidor::kit {

ColorDot::ColorDot(const QColor &color, Points diameter, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_diameter(pixels(diameter, font()))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ColorDot::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ColorDot::setRinged(bool ringed)
{
    if (ringed == m_ringed)
        return;
    m_ringed = ringed;
    update();
}

void ColorDot::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ColorDot::setPadding(Points padding)
{
    m_padding = pixels(padding, font());
    // The size hint has changed, so the layout must ask for it again.
    updateGeometry();
}

QSize ColorDot::sizeHint() const
{
    // A 10-pixel dot with 3 pixels of padding asks for 16 by 16.
    const int side = m_diameter + 2 * m_padding;
    return {side, side};
}

bool ColorDot::hitButton(const QPoint &pos) const
{
    // QAbstractButton asks this before it accepts a press, so refusing here disables clicks
    // without the disabled look; the padding counts as part of the target.
    return m_clickable && rect().contains(pos);
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF dot(0, 0, m_diameter, m_diameter);
    dot.moveCenter(QRectF(rect()).center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(dot);
    if (m_ringed) {
        // Inside the edge, in the text colour, so it shows on any swatch colour and window.
        const double width = std::max(2.0, m_diameter / 8.0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::WindowText), width));
        // A pen is centred on its path, so insetting by half its width keeps the ring's outer edge
        // on the dot's edge.
        painter.drawEllipse(dot.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
}

ColorDot *colorDot(const QColor &color, Points diameter, QWidget *parent)
{
    return new ColorDot(color, diameter, parent);
}

} // namespace pelidor::kit
