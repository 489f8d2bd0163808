#pragma once

#include <functional>

namespace pelidor {

// What the focused control of a window can do for the Edit menu now: a text field, a text
// area, the SQL editor or a grid (which only copies). Made afresh from the control by
// EditTarget; each action acts on that control and does nothing once it is gone.
struct EditActions {
    bool canUndo = false;
    bool canRedo = false;
    bool canCut = false;
    bool canCopy = false;
    bool canPaste = false;
    bool canDelete = false; // removes the selection
    bool canSelectAll = false;
    std::function<void()> undo;
    std::function<void()> redo;
    std::function<void()> cut;
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> deleteSelection;
    std::function<void()> selectAll;
};

} // namespace pelidor
