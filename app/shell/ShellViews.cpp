/*
 * Fills each factory slot except the ones it takes straight from another class with a small lambda
 * that looks up what the view needs through the AppRoot at the moment the view is made. A
 * connection ID is resolved on every call, so a factory copes with an ID that no longer has a
 * configuration or a workspace. The workspace factory falls back to the detail factory, both at
 * once and later through a callback.
 */
#include "app/shell/ShellViews.h"

#include "app/backup/ToolSheetViews.h"
#include "app/base/AppRoot.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/connections/ConnectionDetailView.h"
#include "app/connections/ConnectionSheet.h"
#include "app/connections/ReconnectSheet.h"
#include "app/openanything/OpenAnythingView.h"
#include "app/preferences/PreferencesWindow.h"
#include "app/shell/StandardViews.h"
#include "app/sidebar/ConnectionsSidebarView.h"
#include "app/sidebar/ObjectBrowserView.h"
#include "app/tabs/WorkspaceView.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

#include <QPointer>

namespace pelidor {

ShellViews ShellViews::standard()
{
    ShellViews views;
    views.sidebar = ConnectionsSidebarView::create;
    views.openAnything = OpenAnythingView::create;
    views.connectionDetail = [](AppRoot *root, const QUuid &connectionID, const AppSeams &seams, QWidget *parent) {
        const std::optional<ConnectionConfig> config = root->manager()->connection(connectionID);
        if (!config)
            return static_cast<QWidget *>(ContentUnavailableView::noConnectionSelected(parent));
        // The view can call this long after the factory returned, so it holds the root weakly and
        // does nothing once the root is gone.
        const auto clearSelection = [root = QPointer(root)] {
            if (root)
                root->setSelectedConnectionID({});
        };
        return static_cast<QWidget *>(new ConnectionDetailView(root->manager(), *config, clearSelection, seams, parent));
    };
    // This copies the detail factory, so connectionDetail must be assigned first; copied earlier,
    // it would be an empty std::function that throws when called.
    views.workspace = [connectionDetail = views.connectionDetail](AppRoot *root, const QUuid &connectionID,
                                                                  const AppSeams &seams, QWidget *parent) -> QWidget * {
        ConnectionWorkspace *workspace = root->manager()->workspaces().value(connectionID);
        // Without its workspace a connection shows its detail pane, as the window does.
        if (!workspace)
            return connectionDetail(root, connectionID, seams, parent);
        // The pane may be asked for later, so the ID and the seams are captured as copies, not as
        // references to the caller's arguments. With the root gone it still returns a widget, an
        // empty one, never null.
        const WorkspaceView::DetailPane detailPane = [connectionDetail, root = QPointer(root), connectionID,
                                                      seams](QWidget *paneParent) -> QWidget * {
            return root ? connectionDetail(root, connectionID, seams, paneParent) : new QWidget(paneParent);
        };
        return new WorkspaceView(workspace, root->savedQueries(), detailPane, StandardViews::tabViews(), seams, parent);
    };
    // The lookup result is passed on as an optional: an unknown ID reaches the sheet as an empty
    // value.
    views.connectionSheet = [](AppRoot *root, const QUuid &connectionID, const AppSeams &seams, QWidget *parent) {
        return static_cast<QWidget *>(
            new ConnectionSheet(root->manager(), root->manager()->connection(connectionID), seams, parent));
    };
    views.reconnectPrompt = [](ReconnectPromptModel *prompt, const AppSeams &, QWidget *parent) {
        return static_cast<QWidget *>(ReconnectSheet::over(prompt, parent));
    };
    views.preferences = [](PreferencesStore *store, const AppSeams &seams, QWidget *parent) {
        return static_cast<QWidget *>(new PreferencesWindow(store, seams, parent));
    };
    views.objectBrowser = ObjectBrowserView::make;
    views.backupSheet = ToolSheetViews::backupSheet;
    views.restoreSheet = ToolSheetViews::restoreSheet;
    return views;
}

} // namespace pelidor
