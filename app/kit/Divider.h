#pragma once

#include <QFrame>

namespace pelidor::kit {

// A hairline between two parts of a view, one pixel thick and as long as its place, in the
// palette's separator tone (its text colour, faint), light and dark alike.
class Divider : public QFrame
{
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }

    // The colour of the line in `palette`.
    static QColor color(const QPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation m_orientation;
};

// A horizontal divider spans a column; a vertical one stands between the items of a row.
Divider *divider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

} // namespace pelidor::kit
