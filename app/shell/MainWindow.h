#pragma once

#include "app/base/AppSeams.h"
#include "app/shell/ShellViews.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;

namespace pelidor {

class AppRoot;
class MainWindowContent;
class MenuCommands;

// One window of the program: titled "pelidor", at least 760×480, with the menu bar. It shows
// start-up progress (a busy bar) until the root exists, then the connections and the selected
// connection's area, or the "pelidor Cannot Start" screen when start-up failed, which stays
// until the program ends.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int minimumWindowWidth = 760;
    static constexpr int minimumWindowHeight = 480;

    // Shows start-up progress.
    explicit MainWindow(QWidget *parent = nullptr);

    void showStartupFailure(const QString &error);
    void showContent(AppRoot *root, ShellViews views, AppSeams seams);
    // Adds "Check for Updates…" (only installations that name an update feed have it).
    void addCheckForUpdates(std::function<void()> check);

    // Null until showContent().
    MainWindowContent *content() const;
    QAction *newWindowAction() const { return m_newWindowAction; }
    QAction *preferencesAction() const { return m_preferencesAction; }
    QAction *quitAction() const { return m_quitAction; }
    MenuCommands *menuCommands() const { return m_menuCommands; }

Q_SIGNALS:
    void newWindowRequested();
    void preferencesRequested();

private:
    QAction *m_newWindowAction;
    QAction *m_preferencesAction;
    QAction *m_quitAction;
    MenuCommands *m_menuCommands;
    QPointer<MainWindowContent> m_content;
};

} // namespace pelidor
