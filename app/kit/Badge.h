#pragma once

#include <QColor>
#include <QLabel>

namespace pelidor::kit {

// A short tag on a pill: its text in `color`, semibold in the interface's badge font, on a
// capsule of the same colour at low opacity (an environment tag, "PROD" in red). The one pill of
// the interface: EnvironmentBadge is one.
class Badge : public QLabel
{
    Q_OBJECT
public:
    Badge(const QString &text, const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The capsule's fill for a badge of `color`.
    static QColor fill(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitPadding();

    QColor m_color;
};

Badge *badge(const QString &text, const QColor &color, QWidget *parent = nullptr);

} // namespace pelidor::kit
