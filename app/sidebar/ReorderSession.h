#pragma once

#include <QUuid>

namespace pelidor {

// One drag of a row in a list of rows of equal height.
struct ReorderSession {
    QUuid draggingID;
    // The row's place in the list's stored order when the drag began.
    qint64 startIndex = 0;
    // Where the row lands when released now.
    qint64 currentIndex = 0;
    // The pointer's vertical travel since the drag began, downwards positive.
    double translation = 0;

    friend bool operator==(const ReorderSession &, const ReorderSession &) = default;
};

} // namespace pelidor
