#pragma once

#include "app/shell/ShellViews.h"

namespace pelidor::test {

// Plain stand-ins for the views of ShellViews, for tests of the window around them: enough to
// select a connection, see which view is where, and answer every prompt and sheet.
namespace ShellPlaceholders {

// Every slot with its stand-in.
ShellViews views();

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

} // namespace pelidor::test
