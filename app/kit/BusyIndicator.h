#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace pelidor::kit {

// The sizes of the busy indicator: beside a control or a text (16 points), or alone in the
// middle of an empty area (32 points).
enum class BusySize { Small, Regular };

// The one indeterminate busy indicator: a ring of spokes turning in the palette's text colour.
// It turns only while it is shown, so a hidden one costs nothing; screen readers meet it as a
// progress bar named by its accessible name.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(BusySize size = BusySize::Small, QWidget *parent = nullptr);

    bool isSpinning() const { return m_timer.isActive(); }
    // The spoke drawn brightest, 0 … spokes - 1; it moves on at every step of the turn.
    int phase() const { return m_phase; }

    static constexpr int spokes = 8;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_side;
    int m_phase = 0;
    QBasicTimer m_timer;
};

BusyIndicator *busyIndicator(BusySize size = BusySize::Small, QWidget *parent = nullptr);

// What an area shows while its content loads: a regular busy indicator in the middle of all the
// room there is, above `text` ("Loading objects…") when there is one; the indicator is named by
// the text for screen readers.
QWidget *busyView(const QString &text = QString(), QWidget *parent = nullptr);

} // namespace pelidor::kit
