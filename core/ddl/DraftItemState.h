#pragma once

#include <QHashFunctions>

namespace pelidor {

// How one column, index or foreign key of a table draft stands against the table as loaded.
enum class DraftItemState {
    Unchanged,
    Added,    // made in the editor: the table has no such item yet
    Modified, // an existing item whose fields differ from the loaded ones
    Dropped,  // an existing item staged for removal
};

inline size_t qHash(DraftItemState state, size_t seed = 0) noexcept
{
    return ::qHash(int(state), seed);
}

} // namespace pelidor
