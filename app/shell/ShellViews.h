#pragma once

#include "app/base/AppSeams.h"

#include <QUuid>

#include <functional>

class QWidget;

namespace pelidor {

class AppRoot;
class BrowserTabSelection;
class PreferencesStore;
class ReconnectPromptModel;

// The views the application's windows are made of but that live in other folders, each made
// through a factory: the window never names their types. standard() holds the program's
// choice for each slot; tests hand in their own (tests/support/app/ShellPlaceholders.h).
//
// Every factory returns a new widget for `parent`. Views reach what they need through the
// AppRoot (manager, saved queries, environment, selection) and act through it: a view that
// ends its connection's selection calls root->setSelectedConnectionID({}), the quick-open panel
// dismisses itself with root->setShowOpenAnything(false). A sheet factory may return a QDialog,
// which is shown window-modal as it is; any other widget is put into one. A sheet is done when
// its dialog finishes or the widget is destroyed.
struct ShellViews {
    // A view of one saved connection.
    using ConnectionView =
        std::function<QWidget *(AppRoot *root, const QUuid &connectionID, const AppSeams &seams, QWidget *parent)>;
    // A view of one window, sharing that window's browser list choice.
    using WindowView =
        std::function<QWidget *(AppRoot *root, BrowserTabSelection *browserTab, const AppSeams &seams, QWidget *parent)>;
    using BrowserView = std::function<QWidget *(AppRoot *root, const QUuid &connectionID,
                                                BrowserTabSelection *browserTab, const AppSeams &seams, QWidget *parent)>;
    // The connection-failure prompt over its model (name, text, connecting flag, answers).
    using PromptView = std::function<QWidget *(ReconnectPromptModel *prompt, const AppSeams &seams, QWidget *parent)>;
    // A backup or restore sheet over root->backupStore() / root->restoreStore() and
    // root->toolSheetConfig(); it calls root->dismissToolSheets() when the user closes it.
    using ToolSheetView = std::function<QWidget *(AppRoot *root, const AppSeams &seams, QWidget *parent)>;
    using PreferencesView = std::function<QWidget *(PreferencesStore *store, const AppSeams &seams, QWidget *parent)>;

    WindowView sidebar;              // the saved connections; sets root->setSelectedConnectionID
    BrowserView objectBrowser;       // beside the tab area, while the connection has a workspace
    ConnectionView workspace;        // the selected connection's tab area
    ConnectionView connectionDetail; // the selected connection while it has no workspace
    ConnectionView openAnything;     // the quick-open panel over the selected workspace
    PromptView reconnectPrompt;      // the "Connection Failed" sheet
    ConnectionView connectionSheet;  // the connection editor opened from the prompt's "Edit…"
    ToolSheetView backupSheet;
    ToolSheetView restoreSheet;
    PreferencesView preferences; // the one preferences window

    // The program's views.
    static ShellViews standard();
};

} // namespace pelidor
