#pragma once

#include "app/base/AppSeams.h"
#include "app/preferences/ToolsPaneModel.h"

#include <QDialog>

class QPushButton;
class QTabWidget;

namespace pelidor {

class PreferencesStore;
class ToolsPane;

// The preferences window: four tabs over the application's settings. Every control shows the
// store's live value and writes each change straight through it, so there is nothing to apply
// or cancel; opening or browsing the window writes nothing. A modeless dialog, as the desktop
// expects of a settings window: Escape, Ctrl+W and its Close button close it.
class PreferencesWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int tabViewWidth = 560;

    PreferencesWindow(PreferencesStore *store, AppSeams seams, QWidget *parent = nullptr);
    // The same, with the tools pane searching through the given locators (tests).
    PreferencesWindow(PreferencesStore *store, AppSeams seams, ToolsPaneModel::LocatorFactory makeLocator,
                      QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    ToolsPane *toolsPane() const { return m_toolsPane; }
    QPushButton *closeButton() const { return m_close; }

private:
    QTabWidget *m_tabs;
    ToolsPane *m_toolsPane;
    QPushButton *m_close;
};

} // namespace pelidor
