#pragma once

namespace pelidor {

// How a grid row is tinted for its staged edits.
enum class RowEditState {
    Updated,
    Inserted,
    Deleted,
};

} // namespace pelidor
