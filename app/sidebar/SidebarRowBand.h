#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

namespace pelidor {

// A sidebar row on its band: the content padded by 6 pixels on the sides and by the insets'
// top and bottom, on a rounded rectangle (radius 6) inset on both sides by the insets' left
// value, with one pixel above and below the band. The band's fill marks selection or hover.
class SidebarRowBand : public QWidget
{
    Q_OBJECT
public:
    SidebarRowBand(QWidget *content, const QMargins &insets, QWidget *parent = nullptr);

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
    int m_sideInset;
    QColor m_fill = Qt::transparent;
};

} // namespace pelidor
