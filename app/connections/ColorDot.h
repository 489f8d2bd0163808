#pragma once

#include <QColor>
#include <QWidget>

namespace pelidor {

// A filled circle of a fixed diameter: a connection's colour, a state's colour.
class ColorDot : public QWidget
{
    Q_OBJECT
public:
    explicit ColorDot(int diameter, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace pelidor
