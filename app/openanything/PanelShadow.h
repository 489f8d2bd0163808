#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace pelidor {

// A soft shadow around a floating panel, drawn by a sibling stacked under it. Unlike a graphics
// effect on the panel itself, it is drawn once per size: repainting the panel's contents does
// not render and blur the whole panel again. It follows the panel's geometry and visibility and
// goes with it.
class PanelShadow : public QWidget
{
    Q_OBJECT
public:
    // `panel` must have a parent widget; the shadow becomes a child of that parent.
    PanelShadow(QWidget *panel, int radius, qreal cornerRadius, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_panel;
    int m_radius;
    qreal m_cornerRadius;
    QColor m_color;
    QPixmap m_cache;
};

} // namespace pelidor
