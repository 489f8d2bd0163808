#pragma once

#include "app/base/AppSeams.h"
#include "app/base/AppCommands.h"
#include "app/base/CommandActions.h"
#include "app/base/WindowActions.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QMainWindow;
class QMenu;

namespace pelidor {

class AppRoot;
class CommandKeyResponder;
class ConnectionWorkspace;
class CoveringLayer;
class EditTarget;
class FocusedValues;

// The commands of one window: one action per command of CommandDefinition, in the window's menus
// "File", "Edit", "Navigate", "Table", "Query", "Database" and "Help". The rules are the
// definitions'; this keeps each action's title and enabled state in step with the root, the
// active workspace's tabs, the records of the window's active tab and its focused control, and
// runs a command over a fresh AppCommands when it is triggered, by its menu item, its key or a
// button bound to it (CommandButton). The window's own commands (New Window, Preferences…, Quit,
// Check for Updates…, About pelidor) run what the window gives; one it does not give is not in
// its menus.
//
// While a command is enabled its key wins over the focused widget's own binding of that key; a
// disabled command's key goes nowhere, so it never types into or edits the focused control,
// whether or not its command can act. The Edit menu's keys stay the focused control's own. A
// focused control that answers a command key itself (CommandKeyResponder) is asked first, and
// gets the key it takes; then a focused text field keeps the keys it edits with (TextFieldKeys),
// enabled command or not. While the focus is on a layer over the content (CoveringLayer), every
// other command key goes nowhere: no command acts on what the layer hides.
class MenuCommands : public CommandActions
{
    Q_OBJECT
public:
    using Command = AppCommands::Command;

    // Adds the menus to the window's menu bar. Everything that needs the root stays disabled
    // until setRoot().
    MenuCommands(QMainWindow *window, WindowActions windowActions);
    ~MenuCommands() override;

    void setRoot(AppRoot *root, AppSeams seams);

    // The rules as they are now.
    AppCommands current() const;
    // Null for a command the window does not offer.
    QAction *action(Command command) const override { return m_actions.value(command); }
    // "File", "Edit", "Navigate", "Table", "Query", "Database", "Help".
    QMenu *menu(const QString &title) const;

    // Brings every title and enabled state up to date.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run(Command command);
    // Follows the tabs of the selected connection's workspace.
    void watchActiveWorkspace();
    // Whether the key is one of the keys the commands own (not the focused control's), and
    // whether a command owning it is enabled.
    enum class KeyUse { None, Enabled, Disabled };
    KeyUse keyUse(const QKeyEvent &key) const;
    // The control that may answer a command key pressed in `focused`: the widget itself or the
    // nearest of its parents that does.
    CommandKeyResponder *keyResponder(QWidget *focused) const;
    // The layer over the content that `focused` is or lies in; null when there is none.
    CoveringLayer *coveringLayer(QWidget *focused) const;
    // Lets the press of the key through to the widget its override was sent to.
    bool takeKey(QWidget *widget, QKeyEvent &key);
    void openSQLFile(ConnectionWorkspace *workspace);

    QMainWindow *const m_window;
    FocusedValues *const m_focusedValues;
    EditTarget *const m_editTarget;
    const WindowActions m_windowActions;
    QPointer<AppRoot> m_root;
    AppSeams m_seams;
    QHash<Command, QAction *> m_actions;
    QList<QMenu *> m_menus;
    QPointer<ConnectionWorkspace> m_watchedWorkspace;
    QMetaObject::Connection m_watchedTabs;
    // The command key the focused control took for itself when it was pressed last, and whether
    // that press is still on its way (taken, not delivered yet).
    QPointer<QWidget> m_keyTakenBy;
    QKeyCombination m_keyTaken;
    bool m_pressOnItsWay = false;
};

} // namespace pelidor
