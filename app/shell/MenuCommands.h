#pragma once

#include "app/base/AppSeams.h"
#include "app/shell/AppCommands.h"

#include <QCoroTask>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMainWindow;
class QMenu;

namespace pelidor {

class AppRoot;
class ConnectionWorkspace;
class FocusedValues;

// The menu commands of one window: a group in its File menu and the menus "Navigate", "Table",
// "Query" and "Database". The rules are AppCommands'; this keeps the actions' titles and enabled
// states in step with the root, the active workspace's tabs and the records the window's focused
// tab content publishes, and runs a command over a fresh AppCommands when it is triggered.
//
// While a command is enabled its key wins over the focused widget's own binding of that key; a
// disabled command's key reaches the focused widget.
class MenuCommands : public QObject
{
    Q_OBJECT
public:
    using Command = AppCommands::Command;

    // Adds the File group to `fileMenu` in front of `fileGroupBefore` and the four menus to the
    // window's menu bar. Everything that needs the root stays disabled until setRoot().
    MenuCommands(QMainWindow *window, QMenu *fileMenu, QAction *fileGroupBefore);
    ~MenuCommands() override;

    void setRoot(AppRoot *root, AppSeams seams);

    // The rules as they are now.
    AppCommands current() const;
    QAction *action(Command command) const { return m_actions.value(command); }
    // "Navigate", "Table", "Query", "Database".
    QMenu *menu(const QString &title) const;

    // Brings every title and enabled state up to date.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Item {
        Command command;
        QString title;
        QList<QKeySequence> keys;
    };

    void addItems(QMenu *menu, const QList<std::optional<Item>> &items, QAction *before = nullptr);
    void run(Command command);
    // Follows the tabs of the selected connection's workspace.
    void watchActiveWorkspace();
    // An enabled command answers to the key.
    bool claimsKey(const QKeySequence &key) const;
    static QCoro::Task<> openSQLFile(QPointer<ConnectionWorkspace> workspace, AppSeams seams, QPointer<QWidget> window);

    QMainWindow *const m_window;
    FocusedValues *const m_focusedValues;
    QPointer<AppRoot> m_root;
    AppSeams m_seams;
    QHash<Command, QAction *> m_actions;
    QList<QMenu *> m_menus;
    QPointer<ConnectionWorkspace> m_watchedWorkspace;
    QMetaObject::Connection m_watchedTabs;
};

} // namespace pelidor
