#pragma once

#include <QAbstractButton>
#include <QColor>

namespace pelidor {

// A connection's state as a small filled circle. It is a button only while `clickable` (a failed
// connection explains itself on a click); otherwise clicks do nothing.
class StatusDot : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int diameter = 7;

    explicit StatusDot(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool isClickable() const { return m_clickable; }
    void setClickable(bool clickable);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QColor m_color;
    bool m_clickable = false;
};

} // namespace pelidor
