#pragma once

#include <functional>

namespace pelidor {

// What a table tab showing its data offers the menu commands while it has focus; published
// through FocusedValues under Key::TableEditActions and rebuilt whenever the tab's state
// changes. Each action re-reads the tab's store when it runs, and does nothing once the tab
// is gone.
struct TableEditActions {
    bool canEdit = false;         // the store's page can be edited
    bool hasPendingEdits = false; // the store holds staged edits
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
