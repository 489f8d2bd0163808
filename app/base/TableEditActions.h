#pragma once

#include <functional>

namespace pelidor {

// What a table tab showing its data offers the window's commands while it is the window's
// active tab; published through FocusedValues and rebuilt whenever the tab's state changes.
// Each action re-reads the tab's store when it runs, and does nothing once the tab is gone.
struct TableEditActions {
    bool canEdit = false;         // the store's page can be edited
    bool hasPendingEdits = false; // the store holds staged edits
    bool hasTypedValue = false;   // a cell editor or row-detail field holds a text a save stages first
    bool isPersisting = false;    // the staged edits are being written
    int stagedChangeCount = 0;
    bool hasSelection = false; // at least one grid row is selected
    std::function<void()> persist;
    std::function<void()> previewSQL;
    std::function<void()> discardAll;
    std::function<void()> addRow;
    std::function<void()> duplicateRows;
    std::function<void()> deleteRows;
    std::function<void()> pasteRows;
};

} // namespace pelidor
