#pragma once

#include "app/base/AppSeams.h"

#include <QString>

#include <memory>

class QWidget;

namespace pelidor {

class ConnectionWorkspace;
class ExportStore;
class ImportStore;

// The export and import sheets. Each is shown window-modal over `parent`'s window and returns
// at once; a sheet owns the store it is given and tears it down when it closes.
namespace ImportExportSheets {

// A table or query export over its store.
void presentExport(std::unique_ptr<ExportStore> store, const AppSeams &seams, QWidget *parent);
// Many tables of the workspace's selected database, those of `schema` preselected.
void presentMultiTableExport(ConnectionWorkspace *workspace, const QString &schema, const AppSeams &seams,
                             QWidget *parent);
// The CSV import wizard over its store. The workspace is the connection's the store imports
// into: its tables are offered as targets, and its production tag makes every run ask first.
void presentImport(std::unique_ptr<ImportStore> store, ConnectionWorkspace *workspace, const AppSeams &seams,
                   QWidget *parent);

} // namespace ImportExportSheets

} // namespace pelidor
