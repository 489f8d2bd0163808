#pragma once

#include "core/models/TransactionState.h"

#include <functional>

namespace pelidor {

// What an SQL tab offers the window's commands while it is the window's active tab; published
// through FocusedValues and rebuilt whenever the tab's state changes. Each action re-reads the
// tab's store (and editor) when it runs, and does nothing once the tab is gone.
struct SQLEditorActions {
    bool isRunning = false;
    bool isPersistingResult = false; // staged result edits are being written
    bool hasBoundFile = false;
    bool hasBoundDefinition = false; // bound to the definition of a view or function
    std::function<void()> runCurrent;
    std::function<void()> runAll;
    std::function<void()> cancel;
    std::function<void()> beautify;
    std::function<void()> toggleComment;
    std::function<void()> save;
    std::function<void()> saveAs;
    TransactionState transactionState = TransactionState::Idle;
    std::function<void()> commit;
    std::function<void()> rollback;
    bool hasResultEdits = false; // some result set holds staged edits
    std::function<void()> persistResultEdits;
    std::function<void()> previewResultSQL;
    std::function<void()> discardResultEdits;
};

} // namespace pelidor
