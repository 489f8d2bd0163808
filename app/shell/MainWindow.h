#pragma once

#include "app/base/AppSeams.h"
#include "app/shell/ShellViews.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;

namespace pelidor {

class AppRoot;
class MainWindowContent;
class MenuCommands;

// One window of the program: titled "pelidor", at least 760×480, with the menu bar (the File
// menu, the commands' menus and Help with "About pelidor"). It shows start-up progress (a busy
// bar) until the root exists, then the connections and the selected connection's area, or the
// "pelidor Cannot Start" screen when start-up failed, which stays until the program ends. A
// dialog over it that closes gives the keyboard back to where it was.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int minimumWindowWidth = 760;
    static constexpr int minimumWindowHeight = 480;

    // Shows start-up progress.
    explicit MainWindow(QWidget *parent = nullptr);

    // The seams the window's own questions use ("About pelidor"); showContent() sets them too.
    void setSeams(AppSeams seams);
    void showStartupFailure(const QString &error);
    void showContent(AppRoot *root, ShellViews views, AppSeams seams);
    // Adds "Check for Updates…" to Help (only installations that name an update feed have it).
    void addCheckForUpdates(std::function<void()> check);
    // "About pelidor": the version, and the versions of Qt and libpq it runs with.
    void showAbout();

    // Null until showContent().
    MainWindowContent *content() const;
    QAction *newWindowAction() const { return m_newWindowAction; }
    QAction *preferencesAction() const { return m_preferencesAction; }
    QAction *quitAction() const { return m_quitAction; }
    QAction *aboutAction() const { return m_aboutAction; }
    MenuCommands *menuCommands() const { return m_menuCommands; }

Q_SIGNALS:
    void newWindowRequested();
    void preferencesRequested();
    // Quit, from the menu or its key; the program decides whether it ends.
    void quitRequested();

private:
    QAction *m_newWindowAction;
    QAction *m_preferencesAction;
    QAction *m_quitAction;
    QMenu *m_helpMenu;
    QAction *m_aboutAction;
    MenuCommands *m_menuCommands;
    AppSeams m_seams;
    QPointer<MainWindowContent> m_content;
};

} // namespace pelidor
