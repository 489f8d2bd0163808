#pragma once

#include <functional>

namespace pelidor {

// What a structure editor (a table tab's structure view or a new-table tab) offers the menu
// commands while it has focus; published through FocusedValues under
// Key::StructureEditActions. persist and previewSQL are the host's own actions (it asks its
// confirmations); discardAll discards the store's draft.
struct StructureEditActions {
    bool hasPendingChanges = false;
    int changeCount = 0;
    std::function<void()> persist;
    std::function<void()> previewSQL;
    std::function<void()> discardAll;
};

} // namespace pelidor
