#pragma once

#include "app/base/AppRoot.h"
#include "app/base/AppSeams.h"
#include "app/shell/ShellViews.h"
#include "app/shell/StandardViews.h"
#include "app/shell/UpdaterController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace pelidor {

class MainWindow;
class PreferencesStore;
class UserDefaults;

// The running program: the user's settings, the update checker, the root model once start-up
// has built it (or the error that stopped it), every main window and the one preferences
// window. Windows opened before start-up has finished show its progress and follow it; later
// windows show the main window at once over the same root.
//
// Quitting: every quit the user asks for (Quit, its key, closing the last main window) goes
// through requestQuit(), which asks once before dropping work that lives only in open tabs;
// closing a main window while others stay open drops nothing and asks nothing. A termination
// signal cannot ask: it quits through quitNow().
//
// Termination: terminate() (connected to the application's aboutToQuit, which SIGTERM,
// SIGINT and SIGHUP reach too) writes the session, every dirty SQL buffer and the pending histories when
// start-up succeeded, and writes nothing otherwise. Destroying the program object closes its
// windows and then the root, whose manager finishes the history writes: destroy it before the
// application object.
class PelidorApp : public QObject
{
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<UserDefaults> defaults; // none: the user's settings file
        ShellViews views = ShellViews::standard();
        AppSeams seams = StandardViews::seams();
        AppRoot::DriverList drivers = DriverRegistry::allDrivers();
        // Why this run does not hold the data folder's lock as it starts; none when it does
        // (AppRoot::make).
        std::optional<QString> dataFolderUnguarded;
    };

    explicit PelidorApp(Options options, QObject *parent = nullptr);
    ~PelidorApp() override;

    PreferencesStore *preferences() const { return m_preferences; }
    const UpdaterController &updater() const { return m_updater; }
    AppRoot *root() const { return m_root.get(); }
    const std::optional<QString> &startupError() const { return m_startupError; }
    QList<MainWindow *> windows() const;

    // Builds the root model (once); the windows switch when it is done.
    void start();
    // The run took the data folder's lock (none), or lost it for the reason given
    // (AppRoot::setDataFolderUnguarded).
    void setDataFolderUnguarded(std::optional<QString> reason);
    // A new main window, shown.
    MainWindow *openWindow();
    // Shows the preferences window, making it on first use; one at a time.
    void showPreferences();
    QWidget *preferencesWindow() const { return m_preferencesWindow; }
    // The user asks to quit. When open tabs hold work that ending the program would drop
    // (UnsavedWork::droppedByQuitting), or the last save of the session file failed
    // (AppSession::sessionSaveFailure), asks once through the alert seam over `window` and
    // quits only when the user chooses to discard it; Cancel keeps everything. Otherwise quits
    // at once. A request while the question is up is ignored.
    void requestQuit(QWidget *window = nullptr);
    // Quits without asking (a termination signal, which nobody could answer). A statement still
    // on its way in an SQL tab is cancelled on the server first, and the quit waits for its end
    // without blocking (ConnectionsManager::cancelStatementsForExit).
    void quitNow();
    // The termination hook; see above. Runs once.
    void terminate();

protected:
    // Closing the last main window is a quit request; closing another first stages what its
    // views hold typed, and stays open while a value there is refused.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Stages what the window's cell editors and Row details fields hold typed; the first refusal,
    // which that input then shows.
    static std::optional<QString> takeTypedValues(QWidget &window);
    // The root, or why it could not be made; ignored once terminated.
    void finishStartup(std::unique_ptr<AppRoot> root, std::optional<QString> error);
    void showState(MainWindow *window) const;
    // The quit itself, once statements on their way have been cancelled (quitNow).
    void finishQuit();

    const Options m_options;
    PreferencesStore *m_preferences; // a child
    UpdaterController m_updater;
    bool m_started = false;
    bool m_terminated = false;
    bool m_askingToQuit = false;
    // The quit is decided: windows close without asking.
    bool m_quitting = false;
    // The quit waits for statements on their way to be cancelled; windows stay until it goes on.
    bool m_cancellingForQuit = false;
    std::optional<QString> m_dataFolderUnguarded;
    std::unique_ptr<AppRoot> m_root;
    std::optional<QString> m_startupError;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<QWidget> m_preferencesWindow;
};

} // namespace pelidor
