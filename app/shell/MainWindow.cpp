/*
 * Carries a window through start-up by swapping its central widget: the busy view set in the
 * constructor gives way to the failure screen or to the content. QMainWindow owns the central
 * widget and deletes the one it replaces, so the content is held through a guarded pointer. The
 * menus exist from the start but get the root only with the content.
 */
#include "app/shell/MainWindow.h"

#include "app/base/DialogAlertAsker.h"
#include "app/base/DialogFocusReturn.h"
#include "app/base/FocusedValues.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/shell/MainWindowContent.h"
#include "app/shell/MenuCommands.h"
#include "core/postgres/LibpqVersion.h"

namespace pelidor {

MainWindow::MainWindow(std::function<void()> checkForUpdates, QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("pelidor"));
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    resize(1200, 800);

    // Made before the menus: MenuCommands looks the focused values up once, in its constructor,
    // and would otherwise never follow them.
    new FocusedValues(this);
    m_menuCommands = new MenuCommands(this, WindowActions{
                                                .newWindow = [this] { Q_EMIT newWindowRequested(); },
                                                .showPreferences = [this] { Q_EMIT preferencesRequested(); },
                                                .quit = [this] { Q_EMIT quitRequested(); },
                                                .checkForUpdates = std::move(checkForUpdates),
                                                .showAbout = [this] { showAbout(); },
                                            });
    new DialogFocusReturn(this);
    QWidget *progress = kit::busyView();
    progress->setObjectName(QStringLiteral("startupProgress"));
    setCentralWidget(progress);
}

void MainWindow::setSeams(AppSeams seams)
{
    m_seams = std::move(seams);
}

void MainWindow::showAbout()
{
    const AlertQuestion about{
        .title = QStringLiteral("About pelidor"),
        .text = QStringLiteral("Version %1\nQt %2\nlibpq %3")
                    .arg(QStringLiteral(PELIDOR_VERSION), QString::fromLatin1(qVersion()), libpqVersion()),
        .buttons = {{QStringLiteral("OK"), AlertButton::Role::Default}},
        .icon = AlertQuestion::Icon::Information,
    };
    // About can be chosen while start-up still shows its progress, before any seams are set; the
    // plain dialog stands in then.
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker ? m_seams.alertAsker
                                                                 : std::make_shared<DialogAlertAsker>();
    // Nothing waits for the answer.
    [](std::shared_ptr<AlertAsker> asker, QPointer<MainWindow> window, AlertQuestion question) -> QCoro::Task<> {
        // Asker, window and question come in as parameters, which a coroutine keeps in its own
        // frame. Captures would die with the temporary lambda at the first suspension.
        co_await asker->ask(window, std::move(question));
    }(asker, this, about);
}

void MainWindow::showStartupFailure(const QString &error)
{
    auto *failure = new ContentUnavailableView("exclamationmark.triangle", QStringLiteral("pelidor Cannot Start"),
                                               error);
    failure->setObjectName(QStringLiteral("startupFailure"));
    setCentralWidget(failure);
}

void MainWindow::showContent(AppRoot *root, ShellViews views, AppSeams seams)
{
    // Copied here and for the menus; the content's constructor takes the original by move, so it
    // has to come last.
    m_seams = seams;
    m_menuCommands->setRoot(root, seams);
    m_content = new MainWindowContent(root, std::move(views), std::move(seams));
    setCentralWidget(m_content);
}

MainWindowContent *MainWindow::content() const
{
    return m_content;
}

} // namespace pelidor
