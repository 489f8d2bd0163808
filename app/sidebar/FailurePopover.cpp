/*
 * Sizes a popup to its message in the constructor and places it in showBelow(). It has to be
 * created with new, since closing it deletes it, and callers should not keep a plain pointer to it
 * past that.
 */
#include "app/sidebar/FailurePopover.h"

#include "app/kit/LayoutBuilder.h"
#include "core/util/LongText.h"

#include <QLabel>
#include <QScreen>

namespace pelidor {

FailurePopover::FailurePopover(const QString &message, const QFont &font, QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("failurePopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    const QString shown = shownText(message);
    auto *text = new QLabel(shown);
    text->setObjectName(QStringLiteral("failureMessage"));
    // Left to itself, QLabel guesses the format, and a message containing something like "<b>"
    // could be shown as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(font);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setMaximumWidth(maximumTextWidth);
    // A wrapping label on its own settles on a narrow column: take the width the message needs,
    // up to the most.
    const QRect wrapped = QFontMetrics(font).boundingRect(QRect(0, 0, maximumTextWidth, QWIDGETSIZE_MAX),
                                                          Qt::TextWordWrap | Qt::TextExpandTabs, shown);
    // A message that measures 150 pixels gets a minimum of 151, one to spare; one that fills the
    // whole width stays at 320.
    text->setMinimumWidth(qMin(maximumTextWidth, wrapped.width() + 1));
    kit::Column{text}.margins(kit::Space::pt12).attachTo(this);
}

void FailurePopover::showBelow(QWidget *anchor)
{
    // Centring and clamping below use width() and height(), which are not the laid-out size until
    // this call.
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 2));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // On a screen from 0 to 1919, a popup 200 wide starts at 1719 at most. The qMax() keeps
        // the upper bound from falling under the lower one, as qBound() requires, so a popup
        // larger than the screen starts at its left or top edge.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
        at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
}

} // namespace pelidor
