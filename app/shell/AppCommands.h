#pragma once

#include "app/base/SQLEditorActions.h"
#include "app/base/StructureEditActions.h"
#include "app/base/TableEditActions.h"

#include <QString>

#include <optional>

namespace pelidor {

class AppRoot;
class ConnectionWorkspace;

// The rules of the menu commands at one moment: which are enabled, what the Save item is
// called and where the commands that act on staged work go. A value made from the root (none
// before start-up ends or when it failed) and the focused tab content's records; the menu
// controller makes one afresh whenever something changes and again when a command runs.
//
// Staged work is always looked for in one order: a structure editor with pending changes,
// then a table tab with pending edits, then the SQL tab.
struct AppCommands {
    enum class Command {
        // File
        NewSQLTab,
        CloseTab,
        ReopenClosedTab,
        OpenSQLFile,
        Save,
        SaveAs,
        // Navigate
        FocusDatabasePicker,
        OpenAnything,
        RefreshObjects,
        PreviousTab,
        NextTab,
        Tab1,
        Tab2,
        Tab3,
        Tab4,
        Tab5,
        Tab6,
        Tab7,
        Tab8,
        Tab9,
        // Table
        AddRow,
        DuplicateRows,
        PasteRows,
        DeleteRows,
        PersistResultEdits,
        PreviewStagedSQL,
        DiscardStagedEdits,
        // Query
        RunStatement,
        RunAll,
        CancelQuery,
        CommitTransaction,
        RollbackTransaction,
        BeautifySQL,
        ToggleLineComment,
        // Database
        BackUpDatabase,
        RestoreDatabase,
    };

    AppRoot *root = nullptr;
    std::optional<SQLEditorActions> sqlEditor;
    std::optional<TableEditActions> tableEdit;
    std::optional<StructureEditActions> structureEdit;

    // The selected connection's workspace; null without root or before it was made.
    ConnectionWorkspace *workspace() const;

    bool isEnabled(Command command) const;
    // "Persist Structure Changes", "Persist Staged Changes", "Save Definition (Run)" or "Save".
    QString saveButtonTitle() const;
    // Runs the command when it is enabled. "Close Tab" and "Open SQL File…" ask the user and
    // are the controller's own; here they do nothing.
    void perform(Command command) const;

    // The 0-based index "Tab N" activates.
    static int tabIndex(Command command) { return int(command) - int(Command::Tab1); }

private:
    bool hasStagedChanges() const;
    bool structurePending() const { return structureEdit && structureEdit->hasPendingChanges; }
    bool tablePending() const { return tableEdit && tableEdit->hasPendingEdits; }
    bool tableEditable() const { return tableEdit && tableEdit->canEdit; }
    bool tableSelectionEditable() const { return tableEditable() && tableEdit->hasSelection; }
};

} // namespace pelidor
