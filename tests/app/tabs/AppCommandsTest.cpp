// The menu rules without menus: enabled states from the root, the active workspace and the
// focused records; the Save title; where staged-work commands go; one row and keys of its own
// for every command.

#include "app/base/AppRoot.h"
#include "app/base/AppCommands.h"
#include "app/shell/ShellTestHome.h"
#include "app/base/CommandDefinition.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "TabsTestSupport.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QSet>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using C = AppCommands::Command;

// The list is read from the enumeration itself, so a command added there is covered by every test
// that loops over this list, with no second list to keep in step.
QList<C> everyCommand()
{
    const QMetaEnum commands = QMetaEnum::fromType<C>();
    QList<C> all;
    for (int i = 0; i < commands.keyCount(); ++i)
        all.append(C(commands.value(i)));
    return all;
}

// The value must be a declared enumerator: for any other number valueToKey gives a null pointer,
// from which a std::string cannot be built.
std::string name(C command)
{
    return QMetaEnum::fromType<C>().valueToKey(int(command));
}

// Asks about every command rather than the expected ones alone, so a comparison with this set also
// catches a command that is on when it should be off.
QSet<C> enabled(const AppCommands &commands)
{
    QSet<C> on;
    for (C c : everyCommand()) {
        if (commands.isEnabled(c))
            on.insert(c);
    }
    return on;
}

// Sets are compared as text so that a failed expectation prints command names. The walk goes in
// enumeration order, not in the set's own unspecified order, so equal sets give equal text.
std::string names(const QSet<C> &commands)
{
    std::string text;
    for (C c : everyCommand()) {
        if (commands.contains(c))
            text += name(c) + ' ';
    }
    return text;
}

} // namespace

// One root is taken through its states in order, and each step starts from what the step before
// left behind. The records stay empty throughout, so nothing here comes from a focused editor or
// table.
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
    // This has to come before the manager is asked for the workspace below. Backing up and
    // restoring need only a selected connection, the other workspace commands an existing
    // workspace.
    EXPECT_EQ(names(enabled(AppCommands{.root = root.get()})), names(database)) << "no workspace yet";

    ConnectionWorkspace *workspace = root->manager()->workspace(config.id);
    EXPECT_EQ(AppCommands{.root = root.get()}.workspace(), workspace);
    EXPECT_EQ(names(enabled(AppCommands{.root = root.get()})), names(workspaceWide)) << "no tabs";

    // Opens a tab and closes it at once: no tab is left open, but one is left to reopen, so
    // ReopenClosedTab is the only addition.
    workspace->closeTab(workspace->openSQLTab());
    EXPECT_EQ(names(enabled(AppCommands{.root = root.get()})), names(workspaceWide + QSet<C>{C::ReopenClosedTab}))
        << "a closed tab to reopen";

    // Reopening uses up the one closed tab, which is why ReopenClosedTab is missing from the next
    // set. With the two tabs opened after it there are three, so Tab1 to Tab3 are on and Tab4 is
    // off.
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
    // One constant object serves all the steps: it holds the root's pointer and looks up the tabs
    // when a command is performed, so it follows every change made in between.
    const AppCommands commands{.root = root.get()};

    struct Step {
        C command;
        QUuid active;
    };
    // Each step starts at the tab the one before left active. NextTab from the third wraps to the
    // first, PreviousTab from the first wraps back to the third and then goes to the second. Tab4
    // has no tab to go to, so the second stays active.
    for (const Step &step : {Step{C::Tab1, first}, Step{C::Tab3, third}, Step{C::NextTab, first},
                             Step{C::PreviousTab, third}, Step{C::PreviousTab, second}, Step{C::Tab4, second}}) {
        commands.perform(step.command);
        EXPECT_EQ(workspace->tabs().activeTabID(), step.active) << int(step.command);
    }
    // The three tabs opened above and this one make four.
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
    // An empty optional means nothing of that kind is focused, which differs from a record with no
    // flag set: no SQL record enables nothing, while a plain SQLEditorActions{} already enables
    // everything in sqlIdle.
    struct Case {
        const char *name;
        std::optional<SQLEditorActions> sql;
        std::optional<TableEditActions> table;
        std::optional<StructureEditActions> structure;
        QSet<C> enabled;
        QString saveTitle;
    };
    const QSet<C> sqlIdle{C::Save, C::SaveAs, C::RunStatement, C::RunAll, C::BeautifySQL, C::ToggleLineComment};
    // What staged work enables whichever record holds it. Cases where a write is under way take
    // Save out again, except for result edits, where Save stays on beside the SQL text.
    const QSet<C> staged{C::Save, C::PreviewStagedSQL, C::DiscardStagedEdits};
    const QString save = QStringLiteral("Save");
    // Sets are added and subtracted from left to right. In the case of structure changes over an
    // SQL tab, sqlIdle + staged - Save leaves Save off altogether, although the SQL record alone
    // would enable it: the structure editor owns Save while it has changes, even when it cannot
    // take it at that moment.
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
        // No root is given, so whatever is enabled comes from the three records alone.
        const AppCommands commands{.sqlEditor = c.sql, .tableEdit = c.table, .structureEdit = c.structure};
        EXPECT_EQ(names(enabled(commands)), names(c.enabled)) << c.name;
        EXPECT_EQ(commands.saveButtonTitle(), c.saveTitle) << c.name;
    }
}

// The Edit menu follows what the focused control can do, and acts on it.
TEST(AppCommandsTest, TheEditMenuFollowsTheFocusedControl)
{
    QStringList ran;
    // The returned action refers to the list and keeps only the pointer to the name, so the list
    // has to outlive the record and the name has to be a literal.
    const auto log = [&](const char *name) { return [&ran, name] { ran.append(QString::fromLatin1(name)); }; };
    // Select All is given an action but no flag that allows it, so it must stay disabled: the flag
    // decides, not the presence of an action.
    const AppCommands grid{.edit = EditActions{.canCopy = true, .copy = log("copy"), .selectAll = log("selectAll")}};
    EXPECT_EQ(names(enabled(grid)), names({C::Copy}));
    // Performs the disabled commands too. All but Copy and Select All have no action behind them
    // here, so perform has to check before it calls.
    for (C command : {C::Undo, C::Redo, C::Cut, C::Copy, C::Paste, C::Delete, C::SelectAll})
        grid.perform(command);
    EXPECT_EQ(ran, QStringList{"copy"}) << "what the control cannot do is not run";
    EXPECT_EQ(names(enabled(AppCommands{})), names({})) << "a control that does not edit";
}

// Every command has one row, found by the command; the window's own commands run what the window
// gives and are there only while it gives it; a button's tooltip is its help text and the
// command's first key in the desktop's notation.
TEST(AppCommandsTest, EveryCommandHasOneRow)
{
    // Counts rows for each command: a missing row reads as 0 through value() and a duplicate as 2,
    // and both fail the check for exactly 1.
    QHash<C, int> rows;
    for (const CommandDefinition &definition : CommandDefinition::all())
        ++rows[definition.command];
    for (C command : everyCommand()) {
        EXPECT_EQ(rows.value(command), 1) << name(command);
        const CommandDefinition &definition = CommandDefinition::of(command);
        EXPECT_EQ(definition.command, command);
        EXPECT_FALSE(definition.title.isEmpty()) << name(command);
        EXPECT_TRUE(definition.isEnabled) << name(command);
        // These two rows carry no action of their own, and every other row must have one. Anything
        // that calls a row's perform directly has to allow for the empty one.
        EXPECT_EQ(!definition.perform, command == C::CloseTab || command == C::OpenSQLFile) << name(command);
    }
    // With exactly one row for each command proved above, equal totals rule out a further row
    // whose command is not in the enumeration.
    EXPECT_EQ(CommandDefinition::all().size(), everyCommand().size());

    QStringList ran;
    const auto log = [&](const char *what) { return [&ran, what] { ran.append(QString::fromLatin1(what)); }; };
    const AppCommands window{.window = WindowActions{.newWindow = log("newWindow"),
                                                     .showPreferences = log("showPreferences"),
                                                     .quit = log("quit"),
                                                     .showAbout = log("showAbout")}};
    EXPECT_EQ(names(enabled(window)), names({C::NewWindow, C::Preferences, C::Quit, C::About}));
    // Five commands are performed but four are logged: the window gives no update check, so
    // CheckForUpdates is disabled and runs nothing.
    for (C command : {C::NewWindow, C::Preferences, C::Quit, C::CheckForUpdates, C::About})
        window.perform(command);
    EXPECT_EQ(ran, (QStringList{"newWindow", "showPreferences", "quit", "showAbout"}));
    EXPECT_TRUE(AppCommands{.window = WindowActions{.checkForUpdates = [] {}}}.isEnabled(C::CheckForUpdates));
    EXPECT_EQ(CommandDefinition::of(C::NewWindow).shortcutText(), QStringLiteral("Ctrl+N"));
    EXPECT_EQ(CommandDefinition::of(C::Preferences).shortcutText(), QStringLiteral("Ctrl+,"));
    EXPECT_FALSE(CommandDefinition::of(C::Quit).keys.isEmpty()) << "the program can be left from the keyboard";

    EXPECT_EQ(CommandDefinition::of(C::RunStatement).toolTip(), QStringLiteral("Run current statement (Ctrl+Return)"));
    EXPECT_EQ(CommandDefinition::of(C::RunAll).toolTip(), QStringLiteral("Run all (Ctrl+Shift+Return)"));
    // A text passed in replaces the row's help text, while the key in brackets still comes from
    // the row.
    EXPECT_EQ(CommandDefinition::of(C::DiscardStagedEdits).toolTip(QStringLiteral("Discard staged structure changes")),
              QStringLiteral("Discard staged structure changes (Ctrl+Shift+Backspace)"));
    // The brackets here belong to the help text. A command without a key gets nothing appended,
    // not an empty pair.
    EXPECT_EQ(CommandDefinition::of(C::AddRow).toolTip(), QStringLiteral("Add row (staged insert)")) << "no key";
    EXPECT_EQ(CommandDefinition::of(C::SelectAll).shortcutText(), QStringLiteral("Ctrl+A"));
}

namespace {

// A key of a US keyboard: what Qt calls it alone and with Shift held.
struct KeyboardKey {
    Qt::Key plain;
    // Equal to plain where Shift types no other symbol; triedFor relies on that to leave out the
    // second sequence.
    Qt::Key shifted;
};

// Gives 98 keys: 26 letters, 21 symbol keys, Tab, 15 named keys and 35 function keys. A key
// missing here would make a command that uses it look impossible to type in the test below.
QList<KeyboardKey> usKeyboard()
{
    QList<KeyboardKey> keys;
    // A letter's key code is its capital's, with and without Shift.
    for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter)
        keys.append({Qt::Key(letter), Qt::Key(letter)});
    // Other Latin-1 keys are their characters.
    const QString plain = QStringLiteral("`1234567890-=[]\\;',./");
    // Must match the string above position by position, since one index reads both: index 13 pairs
    // [ with {. A shorter string here would be read past its end.
    const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
    for (qsizetype i = 0; i < plain.size(); ++i)
        keys.append({Qt::Key(plain[i].unicode()), Qt::Key(shifted[i].unicode())});
    // Shift+Tab arrives under a key code of its own, so the two differ although no character is
    // typed.
    keys.append({Qt::Key_Tab, Qt::Key_Backtab});
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Insert,
                        Qt::Key_Escape, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Left,
                        Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        keys.append({key, key});
    for (int f = Qt::Key_F1; f <= Qt::Key_F35; ++f)
        keys.append({Qt::Key(f), Qt::Key(f)});
    return keys;
}

// The key sequences Qt's shortcuts try for a press (with XKB, as on X11 and Wayland): the key's
// unshifted symbol with every modifier held, and, where Shift types another symbol, that symbol
// with Shift left out. Ctrl+Shift+[ tries "Ctrl+Shift+[" and "Ctrl+{"; Ctrl+Shift+S only
// "Ctrl+Shift+S".
QList<QKeySequence> triedFor(const KeyboardKey &key, Qt::KeyboardModifiers held)
{
    QList<QKeySequence> tried{QKeySequence(QKeyCombination(held, key.plain))};
    // Without the second condition Ctrl+Shift+Return would also try Ctrl+Return, and one press
    // would seem to match both RunAll and RunStatement.
    if (held.testFlag(Qt::ShiftModifier) && key.shifted != key.plain)
        tried.append(QKeySequence(QKeyCombination(held & ~Qt::ShiftModifier, key.shifted)));
    return tried;
}

} // namespace

// Two keys matched by one press run neither command: Qt calls the press ambiguous. Every press
// of a US keyboard, with any modifiers, matches at most one key of the whole table, and every key
// of the table is one that some press matches.
TEST(AppCommandsTest, NoKeyPressMatchesTwoKeysOfTheTable)
{
    QHash<QKeySequence, C> owners;
    for (const CommandDefinition &definition : CommandDefinition::all()) {
        for (const QKeySequence &key : definition.keys) {
            // Checked before the insert, which would silently replace the earlier owner. The names
            // are only worked out when the check fails, and then the key does have an owner to
            // name.
            EXPECT_FALSE(owners.contains(key)) << key.toString().toStdString() << " is a key of "
                                               << name(owners.value(key)) << " and " << name(definition.command);
            owners.insert(key, definition.command);
        }
    }
    EXPECT_TRUE(owners.contains(QKeySequence(Qt::CTRL | Qt::Key_N))) << "the window's own commands are rows";

    const QList<Qt::KeyboardModifiers> modifiers{Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier,
                                                 Qt::MetaModifier};
    // Gathers every sequence that some press tries, for the check of the table's keys after the
    // loop.
    QSet<QKeySequence> typeable;
    for (const KeyboardKey &key : usKeyboard()) {
        // Each number from 0 to 15 is one set of held modifiers, one bit for each entry of the
        // list: 3 is Ctrl+Shift, 5 is Ctrl+Alt, 0 is none. The shift binds tighter than the
        // comparison here and than the & below.
        for (int held = 0; held < 1 << modifiers.size(); ++held) {
            Qt::KeyboardModifiers pressed;
            for (int m = 0; m < modifiers.size(); ++m) {
                if (held & 1 << m)
                    pressed |= modifiers[m];
            }
            QStringList matched;
            for (const QKeySequence &tried : triedFor(key, pressed)) {
                typeable.insert(tried);
                // The test for the key also keeps owners[tried] from adding an entry for an
                // unknown sequence, which would then count as a key of the table.
                if (owners.contains(tried))
                    matched.append(tried.toString() + QStringLiteral(" of ")
                                   + QString::fromStdString(name(owners[tried])));
            }
            // Matching nothing is fine. Ctrl+Shift+[ matches PreviousTab once; a row with the key
            // Ctrl+{ would make it two.
            EXPECT_LE(matched.size(), 1) << QKeySequence(QKeyCombination(pressed, key.plain)).toString().toStdString()
                                         << " matches " << matched.join(QStringLiteral(", ")).toStdString();
        }
    }
    // Catches keys written in a form no press produces, such as Ctrl+Shift+{: with Shift held the
    // key counts either as [ with Shift or as { without it.
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        EXPECT_TRUE(typeable.contains(it.key()))
            << "no key press gives " << it.key().toString().toStdString() << " (" << name(it.value()) << ")";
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
        // A fresh log for each case, so that the comparison sees only this case's three actions.
        ActionLog log;
        // All three records are present in every case and only their pending flags differ. The
        // table is editable even where it has no edits, so being editable alone must not draw Save
        // away from the SQL tab.
        const AppCommands commands{
            .sqlEditor = log.sql(SQLEditorActions{.hasResultEdits = c.sqlResultEdits}),
            .tableEdit = log.table(TableEditActions{.canEdit = true, .hasPendingEdits = c.tablePending}),
            .structureEdit = log.structure(StructureEditActions{.hasPendingChanges = c.structurePending}),
        };
        for (C command : {C::Save, C::PreviewStagedSQL, C::DiscardStagedEdits})
            commands.perform(command);
        // Comparing the whole list checks the order and also that no other record was asked.
        EXPECT_EQ(log.ran, c.ran) << c.name;
    }

    // A disabled command runs nothing, a running query's Run included.
    ActionLog log;
    // Each command in the loop is off for its own reason: a query is running, the table cannot be
    // edited, nothing is staged, no transaction is open. Only CancelQuery is enabled, so its entry
    // is the only one in the log.
    const AppCommands running{.sqlEditor = log.sql(SQLEditorActions{.isRunning = true}),
                              .tableEdit = log.table(TableEditActions{})};
    for (C command : {C::RunStatement, C::RunAll, C::AddRow, C::PreviewStagedSQL, C::CommitTransaction})
        running.perform(command);
    running.perform(C::CancelQuery);
    EXPECT_EQ(log.ran, QStringList{"sql.cancel"});
}
