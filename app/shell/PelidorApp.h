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
    // A new main window, shown.
    MainWindow *openWindow();
    // Shows the preferences window, making it on first use; one at a time.
    void showPreferences();
    QWidget *preferencesWindow() const { return m_preferencesWindow; }
    // The termination hook; see above. Runs once.
    void terminate();

Q_SIGNALS:
    // Start-up finished: root() or startupError() is set.
    void startupFinished();

private:
    // The root, or why it could not be made; ignored once terminated.
    void finishStartup(std::unique_ptr<AppRoot> root, std::optional<QString> error);
    void showState(MainWindow *window) const;

    const Options m_options;
    PreferencesStore *m_preferences; // a child
    UpdaterController m_updater;
    bool m_started = false;
    bool m_terminated = false;
    std::unique_ptr<AppRoot> m_root;
    std::optional<QString> m_startupError;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<QWidget> m_preferencesWindow;
};

} // namespace pelidor
