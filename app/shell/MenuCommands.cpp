#include "app/shell/MenuCommands.h"

#include "app/base/AppRoot.h"
#include "app/base/CommandKeyResponder.h"
#include "app/base/CoveringLayer.h"
#include "app/base/FocusedValues.h"
#include "app/base/TextFieldKeys.h"
#include "app/base/WhenDone.h"
#include "app/base/CommandDefinition.h"
#include "app/shell/EditTarget.h"
#include "app/tabs/TabCloseGuard.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>

namespace pelidor {

namespace {

// Its debug messages list the keys of every command as a window registers them.
Q_LOGGING_CATEGORY(commandsLog, "pelidor.commands", QtInfoMsg)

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
    case Menu::Help:
        return QStringLiteral("Help");
    }
    return QString();
}

// Where a desktop that moves these items to its own places (macOS's application menu) puts them.
QAction::MenuRole menuRole(Command command)
{
    switch (command) {
    case Command::Preferences:
        return QAction::PreferencesRole;
    case Command::Quit:
        return QAction::QuitRole;
    case Command::About:
        return QAction::AboutRole;
    case Command::CheckForUpdates:
        return QAction::ApplicationSpecificRole;
    default:
        return QAction::NoRole;
    }
}

// A command of the window's own that the window does not do is not in its menus.
bool offers(const WindowActions &window, Command command)
{
    return command != Command::CheckForUpdates || window.checkForUpdates;
}

// `focused` or the nearest of its parents inside `window` that is a T: the grid answers for its
// open cell editor, a child of its viewport, and a layer over the content for every widget on it.
template <typename T>
T *focusedOrParentOf(QWidget *focused, const QWidget *window)
{
    for (QWidget *widget = focused; widget && widget != window; widget = widget->parentWidget()) {
        if (auto *found = dynamic_cast<T *>(widget))
            return found;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

MenuCommands::MenuCommands(QMainWindow *window, WindowActions windowActions)
    : CommandActions(window)
    , m_window(window)
    , m_focusedValues(FocusedValues::of(window))
    , m_editTarget(new EditTarget(window, this))
    , m_windowActions(std::move(windowActions))
{
    // The menus follow on the menu bar in the order of the definitions; a separator stands only
    // between items.
    const QMetaEnum names = QMetaEnum::fromType<Command>();
    QHash<Menu, QMenu *> menus;
    for (const CommandDefinition &definition : CommandDefinition::all()) {
        if (!offers(m_windowActions, definition.command))
            continue;
        QMenu *menu = menus.value(definition.menu);
        if (!menu) {
            menu = window->menuBar()->addMenu(menuTitle(definition.menu));
            menus.insert(definition.menu, menu);
            m_menus.append(menu);
            // Opening a menu reads the state afresh.
            connect(menu, &QMenu::aboutToShow, this, &MenuCommands::refresh);
        }
        if (definition.separatorBefore && !menu->isEmpty())
            menu->addSeparator();
        QAction *action = menu->addAction(definition.title);
        action->setShortcuts(definition.keys);
        action->setMenuRole(menuRole(definition.command));
        const Command command = definition.command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        m_actions.insert(command, action);
        for (const QKeySequence &key : definition.keys)
            qCDebug(commandsLog, "command %s key %s", names.valueToKey(int(command)),
                    qPrintable(key.toString(QKeySequence::PortableText)));
    }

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
    AppCommands commands{.root = m_root, .edit = m_editTarget->actions(), .window = m_windowActions};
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

MenuCommands::KeyUse MenuCommands::keyUse(const QKeyEvent &key) const
{
    KeyUse use = KeyUse::None;
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const CommandDefinition &definition = CommandDefinition::of(it.key());
        if (definition.keyOwner != CommandDefinition::KeyOwner::Command || !definition.matches(key))
            continue;
        if (it.value()->isEnabled())
            return KeyUse::Enabled;
        use = KeyUse::Disabled;
    }
    return use;
}

CommandKeyResponder *MenuCommands::keyResponder(QWidget *focused) const
{
    return focusedOrParentOf<CommandKeyResponder>(focused, m_window);
}

CoveringLayer *MenuCommands::coveringLayer(QWidget *focused) const
{
    return focusedOrParentOf<CoveringLayer>(focused, m_window);
}

bool MenuCommands::takeKey(QWidget *widget, QKeyEvent &key)
{
    m_keyTakenBy = widget;
    m_keyTaken = key.keyCombination();
    m_pressOnItsWay = true;
    key.accept();
    return true;
}

bool MenuCommands::eventFilter(QObject *watched, QEvent *event)
{
    const bool shortcutOverride = event->type() == QEvent::ShortcutOverride;
    if (!shortcutOverride && event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyRelease) {
        m_pressOnItsWay = false;
        return false;
    }
    if (shortcutOverride) {
        // X11 asks for a press's shortcut again as the press is delivered, by then to whatever
        // has the focus: a grid whose cell editor took the Save key, staged its text and closed.
        // The press stays taken, or its command would run as well (an SQL tab's Save Query).
        if (m_pressOnItsWay && key->keyCombination() == m_keyTaken) {
            event->accept();
            return true;
        }
        // A focused editor may want a key for itself (it accepts the override); an enabled
        // command of this window keeps it, so the menu's key does what the menu says. A control
        // that handles a command key itself is asked before, and the press then goes to it.
        m_keyTakenBy = nullptr;
        if (CommandKeyResponder *responder = keyResponder(widget); responder && responder->handleCommandKey(*key))
            return takeKey(widget, *key);
        const KeyUse use = keyUse(*key);
        if (use == KeyUse::None)
            return false;
        // A key the focused field edits with is the edit the user means, whether its command is
        // enabled or not (X11's Delete is Ctrl+D, Duplicate Rows' key).
        if (TextFieldKeys::keeps(TextFieldKeys::of(widget), *key))
            return takeKey(widget, *key);
        // On a layer over the content no command runs, and the press stops below: what a command
        // would change is hidden.
        if (coveringLayer(widget)) {
            event->accept();
            return true;
        }
        return use == KeyUse::Enabled;
    }
    // A press that no command took: one of a command's keys (its command disabled, or pressed on
    // a layer over the content) stops here, unless the focused control took it for itself, so it
    // never types into or edits a control.
    m_pressOnItsWay = false;
    if (keyUse(*key) == KeyUse::None || (widget == m_keyTakenBy && key->keyCombination() == m_keyTaken))
        return false;
    event->accept();
    return true;
}

MenuCommands::~MenuCommands() = default;

} // namespace pelidor
