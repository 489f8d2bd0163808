#pragma once

#include <QColor>
#include <QWidget>

namespace pelidor {

// A connection's row on its band: a rounded rectangle (radius 6 points) inset 6 points from the
// list's sides, with a point of room above and below it; inside, the content is padded 6 points
// on the sides and 7 above and below. The band's fill marks selection or hover. Lengths are
// points of `font`, the list's, as its row height is.
class SidebarRowBand : public QWidget
{
    Q_OBJECT
public:
    SidebarRowBand(QWidget *content, const QFont &font, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);

Q_SIGNALS:
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QWidget *m_content;
    QColor m_fill = Qt::transparent;
};

} // namespace pelidor
