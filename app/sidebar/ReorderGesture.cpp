/*
 * Turns a pointer's travel into the place where a dragged row lands. The caller owns the optional
 * session that carries the drag between calls. The first usable movement fills it, drawing reads
 * it and the release empties it.
 */
#include "app/sidebar/ReorderGesture.h"

#include "core/util/ReorderMath.h"

namespace pelidor::ReorderGesture {

bool change(std::optional<ReorderSession> &session, const QUuid &itemID, const QList<QUuid> &items, double rowHeight,
            double translation, const std::function<void()> &onBegin)
{
    if (!session) {
        const qsizetype index = items.indexOf(itemID);
        if (index < 0 || !(rowHeight > 0))
            return false;
        session = ReorderSession{itemID, index, index, 0};
        if (onBegin)
            onBegin();
    }
    if (session->draggingID != itemID)
        return false;
    const qint64 target = ReorderMath::targetIndex(session->startIndex, translation, rowHeight, items.size());
    session->translation = translation;
    if (target == session->currentIndex)
        return false;
    session->currentIndex = target;
    return true;
}

void release(std::optional<ReorderSession> &session,
             const std::function<void(const QSet<qint64> &source, qint64 destination)> &onCommit)
{
    // Emptied before the callback runs, so code called from onCommit sees no drag in progress.
    const std::optional<ReorderSession> ended = std::exchange(session, std::nullopt);
    if (!ended || ended->currentIndex == ended->startIndex)
        return;
    // Moving down, the row's own slot still counts: from 1 to 3 gives 4, while from 3 to 1 gives
    // 1.
    const qint64 destination = ended->currentIndex > ended->startIndex ? ended->currentIndex + 1 : ended->currentIndex;
    if (onCommit)
        onCommit({ended->startIndex}, destination);
}

double offset(const QUuid &id, const std::optional<ReorderSession> &session, double rowHeight)
{
    if (!session || session->draggingID != id)
        return 0;
    // With rows of 20, a travel of 50 and a landing two places down, 50 - 40 draws the row 10
    // below its slot.
    return session->translation - rowHeight * double(session->currentIndex - session->startIndex);
}

} // namespace pelidor::ReorderGesture
