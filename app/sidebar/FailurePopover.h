#pragma once

#include <QFrame>

namespace pelidor {

// A failure's whole message in a small popup beside what it explains: selectable, so that it
// can be copied, wrapped at 320 pixels. Closes on a click outside or Escape, and deletes itself.
class FailurePopover : public QFrame
{
    Q_OBJECT
public:
    static constexpr int maximumTextWidth = 320;

    FailurePopover(const QString &message, const QFont &font, QWidget *parent);

    // Shows it below `anchor`, kept on the anchor's screen.
    void showBelow(QWidget *anchor);
};

} // namespace pelidor
