#include "app/shell/PelidorApp.h"

#include "app/base/WhenDone.h"
#include "app/grid/DataGridView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/QuitGuard.h"
#include "app/tabletab/RowDetailView.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/SettingsUserDefaults.h"
#include "core/workspace/AppSession.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/UnsavedWork.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>

namespace pelidor {

PelidorApp::PelidorApp(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_preferences(
          new PreferencesStore(m_options.defaults ? m_options.defaults : std::make_shared<SettingsUserDefaults>(), this))
    , m_updater(UpdaterAvailability::isEnabled())
    , m_dataFolderUnguarded(m_options.dataFolderUnguarded)
{}

PelidorApp::~PelidorApp()
{
    // Views first: they hold on to the root's stores.
    delete m_preferencesWindow;
    for (const QPointer<MainWindow> &window : std::as_const(m_windows))
        delete window;
    m_root.reset();
}

QList<MainWindow *> PelidorApp::windows() const
{
    QList<MainWindow *> open;
    for (const QPointer<MainWindow> &window : m_windows) {
        if (window)
            open.append(window);
    }
    return open;
}

void PelidorApp::start()
{
    if (m_started)
        return;
    m_started = true;
    whenDone(
        this, AppRoot::make(m_preferences, m_options.drivers, m_dataFolderUnguarded),
        [](PelidorApp &app, std::unique_ptr<AppRoot> root) { app.finishStartup(std::move(root), std::nullopt); },
        [](PelidorApp &app, std::exception_ptr error) { app.finishStartup(nullptr, errorDescription(error)); });
}

void PelidorApp::setDataFolderUnguarded(std::optional<QString> reason)
{
    m_dataFolderUnguarded = std::move(reason);
    if (m_root)
        m_root->setDataFolderUnguarded(m_dataFolderUnguarded);
}

void PelidorApp::finishStartup(std::unique_ptr<AppRoot> root, std::optional<QString> error)
{
    if (m_terminated)
        return;
    m_root = std::move(root);
    m_startupError = std::move(error);
    // The guard may have taken or lost the lock while the root was made.
    if (m_root)
        m_root->setDataFolderUnguarded(m_dataFolderUnguarded);
    for (MainWindow *window : windows())
        showState(window);
}

void PelidorApp::showState(MainWindow *window) const
{
    if (m_root)
        window->showContent(m_root.get(), m_options.views, m_options.seams);
    else if (m_startupError)
        window->showStartupFailure(*m_startupError);
}

MainWindow *PelidorApp::openWindow()
{
    std::function<void()> checkForUpdates;
    if (m_updater.isStarted())
        checkForUpdates = [this] { m_updater.checkForUpdates(); };
    auto *window = new MainWindow(std::move(checkForUpdates));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setSeams(m_options.seams);
    connect(window, &MainWindow::newWindowRequested, this, &PelidorApp::openWindow);
    connect(window, &MainWindow::preferencesRequested, this, &PelidorApp::showPreferences);
    // Queued, so the key or menu item that asked has finished before the question or the quit.
    connect(
        window, &MainWindow::quitRequested, this, [this, window = QPointer(window)] { requestQuit(window); },
        Qt::QueuedConnection);
    window->installEventFilter(this);
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    showState(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void PelidorApp::showPreferences()
{
    if (!m_preferencesWindow) {
        m_preferencesWindow = m_options.views.preferences(m_preferences, m_options.seams, nullptr);
        m_preferencesWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_preferencesWindow->setWindowTitle(QStringLiteral("Preferences"));
    }
    m_preferencesWindow->show();
    m_preferencesWindow->raise();
    m_preferencesWindow->activateWindow();
}

void PelidorApp::requestQuit(QWidget *window)
{
    if (m_quitting || m_askingToQuit)
        return;
    // Values typed in the tabs' views are staged first, so the question names them; one that
    // cannot be staged keeps the program running, saying why where it is typed.
    if (m_root && m_root->manager()->takeOpenInputs())
        return;
    const QList<UnsavedWork> dropped = m_root ? UnsavedWork::droppedByQuitting(*m_root->manager())
                                              : QList<UnsavedWork>();
    const std::optional<QString> sessionSaveFailure = m_root ? m_root->session()->sessionSaveFailure() : std::nullopt;
    if (dropped.isEmpty() && !sessionSaveFailure) {
        quitNow();
        return;
    }
    m_askingToQuit = true;
    [](QPointer<PelidorApp> self, std::shared_ptr<AlertAsker> asker, QPointer<QWidget> window,
       AlertQuestion question) -> QCoro::Task<> {
        const int answer = co_await asker->ask(window, std::move(question));
        if (!self)
            co_return;
        self->m_askingToQuit = false;
        if (answer == 0)
            self->quitNow();
    }(this, m_options.seams.alertAsker, window, QuitGuard::question(dropped, sessionSaveFailure));
}

void PelidorApp::quitNow()
{
    // Quitting closes every window first; these close without asking.
    m_quitting = true;
    // A statement still on its way in an SQL tab would run on unseen once the program has gone:
    // it is cancelled on the server first, and the quit goes on once its end is told.
    if (m_root && m_root->manager()->hasStatementsOnTheirWay()) {
        m_cancellingForQuit = true;
        whenDone(this, m_root->manager()->cancelStatementsForExit(), [](PelidorApp &app) {
            app.m_cancellingForQuit = false;
            app.finishQuit();
        });
        return;
    }
    finishQuit();
}

void PelidorApp::finishQuit()
{
    QCoreApplication::quit();
    // A window that would not close (a sheet waiting for its own answer) stopped the quit: the
    // program runs on, and the next quit asks again.
    const QList<MainWindow *> open = windows();
    if (std::any_of(open.cbegin(), open.cend(), [](const MainWindow *window) { return window->isVisible(); }))
        m_quitting = false;
}

bool PelidorApp::eventFilter(QObject *watched, QEvent *event)
{
    // The last window closing now would end the program before the cancels are over: the quit
    // closes the windows once they are.
    if (event->type() == QEvent::Close && m_cancellingForQuit && qobject_cast<MainWindow *>(watched)) {
        event->ignore();
        return true;
    }
    if (event->type() != QEvent::Close || m_quitting)
        return QObject::eventFilter(watched, event);
    auto *closing = qobject_cast<MainWindow *>(watched);
    if (!closing)
        return QObject::eventFilter(watched, event);
    const QList<MainWindow *> open = windows();
    const bool othersStay = std::any_of(open.cbegin(), open.cend(), [closing](const MainWindow *window) {
        return window != closing && window->isVisible();
    });
    if (othersStay) {
        // Its views go and their tabs stay, shown in the other windows: what they hold typed is
        // staged first (most of it was, as the window lost the focus), and a value refused keeps
        // the window open, saying why where it is typed.
        if (takeTypedValues(*closing)) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    // The program ends with its last window: only once the user agrees.
    event->ignore();
    requestQuit(closing);
    return true;
}

std::optional<QString> PelidorApp::takeTypedValues(QWidget &window)
{
    for (DataGridView *grid : window.findChildren<DataGridView *>()) {
        if (std::optional<QString> refusal = grid->takeEdit())
            return refusal;
    }
    for (RowDetailView *panel : window.findChildren<RowDetailView *>()) {
        if (std::optional<QString> refusal = panel->takeDrafts())
            return refusal;
    }
    return std::nullopt;
}

void PelidorApp::terminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_root)
        m_root->flushSessionNow();
}

} // namespace pelidor
