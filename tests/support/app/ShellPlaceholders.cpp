/*
 * Builds simple widgets for the slots of ShellViews, showing little more than connection names,
 * tab titles and prompt texts. The state lives outside the widgets, in AppRoot, its
 * ConnectionsManager and workspaces, and ReconnectPromptModel. Each widget reads it while being
 * built; the sidebar, the workspace pane and the reconnect prompt also refill themselves on change
 * signals. Input travels the other way, as calls on AppRoot or the prompt model, and the owner of
 * the widget is expected to react. The connection sheet differs: its Close button just rejects its
 * own dialog.
 */
#include "support/app/ShellPlaceholders.h"

#include "app/base/AppRoot.h"
#include "app/base/ReconnectPromptModel.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelidor::test {

namespace {

// Looks the connection up by ID at the time of the call; an ID the manager doesn't know gives an
// empty string, so a pane for a removed connection can still be built.
QString connectionName(AppRoot *root, const QUuid &connectionID)
{
    const std::optional<ConnectionConfig> config = root->manager()->connection(connectionID);
    return config ? config->nameOrHost() : QString();
}

QLabel *plainLabel(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    // The default format guesses rich text from the content, so a connection named "<b>db</b>"
    // would lose its tags; plain text shows names and messages exactly as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The object name is what a test can find the pane by. The label is a direct child once the layout
// takes it, and it is the pane's only one, which workspace() relies on to find it again.
QWidget *namedPane(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(objectName);
    auto *layout = new QVBoxLayout(pane);
    QLabel *label = plainLabel(text);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return pane;
}

// A dialog with the given lines and one Close button that runs `onClose` (or just closes).
QDialog *closableSheet(const QString &objectName, const QString &title, const QStringList &lines,
                       std::function<void()> onClose, QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    for (const QString &line : lines)
        layout->addWidget(plainLabel(line));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    // Close has the reject role, so clicking it makes the button box emit rejected. With an
    // onClose the dialog doesn't close itself here: the callback has to bring that about through
    // the state it changes.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog, onClose = std::move(onClose)] {
        if (onClose)
            onClose();
        else
            dialog->reject();
    });
    return dialog;
}

} // namespace

ShellViews ShellPlaceholders::views()
{
    // C++20 wants designated initialisers in the order in which ShellViews declares its fields, so
    // a new slot must be added at its matching place.
    return ShellViews{
        .sidebar = sidebar,
        .objectBrowser = objectBrowser,
        .workspace = workspace,
        .connectionDetail = connectionDetail,
        .openAnything = openAnything,
        .reconnectPrompt = reconnectPrompt,
        .connectionSheet = connectionSheet,
        .backupSheet = backupSheet,
        .restoreSheet = restoreSheet,
        .preferences = preferences,
    };
}

QWidget *ShellPlaceholders::sidebar(AppRoot *root, BrowserTabSelection *, const AppSeams &, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("sidebarPlaceholder"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    ConnectionsManager *manager = root->manager();
    // Copies the selection from root to the list. It runs after each refill and whenever root's
    // selection changes, including changes that began with a click in this list.
    const auto showSelection = [list, root] {
        // Without the blocker, clearSelection() on a list with a selected row would emit
        // itemSelectionChanged, the handler below would set root's selection to nullopt, and the
        // loop, which reads root afresh for each row, would then find nothing to select.
        const QSignalBlocker blocker(list);
        list->clearSelection();
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem *item = list->item(row);
            if (root->selectedConnectionID() == item->data(Qt::UserRole).toUuid())
                item->setSelected(true);
        }
    };
    // Rebuilds all rows from the manager. The list is emptied first, so the selection has to be
    // restored from root at the end; if the selected connection is gone, no row is selected and
    // root's ID is left as it was.
    const auto fill = [list, manager, showSelection] {
        const QSignalBlocker blocker(list);
        list->clear();
        for (const ConnectionConfig &config : manager->connections()) {
            auto *item = new QListWidgetItem(config.nameOrHost(), list);
            // The ID travels with the row, so selection never depends on the row's position or on
            // names being unique.
            item->setData(Qt::UserRole, config.id);
        }
        showSelection();
    };
    fill();
    // The list is the context object, so both connections end with it and the lambdas never touch
    // a deleted list.
    QObject::connect(manager, &ConnectionsManager::connectionsChanged, list, fill);
    QObject::connect(root, &AppRoot::selectedConnectionIDChanged, list, showSelection);
    // The user's direction: only selection changes made outside the blocked sections above reach
    // root. Deselecting the row passes nullopt.
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list, root] {
        const QList<QListWidgetItem *> selected = list->selectedItems();
        root->setSelectedConnectionID(
            selected.isEmpty() ? std::nullopt : std::optional(selected.constFirst()->data(Qt::UserRole).toUuid()));
    });
    return list;
}

QWidget *ShellPlaceholders::objectBrowser(AppRoot *root, const QUuid &connectionID, BrowserTabSelection *,
                                          const AppSeams &, QWidget *parent)
{
    return namedPane(QStringLiteral("objectBrowserPlaceholder"), connectionName(root, connectionID), parent);
}

QWidget *ShellPlaceholders::workspace(AppRoot *root, const QUuid &connectionID, const AppSeams &, QWidget *parent)
{
    QWidget *pane = namedPane(QStringLiteral("workspacePlaceholder"), QString(), parent);
    // The pane was made with an empty text; its single label is filled by the lambda below.
    auto *label = pane->findChild<QLabel *>();
    // Fetches the workspace anew on each run instead of keeping a pointer. A connection "db" with
    // tabs "a" and "b" gives the three lines db, a, b; without a workspace only the name is shown.
    const auto show = [label, root, connectionID] {
        const ConnectionWorkspace *workspace = root->manager()->workspaces().value(connectionID);
        QStringList lines{connectionName(root, connectionID)};
        if (workspace) {
            for (const WorkspaceTab &tab : workspace->tabs().tabs())
                lines.append(tab.title);
        }
        label->setText(lines.join(QLatin1Char('\n')));
    };
    show();
    // Tab changes are followed only if the workspace exists when the pane is built.
    if (ConnectionWorkspace *workspace = root->manager()->workspaces().value(connectionID))
        QObject::connect(workspace, &ConnectionWorkspace::tabsChanged, label, show);
    return pane;
}

QWidget *ShellPlaceholders::connectionDetail(AppRoot *root, const QUuid &connectionID, const AppSeams &, QWidget *parent)
{
    return namedPane(QStringLiteral("connectionDetailPlaceholder"), connectionName(root, connectionID), parent);
}

QWidget *ShellPlaceholders::openAnything(AppRoot *root, const QUuid &, const AppSeams &, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("openAnythingPlaceholder"));
    panel->setFrameShape(QFrame::StyledPanel);
    // A child widget doesn't paint its own background by default, so the content under this
    // overlay would show through.
    panel->setAutoFillBackground(true);
    panel->setFixedWidth(480);
    auto *layout = new QVBoxLayout(panel);
    auto *field = new QLineEdit;
    layout->addWidget(field);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    // Escape counts only while the focus is in the panel or its field; the default context would
    // claim the key in the whole window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Lowers the flag in root and leaves the panel itself alone; hiding or deleting it is up to
    // whoever watches that flag.
    QObject::connect(escape, &QShortcut::activated, root, [root] { root->setShowOpenAnything(false); });
    return panel;
}

QWidget *ShellPlaceholders::reconnectPrompt(ReconnectPromptModel *prompt, const AppSeams &, QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("reconnectPromptPlaceholder"));
    dialog->setWindowTitle(QStringLiteral("Connection Failed"));
    QLabel *name = plainLabel(QString());
    QLabel *message = plainLabel(QString());
    auto *progress = new QProgressBar;
    // An empty range turns the bar into a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    auto *buttons = new QDialogButtonBox;
    QPushButton *edit = buttons->addButton(QStringLiteral("Edit…"), QDialogButtonBox::ActionRole);
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    QPushButton *retry = buttons->addButton(QStringLiteral("Retry"), QDialogButtonBox::AcceptRole);
    retry->setDefault(true);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(plainLabel(QStringLiteral("Connection Failed")));
    layout->addWidget(name);
    layout->addWidget(message);
    layout->addWidget(progress);
    layout->addWidget(buttons);
    // Brings every changing part in line with the model at once, so a single changed signal is
    // enough. During an attempt the bar is visible and Retry is disabled, which prevents a second
    // attempt from being started by the button.
    const auto show = [prompt, name, message, progress, retry] {
        name->setText(prompt->connectionName());
        message->setText(prompt->message());
        progress->setVisible(prompt->isConnecting());
        retry->setEnabled(!prompt->isConnecting());
    };
    show();
    QObject::connect(prompt, &ReconnectPromptModel::changed, dialog, show);
    QObject::connect(edit, &QPushButton::clicked, prompt, &ReconnectPromptModel::edit);
    QObject::connect(close, &QPushButton::clicked, prompt, &ReconnectPromptModel::close);
    QObject::connect(retry, &QPushButton::clicked, prompt, &ReconnectPromptModel::retry);
    // Escape answers Close; the dialog itself stays until the window takes it away.
    QObject::connect(buttons, &QDialogButtonBox::rejected, prompt, &ReconnectPromptModel::close);
    return dialog;
}

QWidget *ShellPlaceholders::connectionSheet(AppRoot *root, const QUuid &connectionID, const AppSeams &, QWidget *parent)
{
    // The empty callback makes Close reject the dialog directly.
    return closableSheet(QStringLiteral("connectionSheetPlaceholder"), QStringLiteral("Edit Connection"),
                         {connectionName(root, connectionID)}, {}, parent);
}

QWidget *ShellPlaceholders::backupSheet(AppRoot *root, const AppSeams &, QWidget *parent)
{
    // The name is read once, here; the sheet keeps it even if root's config changes or is cleared
    // while it is open.
    const QString name = root->toolSheetConfig() ? root->toolSheetConfig()->name : QString();
    return closableSheet(
        QStringLiteral("backupSheetPlaceholder"), QStringLiteral("Back Up"), {name},
        [root = QPointer(root)] {
            if (root)
                root->dismissToolSheets();
        },
        parent);
}

QWidget *ShellPlaceholders::restoreSheet(AppRoot *root, const AppSeams &, QWidget *parent)
{
    const QString name = root->toolSheetConfig() ? root->toolSheetConfig()->name : QString();
    return closableSheet(
        QStringLiteral("restoreSheetPlaceholder"), QStringLiteral("Restore"), {name},
        [root = QPointer(root)] {
            if (root)
                root->dismissToolSheets();
        },
        parent);
}

QWidget *ShellPlaceholders::preferences(PreferencesStore *, const AppSeams &, QWidget *parent)
{
    return namedPane(QStringLiteral("preferencesPlaceholder"), QStringLiteral("Preferences"), parent);
}

} // namespace pelidor::test
