// The menu rules without menus: enabled states from the root, the active workspace and the
// focused records; the Save title; where staged-work commands go.

#include "app/base/AppRoot.h"
#include "app/base/AppCommands.h"
#include "app/shell/ShellTestHome.h"
#include "app/base/CommandDefinition.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using C = AppCommands::Command;

QSet<C> enabled(const AppCommands &commands)
{
    QSet<C> on;
    for (int c = int(C::NewSQLTab); c <= int(C::RestoreDatabase); ++c) {
        if (commands.isEnabled(C(c)))
            on.insert(C(c));
    }
    return on;
}

std::string names(const QSet<C> &commands)
{
    QList<int> sorted;
    for (C c : commands)
        sorted.append(int(c));
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (int c : sorted)
        text += std::to_string(c) + ' ';
    return text;
}

// Records which action of which record ran.
struct ActionLog {
    QStringList ran;

    std::function<void()> record(const QString &name)
    {
        return [this, name] { ran.append(name); };
    }

    SQLEditorActions sql(SQLEditorActions actions)
    {
        actions.runCurrent = record("sql.runCurrent");
        actions.runAll = record("sql.runAll");
        actions.cancel = record("sql.cancel");
        actions.beautify = record("sql.beautify");
        actions.toggleComment = record("sql.toggleComment");
        actions.save = record("sql.save");
        actions.saveAs = record("sql.saveAs");
        actions.commit = record("sql.commit");
        actions.rollback = record("sql.rollback");
        actions.persistResultEdits = record("sql.persistResultEdits");
        actions.previewResultSQL = record("sql.previewResultSQL");
        actions.discardResultEdits = record("sql.discardResultEdits");
        return actions;
    }
    TableEditActions table(TableEditActions actions)
    {
        actions.persist = record("table.persist");
        actions.previewSQL = record("table.previewSQL");
        actions.discardAll = record("table.discardAll");
        actions.addRow = record("table.addRow");
        actions.duplicateRows = record("table.duplicateRows");
        actions.deleteRows = record("table.deleteRows");
        actions.pasteRows = record("table.pasteRows");
        return actions;
    }
    StructureEditActions structure(StructureEditActions actions)
    {
        actions.persist = record("structure.persist");
        actions.previewSQL = record("structure.previewSQL");
        actions.discardAll = record("structure.discardAll");
        return actions;
    }
};

} // namespace

TEST(AppCommandsTest, RootAndWorkspaceCommandsFollowTheSelectionAndTheTabs)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection(QStringLiteral("one"));
    home.saveConnections({config});
    const std::unique_ptr<AppRoot> root = home.makeRoot();

    const QSet<C> database{C::BackUpDatabase, C::RestoreDatabase};
    const QSet<C> workspaceWide = database
                                  + QSet<C>{C::NewSQLTab, C::OpenSQLFile, C::FocusDatabasePicker, C::OpenAnything,
                                            C::RefreshObjects};

    EXPECT_EQ(names(enabled(AppCommands{})), names({})) << "no root";
    EXPECT_EQ(names(enabled(AppCommands{.root = root.get()})), names({})) << "nothing selected";

    root->setSelectedConnectionID(config.id);
    EXPECT_EQ(names(enabled(AppCommands{.root = root.get()})), names(database)) << "no workspace yet";

    ConnectionWorkspace *workspace = root->manager()->workspace(config.id);
    EXPECT_EQ(AppCommands{.root = root.get()}.workspace(), workspace);
    EXPECT_EQ(names(enabled(AppCommands{.root = root.get()})), names(workspaceWide)) << "no tabs";

    workspace->closeTab(workspace->openSQLTab());
    EXPECT_EQ(names(enabled(AppCommands{.root = root.get()})), names(workspaceWide + QSet<C>{C::ReopenClosedTab}))
        << "a closed tab to reopen";

    workspace->reopenLastClosedTab();
    workspace->openSQLTab();
    workspace->openSQLTab();
    const QSet<C> threeTabs = workspaceWide
                              + QSet<C>{C::CloseTab, C::PreviousTab, C::NextTab, C::Tab1, C::Tab2, C::Tab3};
    EXPECT_EQ(names(enabled(AppCommands{.root = root.get()})), names(threeTabs)) << "three tabs";
}

TEST(AppCommandsTest, TabSwitchingWrapsAndNumbersCountFromTheLeft)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection(QStringLiteral("one"));
    home.saveConnections({config});
    const std::unique_ptr<AppRoot> root = home.makeRoot();
    root->setSelectedConnectionID(config.id);
    ConnectionWorkspace *workspace = root->manager()->workspace(config.id);
    const QUuid first = workspace->openSQLTab();
    const QUuid second = workspace->openSQLTab();
    const QUuid third = workspace->openSQLTab();
    const AppCommands commands{.root = root.get()};

    struct Step {
        C command;
        QUuid active;
    };
    for (const Step &step : {Step{C::Tab1, first}, Step{C::Tab3, third}, Step{C::NextTab, first},
                             Step{C::PreviousTab, third}, Step{C::PreviousTab, second}, Step{C::Tab4, second}}) {
        commands.perform(step.command);
        EXPECT_EQ(workspace->tabs().activeTabID(), step.active) << int(step.command);
    }
    commands.perform(C::NewSQLTab);
    EXPECT_EQ(workspace->tabs().tabs().size(), 4);
    commands.perform(C::FocusDatabasePicker);
    EXPECT_EQ(root->focusDatabasePickerTick(), 1);
    commands.perform(C::OpenAnything);
    EXPECT_TRUE(root->showOpenAnything());
}

// The records alone decide the "Table" and "Query" menus and the Save item.
TEST(AppCommandsTest, RecordsDecideTheTableQueryAndSaveItems)
{
    struct Case {
        const char *name;
        std::optional<SQLEditorActions> sql;
        std::optional<TableEditActions> table;
        std::optional<StructureEditActions> structure;
        QSet<C> enabled;
        QString saveTitle;
    };
    const QSet<C> sqlIdle{C::Save, C::SaveAs, C::RunStatement, C::RunAll, C::BeautifySQL, C::ToggleLineComment};
    const QSet<C> staged{C::Save, C::PreviewStagedSQL, C::DiscardStagedEdits};
    const QString save = QStringLiteral("Save");
    const QList<Case> cases{
        {"nothing focused", {}, {}, {}, {}, save},
        {"an SQL tab", SQLEditorActions{}, {}, {}, sqlIdle, save},
        {"an SQL tab bound to a file", SQLEditorActions{.hasBoundFile = true}, {}, {}, sqlIdle, save},
        {"a running SQL tab",
         SQLEditorActions{.isRunning = true},
         {},
         {},
         {C::Save, C::SaveAs, C::CancelQuery, C::BeautifySQL, C::ToggleLineComment},
         save},
        {"a failed transaction: the server would roll a commit back",
         SQLEditorActions{.transactionState = TransactionState::Failed},
         {},
         {},
         sqlIdle + QSet<C>{C::RollbackTransaction},
         save},
        {"an open transaction",
         SQLEditorActions{.transactionState = TransactionState::Active},
         {},
         {},
         sqlIdle + QSet<C>{C::CommitTransaction, C::RollbackTransaction},
         save},
        {"a view's definition",
         SQLEditorActions{.hasBoundDefinition = true},
         {},
         {},
         sqlIdle,
         QStringLiteral("Save Definition (Run)")},
        {"staged result edits",
         SQLEditorActions{.hasResultEdits = true},
         {},
         {},
         sqlIdle + staged + QSet<C>{C::PersistResultEdits},
         save},
        {"result edits being written: no run, no second persist",
         SQLEditorActions{.isPersistingResult = true, .hasResultEdits = true},
         {},
         {},
         staged + QSet<C>{C::SaveAs, C::BeautifySQL, C::ToggleLineComment},
         save},
        {"a read-only table with a selection", {}, TableEditActions{.hasSelection = true}, {}, {}, save},
        {"an editable table", {}, TableEditActions{.canEdit = true}, {}, {C::AddRow, C::PasteRows}, save},
        {"an editable table with a selection and staged edits",
         {},
         TableEditActions{.canEdit = true, .hasPendingEdits = true, .stagedChangeCount = 2, .hasSelection = true},
         {},
         staged + QSet<C>{C::AddRow, C::PasteRows, C::DuplicateRows, C::DeleteRows},
         QStringLiteral("Persist Staged Changes")},
        {"table edits being written",
         {},
         TableEditActions{.hasPendingEdits = true, .isPersisting = true},
         {},
         staged - QSet<C>{C::Save},
         QStringLiteral("Persist Staged Changes")},
        {"a clean structure editor", {}, {}, StructureEditActions{}, {}, save},
        {"structure changes being run, over an SQL tab",
         SQLEditorActions{},
         {},
         StructureEditActions{.hasPendingChanges = true, .isPersisting = true},
         sqlIdle + staged - QSet<C>{C::Save},
         QStringLiteral("Persist Structure Changes")},
        {"structure changes over table edits",
         {},
         TableEditActions{.hasPendingEdits = true},
         StructureEditActions{.hasPendingChanges = true},
         staged,
         QStringLiteral("Persist Structure Changes")},
    };
    for (const Case &c : cases) {
        const AppCommands commands{.sqlEditor = c.sql, .tableEdit = c.table, .structureEdit = c.structure};
        EXPECT_EQ(names(enabled(commands)), names(c.enabled)) << c.name;
        EXPECT_EQ(commands.saveButtonTitle(), c.saveTitle) << c.name;
    }
}

// The Edit menu follows what the focused control can do, and acts on it.
TEST(AppCommandsTest, TheEditMenuFollowsTheFocusedControl)
{
    QStringList ran;
    const auto log = [&](const char *name) { return [&ran, name] { ran.append(QString::fromLatin1(name)); }; };
    const AppCommands grid{.edit = EditActions{.canCopy = true, .copy = log("copy"), .selectAll = log("selectAll")}};
    EXPECT_EQ(names(enabled(grid)), names({C::Copy}));
    for (C command : {C::Undo, C::Redo, C::Cut, C::Copy, C::Paste, C::Delete, C::SelectAll})
        grid.perform(command);
    EXPECT_EQ(ran, QStringList{"copy"}) << "what the control cannot do is not run";
    EXPECT_EQ(names(enabled(AppCommands{})), names({})) << "a control that does not edit";
}

// One row per command, in the order of the commands; no key answers to two commands; a
// button's tooltip is its help text and the command's first key in the desktop's notation.
TEST(AppCommandsTest, EveryCommandIsDefinedOnceWithKeysOfItsOwn)
{
    const QList<CommandDefinition> &all = CommandDefinition::all();
    ASSERT_EQ(all.size(), int(C::RestoreDatabase) + 1);
    QHash<QKeySequence, C> owners;
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(int(all[i].command), i) << all[i].title.toStdString();
        EXPECT_FALSE(all[i].title.isEmpty()) << i;
        EXPECT_TRUE(all[i].isEnabled) << i;
        EXPECT_EQ(!all[i].perform, all[i].command == C::CloseTab || all[i].command == C::OpenSQLFile) << i;
        for (const QKeySequence &key : all[i].keys) {
            EXPECT_FALSE(owners.contains(key)) << key.toString().toStdString() << " answers to two commands";
            owners.insert(key, all[i].command);
        }
    }
    EXPECT_EQ(CommandDefinition::of(C::RunStatement).toolTip(), QStringLiteral("Run current statement (Ctrl+Return)"));
    EXPECT_EQ(CommandDefinition::of(C::DiscardStagedEdits).toolTip(QStringLiteral("Discard staged structure changes")),
              QStringLiteral("Discard staged structure changes (Ctrl+Shift+Backspace)"));
    EXPECT_EQ(CommandDefinition::of(C::AddRow).toolTip(), QStringLiteral("Add row (staged insert)")) << "no key";
    EXPECT_EQ(CommandDefinition::of(C::SelectAll).shortcutText(), QStringLiteral("Ctrl+A"));
}

// Save, preview and discard go to the structure editor with changes, else the table with
// edits, else the SQL tab; the other records are left alone.
TEST(AppCommandsTest, StagedWorkCommandsRouteInOneOrder)
{
    struct Case {
        const char *name;
        bool structurePending;
        bool tablePending;
        bool sqlResultEdits;
        QStringList ran; // by Save, Preview Staged SQL…, Discard Staged Edits
    };
    const QList<Case> cases{
        {"all three", true, true, true, {"structure.persist", "structure.previewSQL", "structure.discardAll"}},
        {"a clean structure editor", false, true, true, {"table.persist", "table.previewSQL", "table.discardAll"}},
        {"only result edits", false, false, true, {"sql.save", "sql.previewResultSQL", "sql.discardResultEdits"}},
    };
    for (const Case &c : cases) {
        ActionLog log;
        const AppCommands commands{
            .sqlEditor = log.sql(SQLEditorActions{.hasResultEdits = c.sqlResultEdits}),
            .tableEdit = log.table(TableEditActions{.canEdit = true, .hasPendingEdits = c.tablePending}),
            .structureEdit = log.structure(StructureEditActions{.hasPendingChanges = c.structurePending}),
        };
        for (C command : {C::Save, C::PreviewStagedSQL, C::DiscardStagedEdits})
            commands.perform(command);
        EXPECT_EQ(log.ran, c.ran) << c.name;
    }

    // A disabled command runs nothing, a running query's Run included.
    ActionLog log;
    const AppCommands running{.sqlEditor = log.sql(SQLEditorActions{.isRunning = true}),
                              .tableEdit = log.table(TableEditActions{})};
    for (C command : {C::RunStatement, C::RunAll, C::AddRow, C::PreviewStagedSQL, C::CommitTransaction})
        running.perform(command);
    running.perform(C::CancelQuery);
    EXPECT_EQ(log.ran, QStringList{"sql.cancel"});
}
