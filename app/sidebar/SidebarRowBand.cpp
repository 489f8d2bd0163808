#include "app/sidebar/SidebarRowBand.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelidor {

namespace {

constexpr int contentPadding = 6;
constexpr int outerPadding = 1;
constexpr qreal cornerRadius = 6;

} // namespace

SidebarRowBand::SidebarRowBand(QWidget *content, const QMargins &insets, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_sideInset(insets.left())
{
    auto *layout = new QVBoxLayout(this);
    const int side = insets.left() + contentPadding;
    layout->setContentsMargins(side, outerPadding + insets.top(), side, outerPadding + insets.bottom());
    layout->addWidget(content);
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
    if (m_fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(QRectF(rect()).adjusted(m_sideInset, outerPadding, -m_sideInset, -outerPadding), cornerRadius,
                        cornerRadius);
    painter.fillPath(band, m_fill);
}

void SidebarRowBand::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT entered();
}

void SidebarRowBand::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Q_EMIT left();
}

} // namespace pelidor
