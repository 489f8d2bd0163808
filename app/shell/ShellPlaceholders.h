#pragma once

#include "app/shell/ShellViews.h"

namespace pelidor {

// Plain stand-ins for the views of ShellViews that are not built yet: enough to select a
// connection, see which view would be where, and answer every prompt and sheet.
namespace ShellPlaceholders {

QWidget *sidebar(AppRoot *root, BrowserTabSelection *browserTab, const AppSeams &seams, QWidget *parent);
QWidget *objectBrowser(AppRoot *root, const QUuid &connectionID, BrowserTabSelection *browserTab, const AppSeams &seams,
                       QWidget *parent);
QWidget *workspace(AppRoot *root, const QUuid &connectionID, const AppSeams &seams, QWidget *parent);
QWidget *connectionDetail(AppRoot *root, const QUuid &connectionID, const AppSeams &seams, QWidget *parent);
QWidget *openAnything(AppRoot *root, const QUuid &connectionID, const AppSeams &seams, QWidget *parent);
QWidget *reconnectPrompt(ReconnectPromptModel *prompt, const AppSeams &seams, QWidget *parent);
QWidget *connectionSheet(AppRoot *root, const QUuid &connectionID, const AppSeams &seams, QWidget *parent);
QWidget *backupSheet(AppRoot *root, const AppSeams &seams, QWidget *parent);
QWidget *restoreSheet(AppRoot *root, const AppSeams &seams, QWidget *parent);
QWidget *preferences(PreferencesStore *store, const AppSeams &seams, QWidget *parent);

} // namespace ShellPlaceholders

} // namespace pelidor
