#pragma once

#include "app/base/AppSeams.h"

class QWidget;

namespace pelidor {

class AppRoot;

// The backup and restore sheets as the main window presents them: over the store the root
// holds, for the connection it recorded, closing through the root's dismissToolSheets().
namespace ToolSheetViews {

QWidget *backupSheet(AppRoot *root, const AppSeams &seams, QWidget *parent);
QWidget *restoreSheet(AppRoot *root, const AppSeams &seams, QWidget *parent);

} // namespace ToolSheetViews

} // namespace pelidor
