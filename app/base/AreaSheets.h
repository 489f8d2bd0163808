#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace pelidor {

struct AppSeams;
struct ConnectionConfig;
class ConnectionWorkspace;
class ConnectionsManager;
class ExportStore;
class ImportStore;

// The sheets a view opens that another area draws: the table browser, the table tab and the SQL
// results export; the browser imports; the sidebar edits connections. A view reaches them
// through its AppSeams, so no area names another's types; the shell fills them with the
// program's sheets, and a view without them (a benchmark's) opens nothing.
struct AreaSheets {
    // A table or query export over its store, window-modal over `parent`'s window; the sheet
    // owns the store and tears it down when it closes.
    using Export = std::function<void(std::unique_ptr<ExportStore> store, const AppSeams &seams, QWidget *parent)>;
    // Many tables of the workspace's selected database, those of `schema` preselected.
    using MultiTableExport = std::function<void(ConnectionWorkspace *workspace, const QString &schema,
                                                const AppSeams &seams, QWidget *parent)>;
    // The CSV import wizard over its store, into the workspace's connection.
    using Import = std::function<void(std::unique_ptr<ImportStore> store, ConnectionWorkspace *workspace,
                                      const AppSeams &seams, QWidget *parent)>;
    // The connection editor, for a new connection or an existing one; returned unshown, without
    // a parent, for SheetPresenter.
    using ConnectionEditor = std::function<
        QDialog *(ConnectionsManager *manager, const std::optional<ConnectionConfig> &existing, const AppSeams &seams)>;

    Export presentExport;
    MultiTableExport presentMultiTableExport;
    Import presentImport;
    ConnectionEditor connectionSheet;
};

} // namespace pelidor
