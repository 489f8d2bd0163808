#include "app/shell/MenuCommands.h"

#include "app/base/AppRoot.h"
#include "app/base/FocusedValues.h"
#include "app/tabs/TabCloseGuard.h"
#include "core/ssh/KeyTextDecoding.h"
#include "core/util/Background.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace pelidor {

namespace {

using Command = AppCommands::Command;

QKeySequence ctrl(QKeyCombination key)
{
    return QKeySequence(QKeyCombination(key.keyboardModifiers() | Qt::ControlModifier, key.key()));
}

// The file's whole text when it is a regular file holding valid UTF-8; none otherwise.
std::optional<QString> readSQLFile(const QString &path)
{
    try {
        requireNoNulCharacter(path);
        const std::optional<QByteArray> bytes = readRegularFile(path);
        if (!bytes)
            return std::nullopt;
        return decodeStrictUtf8(*bytes);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

MenuCommands::MenuCommands(QMainWindow *window, QMenu *fileMenu, QAction *fileGroupBefore)
    : QObject(window)
    , m_window(window)
    , m_focusedValues(FocusedValues::of(window))
{
    // Shift with [ or ] gives { or } on many layouts, and either may arrive with Shift held.
    const QList<QKeySequence> previousKeys{ctrl(Qt::SHIFT | Qt::Key_BracketLeft), ctrl(Qt::Key_BraceLeft),
                                           ctrl(Qt::SHIFT | Qt::Key_BraceLeft)};
    const QList<QKeySequence> nextKeys{ctrl(Qt::SHIFT | Qt::Key_BracketRight), ctrl(Qt::Key_BraceRight),
                                       ctrl(Qt::SHIFT | Qt::Key_BraceRight)};

    addItems(fileMenu,
             {
                 std::nullopt,
                 Item{Command::NewSQLTab, QStringLiteral("New SQL Tab"), {ctrl(Qt::Key_T)}},
                 Item{Command::CloseTab, QStringLiteral("Close Tab"), {ctrl(Qt::Key_W)}},
                 Item{Command::ReopenClosedTab, QStringLiteral("Reopen Closed Tab"), {ctrl(Qt::SHIFT | Qt::Key_T)}},
                 std::nullopt,
                 Item{Command::OpenSQLFile, QStringLiteral("Open SQL File…"), {ctrl(Qt::Key_O)}},
                 Item{Command::Save, QStringLiteral("Save"), {ctrl(Qt::Key_S)}},
                 Item{Command::SaveAs, QStringLiteral("Save As…"), {ctrl(Qt::SHIFT | Qt::Key_S)}},
                 std::nullopt,
             },
             fileGroupBefore);

    QList<std::optional<Item>> navigate{
        Item{Command::FocusDatabasePicker, QStringLiteral("Focus Database Picker"), {ctrl(Qt::Key_K)}},
        Item{Command::OpenAnything, QStringLiteral("Open Anything…"), {ctrl(Qt::Key_P)}},
        Item{Command::RefreshObjects, QStringLiteral("Refresh Objects"), {ctrl(Qt::Key_R)}},
        std::nullopt,
        Item{Command::PreviousTab, QStringLiteral("Previous Tab"), previousKeys},
        Item{Command::NextTab, QStringLiteral("Next Tab"), nextKeys},
        std::nullopt,
    };
    for (int n = 1; n <= 9; ++n) {
        navigate.append(
            Item{Command(int(Command::Tab1) + n - 1), QStringLiteral("Tab %1").arg(n), {ctrl(Qt::Key(Qt::Key_0 + n))}});
    }
    addItems(window->menuBar()->addMenu(QStringLiteral("Navigate")), navigate);

    addItems(window->menuBar()->addMenu(QStringLiteral("Table")),
             {
                 Item{Command::AddRow, QStringLiteral("Add Row"), {}},
                 Item{Command::DuplicateRows, QStringLiteral("Duplicate Rows as Staged Inserts"), {ctrl(Qt::Key_D)}},
                 Item{Command::PasteRows, QStringLiteral("Paste Rows as Staged Inserts"), {ctrl(Qt::SHIFT | Qt::Key_V)}},
                 Item{Command::DeleteRows, QStringLiteral("Delete / Unstage Rows"), {}},
                 std::nullopt,
                 Item{Command::PersistResultEdits, QStringLiteral("Persist Result Edits"), {}},
                 Item{Command::PreviewStagedSQL, QStringLiteral("Preview Staged SQL…"), {ctrl(Qt::SHIFT | Qt::Key_P)}},
                 Item{Command::DiscardStagedEdits,
                      QStringLiteral("Discard Staged Edits"),
                      {ctrl(Qt::SHIFT | Qt::Key_Backspace)}},
             });

    // Keypad Enter matches these too: shortcuts are tried again without the keypad modifier.
    addItems(window->menuBar()->addMenu(QStringLiteral("Query")),
             {
                 Item{Command::RunStatement,
                      QStringLiteral("Run Statement"),
                      {ctrl(Qt::Key_Return), ctrl(Qt::Key_Enter)}},
                 Item{Command::RunAll,
                      QStringLiteral("Run All"),
                      {ctrl(Qt::SHIFT | Qt::Key_Return), ctrl(Qt::SHIFT | Qt::Key_Enter)}},
                 Item{Command::CancelQuery, QStringLiteral("Cancel Query"), {ctrl(Qt::Key_Period)}},
                 std::nullopt,
                 Item{Command::CommitTransaction, QStringLiteral("Commit Transaction"), {ctrl(Qt::SHIFT | Qt::Key_K)}},
                 Item{Command::RollbackTransaction,
                      QStringLiteral("Rollback Transaction"),
                      {ctrl(Qt::ALT | Qt::SHIFT | Qt::Key_R)}},
                 std::nullopt,
                 Item{Command::BeautifySQL, QStringLiteral("Beautify SQL"), {ctrl(Qt::SHIFT | Qt::Key_F)}},
                 Item{Command::ToggleLineComment, QStringLiteral("Toggle Line Comment"), {ctrl(Qt::Key_Slash)}},
             });

    addItems(window->menuBar()->addMenu(QStringLiteral("Database")),
             {
                 Item{Command::BackUpDatabase, QStringLiteral("Back Up Database…"), {}},
                 Item{Command::RestoreDatabase, QStringLiteral("Restore Database…"), {}},
             });

    if (m_focusedValues)
        connect(m_focusedValues, &FocusedValues::changed, this, &MenuCommands::refresh);
    qApp->installEventFilter(this);
    refresh();
}

void MenuCommands::addItems(QMenu *menu, const QList<std::optional<Item>> &items, QAction *before)
{
    for (const std::optional<Item> &item : items) {
        if (!item) {
            auto *separator = new QAction(menu);
            separator->setSeparator(true);
            menu->insertAction(before, separator);
            continue;
        }
        auto *action = new QAction(item->title, menu);
        action->setShortcuts(item->keys);
        const Command command = item->command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        menu->insertAction(before, action);
        m_actions.insert(command, action);
    }
    if (!before)
        m_menus.append(menu);
    // Opening a menu reads the state afresh.
    connect(menu, &QMenu::aboutToShow, this, &MenuCommands::refresh);
}

QMenu *MenuCommands::menu(const QString &title) const
{
    for (QMenu *menu : m_menus) {
        if (menu->title() == title)
            return menu;
    }
    return nullptr;
}

void MenuCommands::setRoot(AppRoot *root, AppSeams seams)
{
    if (m_root)
        disconnect(m_root, nullptr, this, nullptr);
    m_root = root;
    m_seams = std::move(seams);
    if (root) {
        connect(root, &AppRoot::selectedConnectionIDChanged, this, &MenuCommands::watchActiveWorkspace);
        connect(root->manager(), &ConnectionsManager::workspacesChanged, this, &MenuCommands::watchActiveWorkspace);
    }
    watchActiveWorkspace();
}

void MenuCommands::watchActiveWorkspace()
{
    ConnectionWorkspace *active = m_root ? m_root->activeWorkspace() : nullptr;
    if (active != m_watchedWorkspace) {
        disconnect(m_watchedTabs);
        m_watchedWorkspace = active;
        if (active)
            m_watchedTabs = connect(active, &ConnectionWorkspace::tabsChanged, this, &MenuCommands::refresh);
    }
    refresh();
}

AppCommands MenuCommands::current() const
{
    AppCommands commands{.root = m_root};
    if (m_focusedValues) {
        commands.sqlEditor = m_focusedValues->value<SQLEditorActions>(FocusedValues::Key::SQLEditorActions);
        commands.tableEdit = m_focusedValues->value<TableEditActions>(FocusedValues::Key::TableEditActions);
        commands.structureEdit = m_focusedValues->value<StructureEditActions>(FocusedValues::Key::StructureEditActions);
    }
    return commands;
}

void MenuCommands::refresh()
{
    const AppCommands commands = current();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setEnabled(commands.isEnabled(it.key()));
    m_actions.value(Command::Save)->setText(commands.saveButtonTitle());
}

void MenuCommands::run(Command command)
{
    const AppCommands commands = current();
    if (!commands.isEnabled(command)) {
        refresh();
        return;
    }
    ConnectionWorkspace *workspace = commands.workspace();
    switch (command) {
    case Command::CloseTab:
        TabCloseGuard::closeTab(workspace, *workspace->tabs().activeTabID(), m_seams, m_window);
        break;
    case Command::OpenSQLFile:
        openSQLFile(workspace, m_seams, m_window);
        break;
    default:
        commands.perform(command);
        break;
    }
    refresh();
}

QCoro::Task<> MenuCommands::openSQLFile(QPointer<ConnectionWorkspace> workspace, AppSeams seams,
                                        QPointer<QWidget> window)
{
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::OpenFile;
    request.nameFilters = {QStringLiteral("SQL files (*.sql)")};
    const std::optional<QString> path = co_await seams.fileChooser->choose(window, request);
    if (!path || !workspace)
        co_return;
    const std::optional<QString> text = co_await runInBackground([path = *path] { return readSQLFile(path); });
    if (!workspace)
        co_return;
    if (!text) {
        seams.beeper->beep();
        co_return;
    }
    workspace->openSQLFile(*path, *text);
}

bool MenuCommands::claimsKey(const QKeySequence &key) const
{
    for (const QAction *action : m_actions) {
        if (action->isEnabled() && action->shortcuts().contains(key))
            return true;
    }
    return false;
}

bool MenuCommands::eventFilter(QObject *watched, QEvent *event)
{
    // A focused editor may want a key for itself (it accepts the override); an enabled command
    // of this window keeps it, so the menu's key does what the menu says.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const QKeySequence sequence(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    return claimsKey(sequence);
}

MenuCommands::~MenuCommands() = default;

} // namespace pelidor
