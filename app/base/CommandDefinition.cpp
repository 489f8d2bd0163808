/*
 * Holds the program's command table, with each command's menu, title, keys, enabling rule and
 * action, and answers lookups, key matching and help text from it. The table is built once, on the
 * first call of all(); of() adds an index over it that stops the program when a command has two
 * rows or none. Rules and actions capture no window state: they are handed an AppCommands at each
 * call and read the workspace, editors and root from it. Many actions dereference those records
 * without testing them, so a row's perform may run only when its isEnabled is true for the same
 * AppCommands.
 */
#include "app/base/CommandDefinition.h"

#include "app/base/AppRoot.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QHash>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QSet>

namespace pelidor {

namespace {

using Command = AppCommands::Command;
using Menu = CommandDefinition::Menu;
using Rule = std::function<bool(const AppCommands &)>;
using Action = std::function<void(const AppCommands &)>;

// Runs a callback that may be unset. Invoking an empty std::function throws
// std::bad_function_call, so this test turns a callback left out of a record into a command that
// does nothing.
void call(const std::function<void()> &action)
{
    if (action)
        action();
}

// The key that types a symbol with Shift on a US keyboard, where the table's keys are named;
// other keys stay.
Qt::Key unshifted(Qt::Key key)
{
    // Qt reports a shifted symbol as the symbol itself, so Ctrl+Shift+] arrives with
    // Key_BraceRight; mapping it back to Key_BracketRight finds the key Next Tab is listed under.
    // The symbols over the digits have no case here, so Key_Exclam comes back unchanged.
    switch (key) {
    case Qt::Key_BraceLeft:
        return Qt::Key_BracketLeft;
    case Qt::Key_BraceRight:
        return Qt::Key_BracketRight;
    case Qt::Key_Greater:
        return Qt::Key_Period;
    case Qt::Key_Less:
        return Qt::Key_Comma;
    case Qt::Key_Question:
        return Qt::Key_Slash;
    case Qt::Key_Bar:
        return Qt::Key_Backslash;
    case Qt::Key_Colon:
        return Qt::Key_Semicolon;
    case Qt::Key_QuoteDbl:
        return Qt::Key_Apostrophe;
    case Qt::Key_Underscore:
        return Qt::Key_Minus;
    case Qt::Key_Plus:
        return Qt::Key_Equal;
    case Qt::Key_AsciiTilde:
        return Qt::Key_QuoteLeft;
    // In matches() an unchanged key only repeats the exact comparison that has already failed, so
    // a key without a case gains no extra match.
    default:
        return key;
    }
}

// Takes a bare key or one already joined with modifiers and adds Control to what is there:
// Qt::Key_T gives Ctrl+T, and Qt::SHIFT | Qt::Key_T gives Ctrl+Shift+T.
QKeySequence ctrl(QKeyCombination key)
{
    return QKeySequence(QKeyCombination(key.keyboardModifiers() | Qt::ControlModifier, key.key()));
}

// Counts zero when there is no workspace, so the rules built on it need no null test of their own.
// A positive count also proves that the matching action may dereference workspace().
qsizetype tabCount(const AppCommands &c)
{
    const ConnectionWorkspace *w = c.workspace();
    return w ? w->tabs().tabs().size() : 0;
}

// The rules shared by several commands.
const Rule hasWorkspace = [](const AppCommands &c) { return c.workspace() != nullptr; };
// Protects the onSQLTab() actions that may run at any time, even during a query: the dereference
// there is valid only while this holds.
const Rule hasSQLTab = [](const AppCommands &c) { return c.sqlEditor.has_value(); };
const Rule hasTabs = [](const AppCommands &c) { return tabCount(c) > 0; };
// The record is tested before canEdit is read, because reading through an empty one is undefined.
// The order of the two operands must stay.
const Rule tableEditable = [](const AppCommands &c) { return c.tableEdit && c.tableEdit->canEdit; };
// Duplicating and deleting need rows to work on, while adding and pasting do not, so only the
// first two ask for a selection as well.
const Rule tableSelectionEditable = [](const AppCommands &c) {
    return c.tableEdit && c.tableEdit->canEdit && c.tableEdit->hasSelection;
};
const Rule hasStagedChanges = [](const AppCommands &c) { return c.hasStagedChanges(); };
// The selection is optional even when there is a root. The backup and restore actions dereference
// both without a further test and rely on this rule for it.
const Rule hasSelectedConnection = [](const AppCommands &c) {
    return c.root && c.root->selectedConnectionID().has_value();
};
// An SQL tab whose session is free: a run, or a persist of result edits, waits for the run under
// way and for result edits being written on the tab's session.
const Rule sessionIsFree = [](const AppCommands &c) {
    // True also means that sqlEditor is set, which Persist Result Edits relies on when it reads
    // hasResultEdits after this rule.
    return c.sqlEditor && !c.sqlEditor->isRunning && !c.sqlEditor->isPersistingResult;
};

// Turns a member pointer into a table action. The record is looked up when the action runs, not
// when the table is built, so one row serves whichever SQL tab the given AppCommands describes. It
// dereferences sqlEditor unchecked: a row that uses it needs a rule that is false while sqlEditor
// is empty.
Action onSQLTab(std::function<void()> SQLEditorActions::*action)
{
    return [action](const AppCommands &c) { call((*c.sqlEditor).*action); };
}

// The table's counterpart of onSQLTab(), with the same precondition. Its rows pair it with
// tableEditable or tableSelectionEditable, both false while tableEdit is empty.
Action onTable(std::function<void()> TableEditActions::*action)
{
    return [action](const AppCommands &c) { call((*c.tableEdit).*action); };
}

// A command the window runs itself, there while the window offers it.
Rule windowOffers(std::function<void()> WindowActions::*action)
{
    // An unset callback disables the command, so a window withholds one by leaving its member
    // empty. The cast is needed because std::function converts to bool only explicitly.
    return [action](const AppCommands &c) { return bool(c.window.*action); };
}

// The window's record is reached directly, with no optional to unwrap, so call() alone covers a
// callback that is not set.
Action onWindow(std::function<void()> WindowActions::*action)
{
    return [action](const AppCommands &c) { call(c.window.*action); };
}

// The platform's quit key; where it names none (a Windows key scheme, the offscreen platform)
// Ctrl+Q, so the program can always be left from the keyboard.
QList<QKeySequence> quitKeys()
{
    // The platform may name several keys and all of them are kept. Its order matters too, since
    // shortcutText() shows the first.
    const QList<QKeySequence> platform = QKeySequence::keyBindings(QKeySequence::Quit);
    return platform.isEmpty() ? QList{ctrl(Qt::Key_Q)} : platform;
}

// Builds an Edit row from a pair of EditActions members: a flag that enables it and the callback
// it runs, both read from the edit record at each call. The keys are the platform's whole list for
// the standard action, which may hold several or none. KeyOwner::FocusedControl marks the row as
// one whose keys yieldTakenStandardKeys() may take away.
CommandDefinition editCommand(Command command, bool separatorBefore, const char *title, QKeySequence::StandardKey key,
                              bool EditActions::*can, std::function<void()> EditActions::*action)
{
    return CommandDefinition{
        .command = command,
        .menu = Menu::Edit,
        .separatorBefore = separatorBefore,
        .title = QString::fromUtf8(title),
        .keys = QKeySequence::keyBindings(key),
        .keyOwner = CommandDefinition::KeyOwner::FocusedControl,
        .isEnabled = [can](const AppCommands &c) { return c.edit && (*c.edit).*can; },
        .perform = [action](const AppCommands &c) { call((*c.edit).*action); },
    };
}

// Here n counts from 1 as in the title, while activateIndex() is given a position from 0. For n =
// 3 the row is "Tab 3" on Ctrl+3, is enabled with three or more tabs and activates index 2. Keep n
// within 1 to 9: the key is computed from Qt::Key_0, and Key_0 + 10 is already Key_Colon. Only n =
// 1 asks for a separator, which sets the numbered group apart.
CommandDefinition tabCommand(Command command, int n)
{
    return CommandDefinition{
        .command = command,
        .menu = Menu::Navigate,
        .separatorBefore = n == 1,
        .title = QStringLiteral("Tab %1").arg(n),
        .keys = {ctrl(Qt::Key(Qt::Key_0 + n))},
        .isEnabled = [n](const AppCommands &c) { return tabCount(c) >= n; },
        .perform =
            [n](const AppCommands &c) { c.workspace()->mutateTabs([n](TabStrip &tabs) { tabs.activateIndex(n - 1); }); },
    };
}

// The first of the records holding staged work: the structure editor, the table, the SQL tab.
void routeStagedWork(const AppCommands &c, std::function<void()> StructureEditActions::*structure,
                     std::function<void()> TableEditActions::*table, std::function<void()> SQLEditorActions::*sql)
{
    // Save, preview and discard all choose their target here, and one call reaches one record at
    // most. The first two dereferences rest on structurePending() and tablePending() being true
    // only while their record is set. The last branch asks for no pending work, which is how Save
    // reaches an SQL tab with nothing staged.
    if (c.structurePending())
        call((*c.structureEdit).*structure);
    else if (c.tablePending())
        call((*c.tableEdit).*table);
    else if (c.sqlEditor)
        call((*c.sqlEditor).*sql);
}

// The keys the platform gives the Edit commands give way to the keys the table gives other
// commands: X11's Delete also answers Ctrl+D, which duplicates rows here. A focused control keeps
// its own binding of them while that command is disabled.
void yieldTakenStandardKeys(QList<CommandDefinition> &all)
{
    // Two passes are needed because the Edit rows stand before many of the rows that take keys
    // from them: Delete comes well ahead of Duplicate Rows, so a single pass would not yet know
    // that Ctrl+D is taken.
    QSet<QKeySequence> taken;
    for (const CommandDefinition &definition : std::as_const(all)) {
        if (definition.keyOwner == CommandDefinition::KeyOwner::Command)
            taken.unite(QSet<QKeySequence>(definition.keys.cbegin(), definition.keys.cend()));
    }
    // Only the clashing sequences go. A Delete row listing Del and Ctrl+D keeps Del, and a row
    // whose keys are all taken stays in the table without a shortcut.
    for (CommandDefinition &definition : all) {
        if (definition.keyOwner == CommandDefinition::KeyOwner::FocusedControl)
            definition.keys.removeIf([&taken](const QKeySequence &key) { return taken.contains(key); });
    }
}

// Builds the rows menu by menu, in three steps so that the numbered tab rows, made in a loop, land
// between the other Navigate rows and the Table rows. Designated initializers must follow the
// declaration order of CommandDefinition's members, and a member left out keeps its default, as
// the keys of Add Row do.
QList<CommandDefinition> makeDefinitions()
{
    QList<CommandDefinition> all{
        // File
        {
            .command = Command::NewWindow,
            .menu = Menu::File,
            .title = QStringLiteral("New Window"),
            .keys = {ctrl(Qt::Key_N)},
            .isEnabled = windowOffers(&WindowActions::newWindow),
            .perform = onWindow(&WindowActions::newWindow),
        },
        {
            .command = Command::NewSQLTab,
            .menu = Menu::File,
            .separatorBefore = true,
            .title = QStringLiteral("New SQL Tab"),
            .keys = {ctrl(Qt::Key_T)},
            .isEnabled = hasWorkspace,
            .perform = [](const AppCommands &c) { c.workspace()->openSQLTab(); },
        },
        {
            .command = Command::CloseTab,
            .menu = Menu::File,
            .title = QStringLiteral("Close Tab"),
            .keys = {ctrl(Qt::Key_W)},
            .isEnabled = [](const AppCommands &c) { return c.workspace() && c.workspace()->tabs().activeTabID(); },
        },
        {
            .command = Command::ReopenClosedTab,
            .menu = Menu::File,
            .title = QStringLiteral("Reopen Closed Tab"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_T)},
            .isEnabled =
                [](const AppCommands &c) { return c.workspace() && !c.workspace()->tabs().recentlyClosed().isEmpty(); },
            .perform = [](const AppCommands &c) { c.workspace()->reopenLastClosedTab(); },
        },
        {
            .command = Command::OpenSQLFile,
            .menu = Menu::File,
            .separatorBefore = true,
            .title = QStringLiteral("Open SQL File…"),
            .keys = {ctrl(Qt::Key_O)},
            .isEnabled = hasWorkspace,
        },
        {
            // Titled by saveButtonTitle(). Staged work that is being written already takes no
            // second persist.
            .command = Command::Save,
            .menu = Menu::File,
            .title = QStringLiteral("Save"),
            .keys = {QKeySequence(QKeySequence::Save)},
            .isEnabled =
                [](const AppCommands &c) {
                    // Tests the records in the order routeStagedWork() uses, so the one checked is
                    // the one perform acts on. While a structure persist is under way Save is off,
                    // even if table edits are pending too, instead of falling through to them.
                    if (c.structurePending())
                        return !c.structureEdit->isPersisting;
                    if (c.tablePending())
                        return !c.tableEdit->isPersisting;
                    // With no structure or table work pending, Save belongs to the SQL tab and
                    // needs nothing but its presence.
                    return c.sqlEditor.has_value();
                },
            .perform =
                [](const AppCommands &c) {
                    routeStagedWork(c, &StructureEditActions::persist, &TableEditActions::persist,
                                    &SQLEditorActions::save);
                },
        },
        {
            .command = Command::SaveAs,
            .menu = Menu::File,
            .title = QStringLiteral("Save As…"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_S)},
            .isEnabled = hasSQLTab,
            .perform = onSQLTab(&SQLEditorActions::saveAs),
        },
        {
            .command = Command::Preferences,
            .menu = Menu::File,
            .separatorBefore = true,
            .title = QStringLiteral("Preferences…"),
            .keys = {ctrl(Qt::Key_Comma)},
            .isEnabled = windowOffers(&WindowActions::showPreferences),
            .perform = onWindow(&WindowActions::showPreferences),
        },
        {
            .command = Command::Quit,
            .menu = Menu::File,
            .separatorBefore = true,
            .title = QStringLiteral("Quit"),
            .keys = quitKeys(),
            .isEnabled = windowOffers(&WindowActions::quit),
            .perform = onWindow(&WindowActions::quit),
        },
        // Edit
        editCommand(Command::Undo, false, "Undo", QKeySequence::Undo, &EditActions::canUndo, &EditActions::undo),
        editCommand(Command::Redo, false, "Redo", QKeySequence::Redo, &EditActions::canRedo, &EditActions::redo),
        editCommand(Command::Cut, true, "Cut", QKeySequence::Cut, &EditActions::canCut, &EditActions::cut),
        editCommand(Command::Copy, false, "Copy", QKeySequence::Copy, &EditActions::canCopy, &EditActions::copy),
        editCommand(Command::Paste, false, "Paste", QKeySequence::Paste, &EditActions::canPaste, &EditActions::paste),
        editCommand(Command::Delete, false, "Delete", QKeySequence::Delete, &EditActions::canDelete,
                    &EditActions::deleteSelection),
        editCommand(Command::SelectAll, true, "Select All", QKeySequence::SelectAll, &EditActions::canSelectAll,
                    &EditActions::selectAll),
        // Navigate
        {
            .command = Command::FocusDatabasePicker,
            .menu = Menu::Navigate,
            .title = QStringLiteral("Focus Database Picker"),
            .help = QStringLiteral("Switch database"),
            .keys = {ctrl(Qt::Key_K)},
            .isEnabled = hasWorkspace,
            .perform = [](const AppCommands &c) { c.root->requestDatabasePickerFocus(); },
        },
        {
            .command = Command::OpenAnything,
            .menu = Menu::Navigate,
            .title = QStringLiteral("Open Anything…"),
            .keys = {ctrl(Qt::Key_P)},
            .isEnabled = hasWorkspace,
            .perform = [](const AppCommands &c) { c.root->setShowOpenAnything(true); },
        },
        {
            .command = Command::RefreshObjects,
            .menu = Menu::Navigate,
            .title = QStringLiteral("Refresh Objects"),
            .help = QStringLiteral("Refresh objects"),
            .keys = {ctrl(Qt::Key_R)},
            .isEnabled = hasWorkspace,
            .perform = [](const AppCommands &c) { c.workspace()->refresh(); },
        },
        {
            .command = Command::PreviousTab,
            .menu = Menu::Navigate,
            .separatorBefore = true,
            .title = QStringLiteral("Previous Tab"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_BracketLeft)},
            .isEnabled = hasTabs,
            .perform =
                [](const AppCommands &c) { c.workspace()->mutateTabs([](TabStrip &tabs) { tabs.activatePrevious(); }); },
        },
        {
            .command = Command::NextTab,
            .menu = Menu::Navigate,
            .title = QStringLiteral("Next Tab"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_BracketRight)},
            .isEnabled = hasTabs,
            .perform =
                [](const AppCommands &c) { c.workspace()->mutateTabs([](TabStrip &tabs) { tabs.activateNext(); }); },
        },
    };
    // Position decides the number: entry 0 is paired with n = 1, so the list must stay in
    // ascending order without gaps.
    const QList<Command> numberedTabs{Command::Tab1, Command::Tab2, Command::Tab3, Command::Tab4, Command::Tab5,
                                      Command::Tab6, Command::Tab7, Command::Tab8, Command::Tab9};
    for (int n = 1; n <= numberedTabs.size(); ++n)
        all.append(tabCommand(numberedTabs[n - 1], n));
    all += QList<CommandDefinition>{
        // Table
        {
            .command = Command::AddRow,
            .menu = Menu::Table,
            .title = QStringLiteral("Add Row"),
            .help = QStringLiteral("Add row (staged insert)"),
            .isEnabled = tableEditable,
            .perform = onTable(&TableEditActions::addRow),
        },
        {
            .command = Command::DuplicateRows,
            .menu = Menu::Table,
            .title = QStringLiteral("Duplicate Rows as Staged Inserts"),
            .keys = {ctrl(Qt::Key_D)},
            .isEnabled = tableSelectionEditable,
            .perform = onTable(&TableEditActions::duplicateRows),
        },
        {
            .command = Command::PasteRows,
            .menu = Menu::Table,
            .title = QStringLiteral("Paste Rows as Staged Inserts"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_V)},
            .isEnabled = tableEditable,
            .perform = onTable(&TableEditActions::pasteRows),
        },
        {
            .command = Command::DeleteRows,
            .menu = Menu::Table,
            .title = QStringLiteral("Delete / Unstage Rows"),
            .isEnabled = tableSelectionEditable,
            .perform = onTable(&TableEditActions::deleteRows),
        },
        {
            // Not while a run or another persist uses the tab's session.
            .command = Command::PersistResultEdits,
            .menu = Menu::Table,
            .separatorBefore = true,
            .title = QStringLiteral("Persist Result Edits"),
            .help = QStringLiteral("Persist staged result edits"),
            .isEnabled = [](const AppCommands &c) { return sessionIsFree(c) && c.sqlEditor->hasResultEdits; },
            .perform = onSQLTab(&SQLEditorActions::persistResultEdits),
        },
        {
            .command = Command::PreviewStagedSQL,
            .menu = Menu::Table,
            .title = QStringLiteral("Preview Staged SQL…"),
            .help = QStringLiteral("Preview SQL"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_P)},
            .isEnabled = hasStagedChanges,
            .perform =
                [](const AppCommands &c) {
                    // When the only staged changes are edits to a query result, both pending tests
                    // fail and the preview comes from the SQL tab.
                    routeStagedWork(c, &StructureEditActions::previewSQL, &TableEditActions::previewSQL,
                                    &SQLEditorActions::previewResultSQL);
                },
        },
        {
            .command = Command::DiscardStagedEdits,
            .menu = Menu::Table,
            .title = QStringLiteral("Discard Staged Edits"),
            .help = QStringLiteral("Discard staged edits"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_Backspace)},
            .isEnabled = hasStagedChanges,
            .perform =
                [](const AppCommands &c) {
                    // One call reaches one record. With structure and table edits both pending,
                    // the table's discardAll is not called until structurePending() has become
                    // false.
                    routeStagedWork(c, &StructureEditActions::discardAll, &TableEditActions::discardAll,
                                    &SQLEditorActions::discardResultEdits);
                },
        },
        // Query. Keypad Enter matches Return too: shortcuts are tried again without the keypad
        // modifier.
        {
            .command = Command::RunStatement,
            .menu = Menu::Query,
            .title = QStringLiteral("Run Statement"),
            .help = QStringLiteral("Run current statement"),
            .keys = {ctrl(Qt::Key_Return), ctrl(Qt::Key_Enter)},
            .isEnabled = sessionIsFree,
            .perform = onSQLTab(&SQLEditorActions::runCurrent),
        },
        {
            .command = Command::RunAll,
            .menu = Menu::Query,
            .title = QStringLiteral("Run All"),
            .help = QStringLiteral("Run all"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_Return), ctrl(Qt::SHIFT | Qt::Key_Enter)},
            .isEnabled = sessionIsFree,
            .perform = onSQLTab(&SQLEditorActions::runAll),
        },
        {
            .command = Command::CancelQuery,
            .menu = Menu::Query,
            .title = QStringLiteral("Cancel Query"),
            .help = QStringLiteral("Cancel"),
            .keys = {ctrl(Qt::Key_Period)},
            .isEnabled = [](const AppCommands &c) { return c.sqlEditor && c.sqlEditor->isRunning; },
            .perform = onSQLTab(&SQLEditorActions::cancel),
        },
        {
            // A failed transaction can only be rolled back: the server would answer COMMIT with
            // a rollback.
            .command = Command::CommitTransaction,
            .menu = Menu::Query,
            .separatorBefore = true,
            .title = QStringLiteral("Commit Transaction"),
            .help = QStringLiteral("Commit the open transaction"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_K)},
            .isEnabled =
                [](const AppCommands &c) {
                    // Asks for exactly Active, where rollback accepts every state but Idle.
                    // Loosening this to "not Idle" would offer a commit in a failed transaction.
                    return c.sqlEditor && c.sqlEditor->transactionState == TransactionState::Active;
                },
            .perform = onSQLTab(&SQLEditorActions::commit),
        },
        {
            .command = Command::RollbackTransaction,
            .menu = Menu::Query,
            .title = QStringLiteral("Rollback Transaction"),
            .help = QStringLiteral("Roll back the open transaction"),
            .keys = {ctrl(Qt::ALT | Qt::SHIFT | Qt::Key_R)},
            .isEnabled =
                [](const AppCommands &c) {
                    // A failed transaction is not Idle either, so rollback stays available as the
                    // way out of it.
                    return c.sqlEditor && c.sqlEditor->transactionState != TransactionState::Idle;
                },
            .perform = onSQLTab(&SQLEditorActions::rollback),
        },
        {
            .command = Command::BeautifySQL,
            .menu = Menu::Query,
            .separatorBefore = true,
            .title = QStringLiteral("Beautify SQL"),
            .help = QStringLiteral("Beautify"),
            .keys = {ctrl(Qt::SHIFT | Qt::Key_F)},
            .isEnabled = hasSQLTab,
            .perform = onSQLTab(&SQLEditorActions::beautify),
        },
        {
            .command = Command::ToggleLineComment,
            .menu = Menu::Query,
            .title = QStringLiteral("Toggle Line Comment"),
            .keys = {ctrl(Qt::Key_Slash)},
            .isEnabled = hasSQLTab,
            .perform = onSQLTab(&SQLEditorActions::toggleComment),
        },
        // Database: these follow the selection, not the workspace, which the root makes.
        {
            .command = Command::BackUpDatabase,
            .menu = Menu::Database,
            .title = QStringLiteral("Back Up Database…"),
            .isEnabled = hasSelectedConnection,
            .perform =
                [](const AppCommands &c) {
                    const QUuid selected = *c.root->selectedConnectionID(); // the root changes what it reads
                    c.root->presentBackup(selected);
                },
        },
        {
            .command = Command::RestoreDatabase,
            .menu = Menu::Database,
            .title = QStringLiteral("Restore Database…"),
            .isEnabled = hasSelectedConnection,
            .perform =
                [](const AppCommands &c) {
                    // Copied into a local, as for the backup, so the id passed on stays the same
                    // whatever presentRestore() does to the root's selection.
                    const QUuid selected = *c.root->selectedConnectionID();
                    c.root->presentRestore(selected);
                },
        },
        // Help
        {
            .command = Command::CheckForUpdates,
            .menu = Menu::Help,
            .title = QStringLiteral("Check for Updates…"),
            .isEnabled = windowOffers(&WindowActions::checkForUpdates),
            .perform = onWindow(&WindowActions::checkForUpdates),
        },
        {
            .command = Command::About,
            .menu = Menu::Help,
            .separatorBefore = true,
            .title = QStringLiteral("About pelidor"),
            .isEnabled = windowOffers(&WindowActions::showAbout),
            .perform = onWindow(&WindowActions::showAbout),
        },
    };
    // Must come after the last row has been added: a key brought in later would not be withdrawn
    // from the Edit rows, and two commands would claim it.
    yieldTakenStandardKeys(all);
    return all;
}

// Where each command's row is in all(). Every command has exactly one.
QHash<Command, qsizetype> indexRows(const QList<CommandDefinition> &all)
{
    QHash<Command, qsizetype> rows;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Without this stop, insert() would replace the earlier position and of() would quietly
        // return the later row.
        if (rows.contains(all[i].command))
            qFatal("the command \"%s\" has two rows", qPrintable(all[i].title));
        rows.insert(all[i].command, i);
    }
    // Walks the enum through Qt's meta-object data, so an enumerator added without a row stops the
    // program at the first lookup, with its name in the message, and not when someone happens to
    // use the command.
    const QMetaEnum commands = QMetaEnum::fromType<Command>();
    for (int i = 0; i < commands.keyCount(); ++i) {
        // The loop counts positions among the enum's names, which need not equal the enumerators'
        // values; value(i) makes the conversion.
        if (!rows.contains(Command(commands.value(i))))
            qFatal("the command %s has no row", commands.key(i));
    }
    return rows;
}

} // namespace

// The list is built on the first call and is const from then on, so references to its rows and the
// positions stored by of() stay valid. The platform's keys are read during that one build; a later
// change of key scheme does not reach the table.
const QList<CommandDefinition> &CommandDefinition::all()
{
    static const QList<CommandDefinition> definitions = makeDefinitions();
    return definitions;
}

// Initializing the index calls all() first, so the table exists before it is indexed.
// QHash::value() answers 0 for a missing command, which would pass off the first row as the one
// asked for; the checks in indexRows() rule that out for every enumerator.
const CommandDefinition &CommandDefinition::of(AppCommands::Command command)
{
    static const QHash<Command, qsizetype> rows = indexRows(all());
    return all().at(rows.value(command));
}

// Compares one key press with the row's keys, exactly at first and then in two looser readings
// meant for symbols typed with Shift. It looks at the keys alone: whether the command is enabled
// is for the caller to ask.
bool CommandDefinition::matches(const QKeyEvent &press) const
{
    // Keys on the number pad carry an extra modifier that the table's keys lack. With it removed,
    // Ctrl with the pad's Enter matches Run Statement and Ctrl with its 2 matches Tab 2.
    const Qt::KeyboardModifiers modifiers = press.modifiers() & ~Qt::KeypadModifier;
    const auto key = Qt::Key(press.key());
    if (keys.contains(QKeySequence(QKeyCombination(modifiers, key))))
        return true;
    // A symbol typed with Shift, as Qt's shortcuts match it: with Shift left out (a French
    // keyboard types Ctrl+. and Ctrl+2 with Shift), and as the key it is on with every modifier
    // (Ctrl+Shift+[ arrives as Ctrl+Shift+{). Shift types another symbol on any printable key but
    // a letter's (the same key in either case) and the space bar.
    const bool shiftedSymbol = (modifiers & Qt::ShiftModifier) && key > Qt::Key_Space && key <= Qt::Key_ydiaeresis
                               && !QChar(char32_t(key)).isLetter();
    // Ctrl+Shift+. without Shift is Ctrl+., so it finds Cancel Query. Ctrl+Shift+{ fails that way,
    // but unshifted() makes it Ctrl+Shift+[, which is Previous Tab. Ctrl+Shift+? becomes Ctrl+?
    // and Ctrl+Shift+/, so it does not set off Toggle Line Comment on Ctrl+/. Letters are
    // excluded, or Ctrl+Shift+T would also open a new SQL tab; Return lies beyond the range
    // tested, so Ctrl+Shift+Return does not count as Run Statement's Ctrl+Return.
    return shiftedSymbol
           && (keys.contains(QKeySequence(QKeyCombination(modifiers & ~Qt::ShiftModifier, key)))
               || keys.contains(QKeySequence(QKeyCombination(modifiers, unshifted(key)))));
}

// The first key stands for the row, so the order within keys matters: Run Statement lists Return
// before Enter and is shown with Return. The empty case is tested because first() must not be
// called on an empty list.
QString CommandDefinition::shortcutText() const
{
    return keys.isEmpty() ? QString() : keys.first().toString(QKeySequence::NativeText);
}

// The caller's text wins, then the row's own help, then its title. With no argument text, Focus
// Database Picker gives "Switch database", while New SQL Tab, which has no help, gives its title.
// The parameter hides the member of the same name, hence this->help.
QString CommandDefinition::helpText(const QString &help) const
{
    return !help.isEmpty() ? help : !this->help.isEmpty() ? this->help : title;
}

// Refresh Objects gives "Refresh objects (Ctrl+R)", with the key written in the platform's
// notation. Add Row has no keys and gives its help text alone, without empty parentheses.
QString CommandDefinition::toolTip(const QString &help) const
{
    const QString text = helpText(help);
    return keys.isEmpty() ? text : text + QStringLiteral(" (") + shortcutText() + QLatin1Char(')');
}

} // namespace pelidor
