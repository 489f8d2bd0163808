/*
 * Keeps a translucent layer stretched over its parent widget, with at most one panel placed inside
 * it. The parent's resize events, seen through an event filter, drive the geometry of both, while
 * setPanel() places a new panel at once. Dismissal is only signalled: the layer neither hides
 * itself nor drops its panel.
 */
#include "app/shell/OpenAnythingOverlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace pelidor {

OpenAnythingOverlay::OpenAnythingOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("openAnythingOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not resize a child along with its parent, so the filter does it; `parent` must not
    // be null.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
}

void OpenAnythingOverlay::setPanel(QWidget *panel)
{
    // Later: the old panel may be the one whose own event asked for the change.
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = panel;
    if (!panel)
        return;
    panel->setParent(this);
    // setParent() hides the widget it moves, so show() has to come after it.
    panel->show();
    placePanel();
    panel->setFocus();
}

void OpenAnythingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.15 * 255)));
}

void OpenAnythingOverlay::mousePressEvent(QMouseEvent *event)
{
    // Clicks on the panel never reach the backdrop: the panel's widgets take them.
    event->accept();
    Q_EMIT dismissRequested();
}

void OpenAnythingOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT dismissRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OpenAnythingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

void OpenAnythingOverlay::placePanel()
{
    if (!m_panel)
        return;
    const QSize hint = m_panel->sizeHint().expandedTo(m_panel->minimumSize());
    // Leaves 20 pixels on each side: a hint 600 wide in a layer 500 wide asks for 460, at x = 20.
    const int width = qMin(hint.width(), qMax(0, this->width() - 2 * 20));
    const int height = qMin(hint.height(), qMax(0, this->height() - panelTopMargin));
    m_panel->setGeometry((this->width() - width) / 2, panelTopMargin, width, height);
}

} // namespace pelidor
