#pragma once

#include "app/sidebar/ReorderSession.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <optional>

namespace pelidor::ReorderGesture {

// A press becomes a drag once the pointer has travelled this far (whatever the desktop's own
// drag distance); anything shorter stays a click.
inline constexpr int minimumDistance = 8;

// One movement of a drag of the row `itemID` in a list whose rows, in stored order, are
// `items`. The first movement that finds the row and a positive row height starts the session
// (and calls `onBegin`); a session of another row ignores the movement. True when the row's
// landing place changed, which is when the other rows should slide.
bool change(std::optional<ReorderSession> &session, const QUuid &itemID, const QList<QUuid> &items, double rowHeight,
            double translation, const std::function<void()> &onBegin = {});

// The release of a drag: when the row would land elsewhere, `onCommit` gets its source offset and
// the destination as an insertion offset counted before the row is taken out; then the session
// ends. Acts on whatever session there is, whichever row was pressed.
void release(std::optional<ReorderSession> &session,
             const std::function<void(const QSet<qint64> &source, qint64 destination)> &onCommit);

// How far a row is drawn from its displayed slot: the dragged row stays under the pointer,
// every other row sits in its slot.
double offset(const QUuid &id, const std::optional<ReorderSession> &session, double rowHeight);

// The order rows are drawn in during a drag: the dragged row taken out of its stored place and
// put at the place it would land; the stored order when there is no move or the session does
// not fit the list (it changed under the drag).
template <typename Item>
QList<Item> reorderedDisplay(QList<Item> items, const std::optional<ReorderSession> &session)
{
    if (!session || session->startIndex == session->currentIndex || session->startIndex < 0
        || session->startIndex >= items.size())
        return items;
    Item moved = items.takeAt(session->startIndex);
    const qint64 at = std::clamp<qint64>(session->currentIndex, 0, items.size());
    items.insert(at, std::move(moved));
    return items;
}

} // namespace pelidor::ReorderGesture
