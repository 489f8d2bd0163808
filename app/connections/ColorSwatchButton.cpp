/*
 * Paints a fixed 16 by 16 circle in its own colour and, while ringed, a 2-pixel outline over it.
 * The colour text is set once in the constructor and also serves as tooltip and accessible name,
 * whereas setRinged() can change at any time and repaints only on a real change.
 */
#include "app/connections/ColorSwatchButton.h"

#include "core/models/HexColor.h"

#include <QPainter>

namespace pelidor {

ColorSwatchButton::ColorSwatchButton(std::optional<QString> colorHex, QWidget *parent)
    : QAbstractButton(parent)
    , m_colorHex(std::move(colorHex))
{
    setFixedSize(16, 16);
    setCursor(Qt::PointingHandCursor);
    const QString help = m_colorHex.value_or(QStringLiteral("Default"));
    setToolTip(help);
    setAccessibleName(help);
}

void ColorSwatchButton::setRinged(bool ringed)
{
    if (ringed == m_ringed)
        return;
    m_ringed = ringed;
    update();
}

void ColorSwatchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    if (const std::optional<RGBAColor> parsed = m_colorHex ? HexColor::parse(*m_colorHex) : std::nullopt)
        fill = QColor::fromRgbF(float(parsed->red), float(parsed->green), float(parsed->blue), float(parsed->alpha));
    const QRectF circle = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (m_ringed) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        // The pen straddles its path, so insetting by 1 keeps the 2-pixel ring inside the 16-pixel
        // widget.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
}

} // namespace pelidor
