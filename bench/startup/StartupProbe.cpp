// The program's start-up watched from inside, for pelidor_startup_time: `main` as the program
// has it (the same PelidorApp with the standard views, window and start), on an application
// object that notes when what the user waits for is on screen:
//   shown    the window's first frame;
//   listed   the saved connections listed and the rows on screen drawn;
//   content  the first connection's workspace shown: its tab strip listing every restored tab
//            and drawn, and the active tab's content made and drawn;
// and, once the content shows, when every connection's row and every tab's item exists,
// whether on screen or not ("all-made").
// Start-up selects no connection, so the restored tabs appear once the user selects theirs:
// as soon as the rows are drawn, the probe clicks the first one, through the window as a mouse
// click arrives, and measures to that tab area. Then it waits for the event loop to answer.
//
// Usage: pelidor_startup_probe (under the home pelidor_startup_home fills)
#include "StartupWatch.h"

#include "app/shell/MainWindow.h"
#include "app/shell/MakeProgram.h"
#include "app/sidebar/ConnectionRunView.h"
#include "app/sidebar/ConnectionsSidebarView.h"
#include "app/tabs/TabContentView.h"
#include "app/tabs/TabStripModel.h"
#include "app/tabs/TabStripView.h"
#include "app/tabs/WorkspaceView.h"
#include "core/util/TLSLibrary.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

using namespace pelidor;

namespace {

// The first connection's row: its run, and its slot's rectangle in the run.
std::pair<ConnectionRunView *, QRect> firstRow(ConnectionsSidebarView *sidebar)
{
    for (ConnectionRunView *run : {sidebar->pinnedRun(), sidebar->ungroupedRun()}) {
        if (run && !run->drawnOrder().isEmpty())
            return {run, QRect(0, 0, run->width(), run->slotHeight())};
    }
    return {nullptr, {}};
}

// Every connection has a slot in a run, each slot on screen has its row, and what shows is drawn.
bool listed(const bench::WatchedApplication &app, ConnectionsSidebarView *sidebar, qsizetype connections)
{
    if (!sidebar || connections == 0)
        return false;
    qsizetype slots = 0;
    for (ConnectionRunView *run : {sidebar->pinnedRun(), sidebar->ungroupedRun()}) {
        const QList<QUuid> order = run->drawnOrder();
        slots += order.size();
        const QRegion onScreen = run->visibleRegion();
        for (qsizetype slot = 0; slot < order.size(); ++slot) {
            const QRect rect(0, int(slot) * run->slotHeight(), run->width(), run->slotHeight());
            if (onScreen.intersects(rect) && !run->row(order[slot]))
                return false;
        }
    }
    return slots == connections && app.drawn(sidebar);
}

bool workspaceShown(const bench::WatchedApplication &app, QWidget *window, ConnectionWorkspace *workspace)
{
    auto *view = window->findChild<WorkspaceView *>();
    if (!view || !workspace || !view->strip() || !view->tabContent())
        return false;
    const QWidget *content = view->tabContent()->content();
    return view->strip()->model()->tabs().size() == workspace->tabs().tabs().size() && app.drawn(view->strip())
           && content && content->objectName() != QLatin1String("storePending") && app.drawn(content);
}

void click(QWidget *target, const QPoint &at)
{
    QWindow *window = target->window()->windowHandle();
    const QPointF local = target->mapTo(target->window(), at);
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

} // namespace

int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    bench::WatchedApplication app(argc, argv);
    const std::unique_ptr<PelidorApp> program = makeProgram(app, std::nullopt);
    MainWindow *window = program->openWindow();
    program->start();

    const auto sidebar = [window] { return window->findChild<ConnectionsSidebarView *>(); };
    const auto firstWorkspace = [&program]() -> ConnectionWorkspace * {
        AppRoot *root = program->root();
        if (!root || root->manager()->connections().isEmpty())
            return nullptr;
        return root->manager()->workspaces().value(root->manager()->connections().constFirst().id);
    };
    app.setSteps({
        {"shown", [&] { return app.drawn(window); }},
        {"listed",
         [&] { return program->root() && listed(app, sidebar(), program->root()->manager()->connections().size()); },
         [&] {
             const auto [run, rect] = firstRow(sidebar());
             if (run)
                 click(run, rect.center());
         }},
        {"content", [&] { return workspaceShown(app, window, firstWorkspace()); }},
    });
    // Every connection's row and every tab's item made, on screen or not.
    app.setMark("all-made", [&] {
        auto *view = window->findChild<WorkspaceView *>();
        ConnectionsSidebarView *list = sidebar();
        if (!program->root() || !view || !view->strip() || !list)
            return false;
        const QList<ConnectionConfig> &connections = program->root()->manager()->connections();
        const bool rows = std::all_of(connections.cbegin(), connections.cend(), [list](const ConnectionConfig &config) {
            return list->pinnedRun()->row(config.id) || list->ungroupedRun()->row(config.id);
        });
        return rows && view->strip()->items().size() == view->strip()->model()->tabs().size();
    });
    return QApplication::exec();
}
