#pragma once

#include <QList>
#include <QUuid>

#include <algorithm>

namespace pelidor {

// The position of the column, index or foreign key with this id in a draft's list; -1 when none.
template <typename Item>
qsizetype indexOfDraftItem(const QList<Item> &items, const QUuid &id)
{
    const auto found = std::find_if(items.cbegin(), items.cend(), [&](const Item &item) { return item.id == id; });
    return found == items.cend() ? -1 : found - items.cbegin();
}

} // namespace pelidor
