/*
 * Surrounds a row's content with margins and paints a rounded band behind it. The band's colour
 * changes through setFill() alone. The pointer's coming and going is only passed on as signals and
 * does not touch the fill here.
 */
#include "app/sidebar/SidebarRowBand.h"

#include "app/kit/LayoutBuilder.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

constexpr int bandInset = 6;    // the band's inset from the list's sides
constexpr int bandPadding = 6;  // the content's padding inside the band, on the sides
constexpr int bandVertical = 7; // and above and below
constexpr int outerPadding = 1; // above and below the band
constexpr int cornerRadius = 6;

} // namespace

SidebarRowBand::SidebarRowBand(QWidget *content, const QFont &font, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    setFont(font);
    // The sides get 6 + 6 = 12 and the top and bottom 1 + 7 = 8, which keeps the content's padding
    // inside the painted band.
    Column{content}
        .margins(bandInset + bandPadding, outerPadding + bandVertical, bandInset + bandPadding,
                 outerPadding + bandVertical)
        .attachTo(this);
}

void SidebarRowBand::setFill(const QColor &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void SidebarRowBand::paintEvent(QPaintEvent *)
{
    // The fill starts out transparent, so an unmarked row paints nothing.
    if (m_fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = pixels(bandInset, font());
    const int outer = pixels(outerPadding, font());
    const qreal radius = pixels(cornerRadius, font());
    QPainterPath band;
    band.addRoundedRect(QRectF(rect()).adjusted(side, outer, -side, -outer), radius, radius);
    painter.fillPath(band, m_fill);
}

void SidebarRowBand::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT entered();
}

void SidebarRowBand::leaveEvent(QEvent *event)
{
    // Qt sends no leave when the pointer moves onto a child, so passing over the content does not
    // emit left().
    QWidget::leaveEvent(event);
    Q_EMIT left();
}

} // namespace pelidor
