/*
 * Draws a sidebar mode line by hand from one set of measures, which the size hint and the painting
 * share, so a change to one must be made in the other. The current flag picks both colours, and
 * changing it only schedules a repaint because it does not affect the size.
 */
#include "app/sidebar/BrowserModeButton.h"

#include "app/base/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>

namespace pelidor {

namespace {

constexpr int leastHeight = 32;
constexpr int padding = 6;
constexpr int symbolFrame = 18;
constexpr int modeSymbolSize = 14;
constexpr int spacing = 8;

} // namespace

BrowserModeButton::BrowserModeButton(SymbolName symbol, const QString &title, const QFont &font, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    // Painting does not use this icon: it makes the symbol afresh from m_symbol in the foreground
    // colour.
    setIcon(systemSymbol(symbol));
    setText(title);
    setFont(font);
    setToolTip(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BrowserModeButton::setCurrent(bool current)
{
    // Setting the same mode again costs no repaint.
    if (current == m_current)
        return;
    m_current = current;
    update();
}

QColor BrowserModeButton::foreground() const
{
    return m_current ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
}

QColor BrowserModeButton::bandFill() const
{
    if (!m_current)
        return Qt::transparent;
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.16f);
    return fill;
}

QSize BrowserModeButton::sizeHint() const
{
    // The fixed parts come to 6 + 18 + 8 + 6 = 38 pixels beside the text. A font 20 high gives
    // max(32, 32) = 32, one 24 high gives 36.
    const int width = padding + symbolFrame + spacing + fontMetrics().horizontalAdvance(text()) + padding;
    return {width, qMax(leastHeight, fontMetrics().height() + 2 * padding)};
}

void BrowserModeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_current) {
        QPainterPath band;
        band.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(band, bandFill());
    }
    // Centres the 14 pixel symbol in its 18 pixel frame: x is 6 + 2 = 8, and y is 9 in a button 32
    // high.
    const QRect symbol(padding + (symbolFrame - modeSymbolSize) / 2, (height() - modeSymbolSize) / 2, modeSymbolSize,
                       modeSymbolSize);
    // The symbol takes the title's colour: the accent for the current mode.
    systemSymbol(m_symbol, foreground()).paint(&painter, symbol);
    painter.setPen(foreground());
    // The title starts at 32 and gets the width less 38, so 162 of 200 pixels, which leaves the
    // padding free on the right; longer text is elided.
    const QRect title(padding + symbolFrame + spacing, 0, width() - padding * 2 - symbolFrame - spacing, height());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, title.width()));
}

} // namespace pelidor
