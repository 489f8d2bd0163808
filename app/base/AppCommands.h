#pragma once

#include "app/base/SQLEditorActions.h"
#include "app/base/StructureEditActions.h"
#include "app/base/TableEditActions.h"
#include "app/base/EditActions.h"
#include "app/base/WindowActions.h"

#include <QObject>
#include <QString>

#include <optional>

namespace pelidor {

class AppRoot;
class ConnectionWorkspace;

// The rules of the window's commands at one moment: which are enabled, what the Save item is
// called and where the commands that act on staged work go. A value made from the root (none
// before start-up ends or when it failed), the records the window's active tab publishes, what
// its focused control can edit and what the window itself does; the window's commands make one
// afresh whenever something changes and again when a command runs. Each command's rule is
// written once, in its CommandDefinition.
//
// Staged work is always looked for in one order: a structure editor with pending changes,
// then a table tab with pending edits, then the SQL tab.
struct AppCommands {
    Q_GADGET

public:
    enum class Command {
        // File
        NewWindow,
        NewSQLTab,
        CloseTab,
        ReopenClosedTab,
        OpenSQLFile,
        Save,
        SaveAs,
        Preferences,
        Quit,
        // Edit
        Undo,
        Redo,
        Cut,
        Copy,
        Paste,
        Delete,
        SelectAll,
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
        // Help
        CheckForUpdates,
        About,
    };
    Q_ENUM(Command)

    AppRoot *root = nullptr;
    std::optional<SQLEditorActions> sqlEditor;
    std::optional<TableEditActions> tableEdit;
    std::optional<StructureEditActions> structureEdit;
    // What the window's focused control can edit; none for a control without editing.
    std::optional<EditActions> edit;
    // What the window does for its own commands; empty outside a window.
    WindowActions window;

    // The selected connection's workspace; null without root or before it was made.
    ConnectionWorkspace *workspace() const;

    bool isEnabled(Command command) const;
    // "Persist Structure Changes", "Persist Staged Changes", "Save Definition (Run)" or "Save".
    QString saveButtonTitle() const;
    // Runs the command when it is enabled. "Close Tab" and "Open SQL File…" ask the user and
    // are the window's own; here they do nothing.
    void perform(Command command) const;

    // The record that staged-work commands act on: a structure editor with pending changes,
    // else a table tab with pending edits or a typed value (both false without them).
    bool structurePending() const { return structureEdit && structureEdit->hasPendingChanges; }
    // A value typed and not yet staged counts: the save stages it first.
    bool tablePending() const { return tableEdit && (tableEdit->hasPendingEdits || tableEdit->hasTypedValue); }
    bool hasStagedChanges() const;
};

} // namespace pelidor
