#pragma once

#include <QList>
#include <QSet>

#include <algorithm>

namespace pelidor::ListMove {

// The usual move of list rows: the rows at `offsets` (positions below the list's size), in
// ascending order, are taken out and put back as one block before the row that was at
// `destination` (0 up to the list's size, which means the end).
template <typename T>
QList<T> moved(const QList<T> &list, const QSet<qint64> &offsets, qint64 destination)
{
    QList<T> block;
    QList<T> remaining;
    qint64 target = destination;
    for (qsizetype index = 0; index < list.size(); ++index) {
        if (offsets.contains(index)) {
            block.append(list[index]);
            if (index < destination)
                --target;
        } else {
            remaining.append(list[index]);
        }
    }
    const qsizetype at = qsizetype(std::clamp<qint64>(target, 0, remaining.size()));
    QList<T> result = remaining.first(at);
    result.append(block);
    result.append(remaining.sliced(at));
    return result;
}

} // namespace pelidor::ListMove
