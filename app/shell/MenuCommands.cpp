#include "app/shell/MenuCommands.h"

#include "app/base/AppRoot.h"
#include "app/base/CommandKeyResponder.h"
#include "app/base/FocusedValues.h"
#include "app/base/WhenDone.h"
#include "app/base/CommandDefinition.h"
#include "app/shell/EditTarget.h"
#include "app/tabs/TabCloseGuard.h"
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
using Menu = CommandDefinition::Menu;

QString menuTitle(Menu menu)
{
    switch (menu) {
    case Menu::File:
        return QStringLiteral("File");
    case Menu::Edit:
        return QStringLiteral("Edit");
    case Menu::Navigate:
        return QStringLiteral("Navigate");
    case Menu::Table:
        return QStringLiteral("Table");
    case Menu::Query:
        return QStringLiteral("Query");
    case Menu::Database:
        return QStringLiteral("Database");
    }
    return QString();
}

QAction *separator(QMenu *menu)
{
    auto *action = new QAction(menu);
    action->setSeparator(true);
    return action;
}

} // namespace

MenuCommands::MenuCommands(QMainWindow *window, QMenu *fileMenu, QAction *fileGroupBefore)
    : CommandActions(window)
    , m_window(window)
    , m_focusedValues(FocusedValues::of(window))
    , m_editTarget(new EditTarget(window, this))
{
    // The File group sits between separators in the window's File menu; the other menus follow
    // it on the menu bar, in the order of the definitions.
    fileMenu->insertAction(fileGroupBefore, separator(fileMenu));
    QHash<Menu, QMenu *> menus{{Menu::File, fileMenu}};
    for (const CommandDefinition &definition : CommandDefinition::all()) {
        QMenu *menu = menus.value(definition.menu);
        if (!menu) {
            menu = window->menuBar()->addMenu(menuTitle(definition.menu));
            menus.insert(definition.menu, menu);
            m_menus.append(menu);
            // Opening a menu reads the state afresh.
            connect(menu, &QMenu::aboutToShow, this, &MenuCommands::refresh);
        }
        QAction *before = definition.menu == Menu::File ? fileGroupBefore : nullptr;
        if (definition.separatorBefore)
            menu->insertAction(before, separator(menu));
        auto *action = new QAction(definition.title, menu);
        action->setShortcuts(definition.keys);
        const Command command = definition.command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        menu->insertAction(before, action);
        m_actions.insert(command, action);
    }
    fileMenu->insertAction(fileGroupBefore, separator(fileMenu));
    connect(fileMenu, &QMenu::aboutToShow, this, &MenuCommands::refresh);

    if (m_focusedValues)
        connect(m_focusedValues, &FocusedValues::changed, this, &MenuCommands::refresh);
    connect(m_editTarget, &EditTarget::changed, this, &MenuCommands::refresh);
    qApp->installEventFilter(this);
    refresh();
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
    AppCommands commands{.root = m_root, .edit = m_editTarget->actions()};
    if (m_focusedValues) {
        FocusedRecords records = m_focusedValues->records();
        commands.sqlEditor = std::move(records.sqlEditor);
        commands.tableEdit = std::move(records.tableEdit);
        commands.structureEdit = std::move(records.structureEdit);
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
        openSQLFile(workspace);
        break;
    default:
        commands.perform(command);
        break;
    }
    refresh();
}

void MenuCommands::openSQLFile(ConnectionWorkspace *workspace)
{
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::OpenFile;
    request.nameFilters = {QStringLiteral("SQL files (*.sql)")};
    // The file opens in the workspace that was active when the command ran; a file that cannot
    // be read only beeps.
    whenDone(workspace, m_seams.fileChooser->choose(m_window, request),
             [beeper = m_seams.beeper](ConnectionWorkspace &target, const std::optional<QString> &path) {
                 if (!path)
                     return;
                 whenDone(&target, target.openSQLFileAt(*path), [beeper](ConnectionWorkspace &, bool opened) {
                     if (!opened)
                         beeper->beep();
                 });
             });
}

bool MenuCommands::claimsKey(const QKeySequence &key) const
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        if (it.value()->isEnabled() && it.value()->shortcuts().contains(key)
            && CommandDefinition::of(it.key()).keyOwner == CommandDefinition::KeyOwner::Command)
            return true;
    }
    return false;
}

bool MenuCommands::eventFilter(QObject *watched, QEvent *event)
{
    // A focused editor may want a key for itself (it accepts the override); an enabled command
    // of this window keeps it, so the menu's key does what the menu says. A control that handles
    // a command key itself is asked before.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (auto *responder = dynamic_cast<CommandKeyResponder *>(widget); responder && responder->handleCommandKey(*key)) {
        event->accept();
        return true;
    }
    const QKeySequence sequence(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    return claimsKey(sequence);
}

MenuCommands::~MenuCommands() = default;

} // namespace pelidor
