#pragma once

#include <functional>

namespace pelidor {

// What a structure editor (a table tab's structure view or a new-table tab) offers the
// window's commands while it is shown in the window's active tab; published through
// FocusedValues. persist and previewSQL are the host's own actions (it asks its
// confirmations); discardAll discards the store's draft.
struct StructureEditActions {
    bool hasPendingChanges = false;
    bool isPersisting = false; // the DDL is running
    int changeCount = 0;
    std::function<void()> persist;
    std::function<void()> previewSQL;
    std::function<void()> discardAll;
};

} // namespace pelidor
