/*
 * Keeps a shadow widget aligned with a panel that is its sibling, not its parent. An event filter
 * on the panel calls follow() whenever the panel moves, resizes, changes visibility or is
 * restacked, and follow() copies the state over. Painting draws a cached pixmap that is rendered
 * anew only when its size in device pixels changes.
 */
#include "app/openanything/PanelShadow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace pelidor {

PanelShadow::PanelShadow(QWidget *panel, int radius, qreal cornerRadius, const QColor &color)
    : QWidget(panel->parentWidget())
    , m_panel(panel)
    , m_radius(radius)
    , m_cornerRadius(cornerRadius)
    , m_color(color)
{
    // The shadow reaches beyond the panel, so clicks there must pass through to what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    panel->installEventFilter(this);
    // As a sibling, the shadow is not deleted along with the panel by Qt's ownership, so it is
    // tied to the panel's end here.
    connect(panel, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

bool PanelShadow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        case QEvent::ParentChange:
            // The shadow is still a child of the former parent and cannot be stacked under a panel
            // that has left it.
            deleteLater();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PanelShadow::follow()
{
    if (!m_panel)
        return;
    // Grows the panel's rectangle by the radius on each side: a panel 560 wide with radius 24 gets
    // a shadow 608 wide, starting 24 further left and up.
    setGeometry(m_panel->geometry().adjusted(-m_radius, -m_radius, m_radius, m_radius));
    setVisible(m_panel->isVisible());
    stackUnder(m_panel);
}

void PanelShadow::paintEvent(QPaintEvent *)
{
    const qreal scale = devicePixelRatioF();
    if (m_cache.size() != size() * scale) {
        m_cache = QPixmap(size() * scale);
        m_cache.setDevicePixelRatio(scale);
        m_cache.fill(Qt::transparent);
        QPainter painter(&m_cache);
        painter.setRenderHint(QPainter::Antialiasing);
        // The panel's own outline in the shadow's coordinates, undoing the growth from follow().
        const QRectF panel = QRectF(rect()).adjusted(m_radius, m_radius, -m_radius, -m_radius);
        // Rings of falling opacity outwards: about the colour's opacity at the panel's edge,
        // nothing at the radius.
        const auto opacityAt = [this](qreal distance) {
            const qreal rest = 1 - distance / m_radius;
            return m_color.alphaF() * rest * rest;
        };
        for (int ring = m_radius; ring >= 1; --ring) {
            QColor layer = m_color;
            // Each ring is a filled shape that also covers the smaller ones, so it adds only the
            // difference between two steps. At opacity 0.33 and radius 24, the innermost adds 0.33
            // - 0.303, about 0.027; towards the panel the layers build up to roughly 0.33.
            layer.setAlphaF(float(opacityAt(ring - 1) - opacityAt(ring)));
            QPainterPath path;
            path.addRoundedRect(panel.adjusted(-ring, -ring, ring, ring), m_cornerRadius + ring, m_cornerRadius + ring);
            painter.fillPath(path, layer);
        }
    }
    QPainter(this).drawPixmap(0, 0, m_cache);
}

} // namespace pelidor
