/*
 * Builds the set of factories that turn a workspace, a store and a tab's id into the concrete
 * table, SQL and structure widgets. The lambdas capture nothing, so the set can be copied and
 * outlive the call.
 */
#include "app/base/TabViews.h"

#include "app/sqleditor/SQLTabView.h"
#include "app/structureview/StructureTabView.h"
#include "app/tabletab/TableTabView.h"

namespace pelidor {

TabViews TabViews::standard()
{
    TabViews views;
    views.tableTab = [](ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID, const AppSeams &seams,
                        QWidget *parent) -> QWidget * {
        // Runs only when a tab is made, after standard() has returned, so the nested call does not
        // recurse. A structureEditor replaced in another set has no effect here.
        return new TableTabView(workspace, store, tabID, seams, TabViews::standard().structureEditor, parent);
    };
    views.sqlTab = [](ConnectionWorkspace *workspace, SQLEditorStore *store, const QUuid &tabID,
                      SavedQueriesModel *savedQueries, const AppSeams &seams, QWidget *parent) -> QWidget * {
        return new SQLTabView(workspace, store, tabID, savedQueries, seams, parent);
    };
    views.structureEditor = [](ConnectionWorkspace *workspace, StructureEditorStore *store, const QUuid &tabID,
                               std::function<void()> onPersist, std::function<void()> onPreview, const AppSeams &seams,
                               QWidget *parent) -> QWidget * {
        return new StructureTabView(workspace, store, tabID, std::move(onPersist), std::move(onPreview), seams, parent);
    };
    return views;
}

} // namespace pelidor
