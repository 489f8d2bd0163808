/*
 * Draws a label on a translucent pill of its own colour. The constructor and every font change run
 * fitPadding(), so the margins follow the font. setColor() stores the colour twice: in the
 * palette, for the text QLabel draws, and in m_color, for the capsule paintEvent() fills first.
 */
#include "app/kit/Badge.h"

#include "app/base/AppFonts.h"

#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelidor::kit {

Badge::Badge(const QString &text, const QColor &color, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(AppFonts::defaultFonts().badge);
    fitPadding();
    setColor(color);
}

void Badge::setColor(const QColor &color)
{
    m_color = color;
    QPalette colors = palette();
    // The Disabled group is left alone, so a disabled badge keeps the palette's disabled text
    // colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colors.setColor(group, QPalette::WindowText, color);
    setPalette(colors);
    update();
}

QColor Badge::fill(const QColor &color)
{
    QColor fill = color;
    fill.setAlphaF(0.18f);
    return fill;
}

void Badge::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        fitPadding();
    QLabel::changeEvent(event);
}

void Badge::fitPadding()
{
    // Four points beside the text and one above and below at the nine-point badge font, in
    // proportion for whatever font the badge is given.
    const double em = QFontInfo(font()).pixelSize();
    // A 12-pixel font gives 5 at the sides (5.33 rounded) and 1 above and below (1.33 rounded);
    // tiny fonts still get one pixel.
    const int side = std::max(1, int(std::lround(em * 4 / 9)));
    const int top = std::max(1, int(std::lround(em / 9)));
    setContentsMargins(side, top, side, top);
}

void Badge::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before QLabel opens its own, as a widget takes one
        // active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, fill(m_color));
    }
    QLabel::paintEvent(event);
}

Badge *badge(const QString &text, const QColor &color, QWidget *parent)
{
    return new Badge(text, color, parent);
}

} // namespace pelidor::kit
