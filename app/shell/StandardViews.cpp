/*
 * Builds the tables of factories that tab views and sheets are made through, so that an area can
 * open another area's view without including it. The structure editor is reached by two routes: as
 * a slot of its own, and as an argument every table tab receives, both through the same function.
 * The sheets travel inside the seams that seams() assembles.
 */
#include "app/shell/StandardViews.h"

#include "app/connections/ConnectionSheet.h"
#include "app/importexport/ImportExportSheets.h"
#include "app/sqleditor/SQLTabView.h"
#include "app/structureview/StructureTabView.h"
#include "app/tabletab/TableTabView.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"

namespace pelidor {

namespace {

// A named function rather than a lambda, because tabViews() uses it twice. The callbacks arrive by
// value and are moved on, so they must not be used here after the call.
QWidget *structureEditor(ConnectionWorkspace *workspace, StructureEditorStore *store, const QUuid &tabID,
                         std::function<void()> onPersist, std::function<void()> onPreview, const AppSeams &seams,
                         QWidget *parent)
{
    return new StructureTabView(workspace, store, tabID, std::move(onPersist), std::move(onPreview), seams, parent);
}

} // namespace

TabViews StandardViews::tabViews()
{
    TabViews views;
    views.tableTab = [](ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID, const AppSeams &seams,
                        QWidget *parent) -> QWidget * {
        return new TableTabView(workspace, store, tabID, seams, structureEditor, parent);
    };
    views.sqlTab = [](ConnectionWorkspace *workspace, SQLEditorStore *store, const QUuid &tabID,
                      SavedQueriesModel *savedQueries, const AppSeams &seams, QWidget *parent) -> QWidget * {
        return new SQLTabView(workspace, store, tabID, savedQueries, seams, parent);
    };
    views.structureEditor = structureEditor;
    return views;
}

AreaSheets StandardViews::sheets()
{
    // Designated initializers have to follow the order in which AreaSheets declares its members.
    return AreaSheets{
        .presentExport = ImportExportSheets::presentExport,
        .presentMultiTableExport = ImportExportSheets::presentMultiTableExport,
        .presentImport = ImportExportSheets::presentImport,
        .connectionSheet = [](ConnectionsManager *manager, const std::optional<ConnectionConfig> &existing,
                              const AppSeams &seams) -> QDialog * {
            return new ConnectionSheet(manager, existing, seams);
        },
    };
}

AppSeams StandardViews::seams()
{
    // Starts from the system seams and replaces only the sheets; whatever else system() set stays
    // as it was.
    AppSeams seams = AppSeams::system();
    seams.sheets = sheets();
    return seams;
}

} // namespace pelidor
