#pragma once

#include "app/kit/Space.h"

#include <QAbstractButton>
#include <QColor>

namespace pelidor::kit {

// A filled circle in one colour: a connection's colour, a state, a colour to choose. It takes
// clicks only while clickable (a swatch, a state that explains itself); a ring inside its edge
// marks the chosen swatch; padding around it makes a small dot easier to hit.
class ColorDot : public QAbstractButton
{
    Q_OBJECT
public:
    // `diameter` in points of the spacing scale, for the dot's font when it is made.
    explicit ColorDot(const QColor &color, Points diameter, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int diameter() const { return m_diameter; }

    bool isRinged() const { return m_ringed; }
    void setRinged(bool ringed);
    bool isClickable() const { return m_clickable; }
    void setClickable(bool clickable);
    // Room on every side of the dot, in points.
    void setPadding(Points padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QColor m_color;
    int m_diameter;
    int m_padding = 0;
    bool m_ringed = false;
    bool m_clickable = false;
};

ColorDot *colorDot(const QColor &color, Points diameter, QWidget *parent = nullptr);

} // namespace pelidor::kit
