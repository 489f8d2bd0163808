// The views around the sidebar in the program's window, on a laptop's screen and on a full-HD
// one: the connections list in every state, the object browser with every kind of object, its
// search, failure and lists, the typed confirmation, the failure popover, the connection's pane,
// its prompt and its sheet, quick open and the preferences. The pictures are for looking at; the
// checks are what the pictures would show wrong.

#include "app/base/AppRoot.h"
#include "app/connections/ConnectionSheet.h"
#include "app/connections/ConnectionSheetModel.h"
#include "app/connections/ReconnectSheet.h"
#include "app/connections/TestConnectionModel.h"
#include "app/kit/RowHeight.h"
#include "app/openanything/OpenAnythingView.h"
#include "app/preferences/PreferencesWindow.h"
#include "app/preferences/ToolsPane.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MainWindowContent.h"
#include "app/shell/ShellTestHome.h"
#include "app/shell/ShellViews.h"
#include "app/sidebar/BrowserModeButton.h"
#include "app/sidebar/ConnectionRowView.h"
#include "app/sidebar/ConnectionRunView.h"
#include "app/sidebar/ConnectionsSidebarModel.h"
#include "app/sidebar/ConnectionsSidebarView.h"
#include "app/sidebar/ObjectBrowserModel.h"
#include "app/sidebar/ObjectBrowserView.h"
#include "app/sidebar/ObjectListRows.h"
#include "app/sidebar/ObjectSearchModel.h"
#include "app/sidebar/ObjectTreeModel.h"
#include "app/sidebar/ObjectTreeView.h"
#include "app/sidebar/RowTitleLabel.h"
#include "app/sidebar/SidebarRowBand.h"
#include "app/sidebar/TypedConfirmationSheet.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/WorkspaceTestSupport.h"
#include "support/ServerSchemaTest.h"
#include "support/SilentListener.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/WindowSizeScreenshots.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QToolButton>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QMenu>
#include <QTest>

namespace pelidor::test {
namespace {

// Replaces the field's text as a user does.
void typeInto(QWidget *root, const QString &name, const QString &text)
{
    // The search by object name goes through all of the root's descendants and gives null when
    // none matches. A failed assertion leaves only this helper, so the test that called it carries
    // on.
    auto *field = root->findChild<QLineEdit *>(name);
    ASSERT_NE(field, nullptr) << name.toStdString();
    field->setFocus();
    // Selecting all first lets one Backspace empty the field, whatever its length. Real key events
    // are used because QLineEdit emits textEdited for typing but not for setText, and code
    // listening to that signal would otherwise miss the change.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Gives each test its own application root and shown window over the server schema that the base
// class prepares. Tests add connections through server() and elsewhere(), drive the widgets, and
// wait for a state before taking a picture of it.
class WindowShotsTest : public ServerSchemaTest
{
protected:
    WindowShotsTest() : ServerSchemaTest(QStringLiteral("shots_")) {}

    void SetUp() override
    {
        // The base comes first, since the connection and schema used below are its own. Leaving
        // SetUp early does not by itself keep the test body from running, and root and window are
        // then null, so each test repeats the serverReady() check.
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        PELIDOR_REQUIRE_KEYRING();
        // The orders table has to come first, because both views and the function read from it.
        // Four of the six names contain "order", while customers and invoice_numbers do not, which
        // gives the later searches something to leave out.
        runInSchema(connection, std::array{
                                    "CREATE TABLE %1.orders (id int PRIMARY KEY, total numeric)",
                                    "CREATE TABLE %1.customers (id int PRIMARY KEY, name text)",
                                    "CREATE VIEW %1.order_totals AS SELECT id, total FROM %1.orders",
                                    "CREATE MATERIALIZED VIEW %1.recent_orders AS SELECT id FROM %1.orders",
                                    "CREATE SEQUENCE %1.invoice_numbers",
                                    "CREATE FUNCTION %1.order_count() RETURNS bigint LANGUAGE sql "
                                    "AS 'SELECT count(*) FROM %1.orders'",
                                });
        // The window is handed a plain pointer to the root, so the root is made first and must
        // outlive it.
        root = home.makeRoot();
        window = std::make_unique<MainWindow>();
        window->showContent(root.get(), ShellViews::standard(), seams.seams());
        window->resize(screenshotWindowSizes.front());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // The root is null if SetUp stopped early. The loop walks a copy of the connection list,
        // because deleting a connection changes the manager's own list during the walk.
        if (root)
            for (const ConnectionConfig &config : QList<ConnectionConfig>(manager()->connections()))
                await(manager()->deleteConnection(config.id));
        // The window goes before the root it points to, and the base is torn down last, in the
        // reverse order of SetUp.
        window.reset();
        root.reset();
        ServerSchemaTest::TearDown();
    }

    // Usable only after SetUp has run to its end, as the root is not checked for null here.
    ConnectionsManager *manager() const { return root->manager(); }
    ConnectionsSidebarView *sidebar() const { return window->findChild<ConnectionsSidebarView *>(); }

    // The test server, reached as the test user; `name` tells the rows apart.
    ConnectionConfig server(const QString &name, EnvironmentTag tag, bool pinned = false)
    {
        // Starts from the test home's connection and overrides what the real server needs. The
        // password travels beside the config in SecretValues, not in it. The save is awaited, so
        // the returned id can be used at once to connect or select.
        ConnectionConfig config = ShellTestHome::connection(name, pg.host, pg.tlsPort);
        config.user = pg.user;
        config.database = pg.database;
        config.tlsMode = TLSMode::Require;
        config.environmentTag = tag;
        config.isPinned = pinned;
        await(manager()->save(config, SecretValues{.dbPassword = pg.password}));
        return config;
    }

    ConnectionConfig elsewhere(const QString &name, int port, EnvironmentTag tag, std::optional<QString> color = {})
    {
        // A loopback address without a password, for connections that are not meant to succeed.
        // The port decides how they end: port 1, where nothing is expected to listen, gives a
        // failure, and a silent listener's port gives an attempt that hangs.
        ConnectionConfig config = ShellTestHome::connection(name, QStringLiteral("127.0.0.1"), port);
        config.environmentTag = tag;
        config.colorHex = std::move(color);
        await(manager()->save(config, {}));
        return config;
    }

    bool reaches(const QUuid &id, ConnectionStateMachine::State::Kind kind) const
    {
        // The state is sampled repeatedly, for up to 30 seconds, so this suits states that last.
        // One that is passed through quickly could be missed between two samples.
        return waitUntil([&] { return manager()->state(id).kind() == kind; }, std::chrono::seconds(30));
    }

    // Looked up afresh at each call and null while the window has no browser, which is why the
    // waits test the pointer before using it.
    ObjectBrowserView *browser() const { return window->findChild<ObjectBrowserView *>(); }

    // Every row's title has the room its text needs, on each screen.
    void expectTitlesFit()
    {
        for (const QSize size : screenshotWindowSizes) {
            window->resize(size);
            // Lets the resize reach the layouts, as the labels would otherwise still have their
            // widths from the previous size.
            QCoreApplication::processEvents();
            // Compares each label's width with the full advance of its text: a text of 96 pixels
            // in a label of 90 fails. Only rows that exist at the time of the call are measured.
            for (const RowTitleLabel *title : sidebar()->findChildren<RowTitleLabel *>())
                EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()))
                    << title->text().toStdString() << " at " << size.width();
        }
    }

    // The window at each size with the popover beside its control, where it was shown.
    bool saveWithPopover(QWidget *popover, const QString &name)
    {
        bool saved = true;
        for (const QSize size : screenshotWindowSizes) {
            window->resize(size);
            QCoreApplication::processEvents();
            // Grabbing the window leaves out the popover, which is a window of its own, so it is
            // painted on top. The difference of the two global origins places it: a popover at
            // (300, 240) over a window at (100, 80) is drawn at (200, 160).
            QPixmap picture = window->grab();
            QPainter painter(&picture);
            painter.drawPixmap(popover->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), popover->grab());
            painter.end();
            // The save stands left of the && so that it runs even after an earlier failure. If the
            // first size fails and the second succeeds, the second picture is still written and
            // the result is false.
            saved = picture.save(screenshotFile(sizedName(name, size))) && saved;
        }
        return saved;
    }

    // Members are destroyed in reverse order, so the home and the seams, which the root and window
    // are built from, must stay declared above them.
    ShellTestHome home;
    RecordingSeams seams;
    std::unique_ptr<AppRoot> root;
    std::unique_ptr<MainWindow> window;
};

// The steps share one window and build on each other: the list is filled, its connections reach
// their states, and the failed and hanging ones are then reused for the popover, the drag, the
// prompt and the loading browser.
TEST_F(WindowShotsTest, ConnectionsInEveryStateAndTag)
{
    if (!serverReady())
        return;
    // Taken before any connection is saved, as the list is empty only here.
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-sidebar-empty")));

    using Kind = ConnectionStateMachine::State::Kind;
    // Has to live until the end of the test, because the hanging connection stays in its
    // connecting state only while this listener holds it without an answer.
    SilentListener silent;
    const ConnectionConfig live = server(QStringLiteral("Warehouse"), EnvironmentTag::Production, true);
    const ConnectionConfig dev = server(QStringLiteral("Analytics"), EnvironmentTag::Dev, true);
    const ConnectionConfig failing = elsewhere(QStringLiteral("Billing"), 1, EnvironmentTag::Staging, "#E5484D");
    const ConnectionConfig hanging = elsewhere(QStringLiteral("Archive"), silent.port(), EnvironmentTag::Local,
                                               "#46A758");
    // Its config is not kept because nothing connects it. Like Analytics, it shows a row that has
    // not been used. Its colour is the only one here with eight hex digits.
    elsewhere(QStringLiteral("Scratch"), 1, EnvironmentTag::Local, "#6E56CF80");
    manager()->connect(live.id);
    manager()->connect(failing.id);
    manager()->connect(hanging.id);
    ASSERT_TRUE(reaches(live.id, Kind::Connected));
    ASSERT_TRUE(reaches(failing.id, Kind::Failed));
    // Checked after the other two have settled, so that all three states are on screen together
    // when the picture is taken.
    ASSERT_TRUE(reaches(hanging.id, Kind::Connecting));
    expectTitlesFit();
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-sidebar-states")));

    // A failed dot explains itself beside the row.
    ConnectionRowView *failed = sidebar()->ungroupedRun()->row(failing.id);
    ASSERT_NE(failed, nullptr);
    // The click on the dot is what creates the popover, so it is asked for only afterwards, and it
    // must be exposed before it can be grabbed.
    QTest::mouseClick(failed->findChild<QAbstractButton *>(QStringLiteral("statusDot")), Qt::LeftButton);
    ASSERT_NE(failed->failurePopover(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(failed->failurePopover()));
    EXPECT_TRUE(saveWithPopover(failed->failurePopover(), QStringLiteral("window-failure-popover")));
    failed->failurePopover()->close();

    // A drag in progress: the row follows the pointer, the others make room.
    ConnectionRunView *run = sidebar()->ungroupedRun();
    // The mouse events go to the run itself, so the start point is taken from the band's geometry
    // within its parent.
    const QPoint start = run->band(failing.id)->geometry().center();
    QTest::mousePress(run, Qt::LeftButton, {}, start);
    QTest::mouseMove(run, start + QPoint(0, 9));
    // The second move goes just beyond one whole slot. With a slot height of 40, the pointer ends
    // 46 pixels below the start, enough to pass the next row.
    QTest::mouseMove(run, start + QPoint(0, run->slotHeight() + 6));
    // Once the row it passed has slid into the slot it left.
    ASSERT_TRUE(waitUntil([&] { return run->band(hanging.id)->y() == 0; }));
    // The button is still down here, since releasing it would end the drag before its picture.
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-sidebar-drag")));
    // The later steps find their rows by id, so they do not depend on the order in which the drag
    // leaves them.
    QTest::mouseRelease(run, Qt::LeftButton, {}, start);

    // The selected connection that cannot connect: its prompt, and the browser without objects.
    root->setSelectedConnectionID(failing.id);
    QWidget *prompt = nullptr;
    // The prompt appears some time after the selection, so the pointer is assigned inside the wait
    // and tested for null before isVisible() is called on it.
    ASSERT_TRUE(waitUntil([&] { return (prompt = window->findChild<ReconnectSheet *>()) && prompt->isVisible(); }));
    ASSERT_TRUE(
        waitUntil([&] { return browser() && browser()->currentContent()->objectName() == "objectsUnavailable"; }));
    EXPECT_TRUE(saveSheetAtWindowSizes(prompt, QStringLiteral("window-reconnect-sheet")));
    // The cast holds because the pointer was filled by a search for exactly this type. The prompt
    // is dismissed before another connection is selected.
    static_cast<ReconnectSheet *>(prompt)->reject();

    // While a connection is being made, its objects are loading.
    root->setSelectedConnectionID(hanging.id);
    ASSERT_TRUE(waitUntil([&] { return browser() && browser()->currentContent()->objectName() == "loadingObjects"; }));
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-object-browser-loading")));
    // Ends the pending attempt while its listener still exists.
    manager()->disconnect(hanging.id);
}

TEST_F(WindowShotsTest, ObjectBrowserListsQuickOpenAndTheTypedConfirmation)
{
    if (!serverReady())
        return;
    const ConnectionConfig live = server(QStringLiteral("Warehouse"), EnvironmentTag::Production);
    // Written straight to the folder that the saved queries are read from. The name contains both
    // "monthly" and "order", so it can match two of the quick-open searches below.
    QFile saved(root->savedQueries()->root() + QStringLiteral("/monthly orders.sql"));
    ASSERT_TRUE(QDir().mkpath(root->savedQueries()->root()) && saved.open(QIODevice::WriteOnly));
    saved.write("SELECT 1;");
    // Closing flushes the text to disk before reload() reads the folder.
    saved.close();
    root->savedQueries()->reload();
    // Nothing in this test calls connect(): selecting the connection is enough to get a workspace,
    // whose catalog then arrives after a wait.
    root->setSelectedConnectionID(live.id);
    ConnectionWorkspace *workspace = root->activeWorkspace();
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(waitUntil([&] { return workspace->catalog().has_value(); }, std::chrono::seconds(30)));
    ObjectBrowserView *view = browser();
    ASSERT_NE(view, nullptr);

    // Every kind of object, under its heading.
    view->model()->rows()->toggleSchema(schema);
    // The schema was given six objects, so more than eight rows means that headings or schema rows
    // are listed with them.
    ASSERT_TRUE(waitUntil([&] { return view->objectList()->model()->rowCount() > 8; }));
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-object-browser-tree")));

    QTest::keyClicks(view->searchField(), QStringLiteral("order"));
    // Results can arrive later than the last key press, so the picture waits until there are some.
    ASSERT_TRUE(waitUntil([&] { return !view->model()->search()->results().isEmpty(); }));
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-object-browser-search")));
    // The list must show the tree again, because a row's position in the tree is used further down
    // as its position in the list.
    view->searchField()->clear();

    view->systemSchemasCheckBox()->click();
    // Both conditions are needed: the phase can still be Loaded from the previous load, and the
    // flag alone does not say that the new one has finished.
    ASSERT_TRUE(
        waitUntil([&] { return workspace->showsSystemSchemas() && workspace->phase().kind == LoadPhase::Kind::Loaded; },
                  std::chrono::seconds(30)));
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-object-browser-system-schemas")));
    view->systemSchemasCheckBox()->click();

    // The history and saved-query lists.
    for (int i = 0; i < 3; ++i)
        ConnectionWorkspaceTestAccess::historyRecorder (*workspace)(
            QueryHistoryEntry{QUuid::createUuid(),
                              QStringLiteral("SELECT * FROM orders WHERE id = %1").arg(i),
                              pg.database,
                              {},
                              1,
                              std::nullopt,
                              i == 1});
    // The name must belong to a button in the window, since the result of the search is used
    // without a check.
    const auto mode = [&](const char *name) {
        window->findChild<BrowserModeButton *>(QLatin1StringView(name))->click();
    };
    mode("modeHistory");
    // The three entries were handed to the workspace's recorder directly, so no query had to run.
    // The last value of an entry is true only for the middle one.
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-history")));
    mode("modeSavedQueries");
    EXPECT_TRUE(saveAtWindowSizes(window.get(), QStringLiteral("window-saved-queries")));
    mode("modeObjects");

    // Quick open: objects, a saved query, and nothing that matches.
    root->setShowOpenAnything(true);
    OpenAnythingView *quickOpen = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (quickOpen = window->findChild<OpenAnythingView *>()) && quickOpen->isVisible(); }));
    auto *field = quickOpen->findChild<QLineEdit *>(QStringLiteral("openAnythingField"));
    auto *list = quickOpen->findChild<QListView *>(QStringLiteral("openAnythingList"));
    // Reads the model and not the painted list, so rows scrolled out of sight count too.
    const auto quickOpenRows = [&] {
        QStringList texts;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts.append(list->model()->index(row, 0).data().toString());
        return texts;
    };
    for (const auto &shown :
         {std::pair{"order", "window-quick-open-objects"}, std::pair{"monthly", "window-quick-open-saved-query"},
          std::pair{"zzqqxx", "window-quick-open-no-match"}}) {
        const QLatin1StringView typed(shown.first);
        const QString shot = QString::fromLatin1(shown.second);
        field->clear();
        QTest::keyClicks(field, typed);
        // Every row shown names what was typed: the rows are this query's.
        ASSERT_TRUE(waitUntil([&] {
            const QStringList texts = quickOpenRows();
            // An empty list would pass the first test as 0 == 0, so the second demands rows for
            // "order" and "monthly" and none for "zzqqxx". Rows left from "order", such as orders,
            // do not contain "monthly", so the wait goes on until they are replaced. The match is
            // case-sensitive.
            return texts.size() == texts.filter(typed).size() && texts.isEmpty() == (typed == "zzqqxx");
        })) << shot.toStdString();
        // With no match there is no first row to measure.
        if (!quickOpenRows().isEmpty())
            EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height(),
                      kit::rowHeight(kit::RowKind::List, list->font()));
        EXPECT_TRUE(saveAtWindowSizes(window.get(), shot));
    }
    QTest::keyClick(field, Qt::Key_Escape);
    // Waits on the same flag that opened quick open, which shows that the key closed it through
    // the root.
    ASSERT_TRUE(waitUntil([&] { return !root->showOpenAnything(); }));

    // Dropping a table of a production connection asks for its name.
    const QList<ObjectBrowserRow> &rows = view->model()->rows()->treeModel()->rows();
    // The kind is tested along with the text, so a heading or schema of the same name is not
    // taken. The comparison is exact, which keeps out order_totals and recent_orders.
    const auto orders = std::find_if(rows.cbegin(), rows.cend(), [](const ObjectBrowserRow &row) {
        return row.kind == ObjectBrowserRow::Kind::Object && row.text() == QStringLiteral("orders");
    });
    ASSERT_NE(orders, rows.cend());
    // The distance from the beginning is the row number: the fifth row gives 4. The iterators are
    // valid only while the tree's rows stay unchanged.
    QMenu *menu = view->objectList()->makeContextMenu(int(orders - rows.cbegin()));
    ASSERT_NE(menu, nullptr);
    // If no action has this exact text, ending in a single ellipsis character, nothing is
    // triggered and the check for the sheet below fails.
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Drop Table…"))
            action->trigger();
    // The menu belongs to the caller. The sheet it opened is separate and is used after this.
    delete menu;
    // The cast gives null both for no sheet and for a sheet of another type, so one check covers
    // both.
    auto *sheet = qobject_cast<TypedConfirmationSheet *>(view->confirmationSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(saveSheetAtWindowSizes(sheet, QStringLiteral("window-typed-confirmation")));
    // The drop is turned down, never confirmed.
    sheet->reject();
}

TEST_F(WindowShotsTest, TheConnectionSheetSectionBySection)
{
    if (!serverReady())
        return;
    QTest::mouseClick(sidebar()->findChild<QToolButton *>(QStringLiteral("newConnection")), Qt::LeftButton);
    auto *sheet = qobject_cast<ConnectionSheet *>(sidebar()->sheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));

    typeInto(sheet, QStringLiteral("Name"), QStringLiteral("Warehouse"));
    typeInto(sheet, QStringLiteral("Host"), pg.host);
    typeInto(sheet, QStringLiteral("Port"), QString::number(pg.tlsPort));
    typeInto(sheet, QStringLiteral("Database"), pg.database);
    typeInto(sheet, QStringLiteral("User"), pg.user);
    typeInto(sheet, QStringLiteral("Password"), pg.password);
    auto *tls = sheet->findChild<QComboBox *>(QStringLiteral("TLS"));
    tls->setCurrentIndex(2);
    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the signal
    // is sent by hand to make the choice count as the user's.
    Q_EMIT tls->activated(2);
    EXPECT_TRUE(saveSheetAtWindowSizes(sheet, QStringLiteral("window-connection-sheet-general")));

    // Changes the draft through the model instead of the widgets, so the picture also shows
    // whether the sheet follows its model.
    sheet->model()->editDraft([](ConnectionDraft &draft) {
        draft.environmentTag = EnvironmentTag::Production;
        draft.colorHex = ConnectionSheet::colorPalette().front();
    });
    EXPECT_TRUE(saveSheetAtWindowSizes(sheet, QStringLiteral("window-connection-sheet-appearance")));

    QPushButton *test = nullptr;
    // The button is found by its label, so renaming it makes the check below fail.
    for (QPushButton *button : sheet->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Test Connection"))
            test = button;
    ASSERT_NE(test, nullptr);
    QTest::mouseClick(test, Qt::LeftButton);
    // Not running is also true before a test has begun, so stages are required as well. The wait
    // ends for success and failure alike, and the picture shows which it was.
    ASSERT_TRUE(waitUntil([&] { return !sheet->testModel()->isRunning() && !sheet->testModel()->stages().isEmpty(); },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(saveSheetAtWindowSizes(sheet, QStringLiteral("window-connection-sheet-test-passed")));
    // Only the password changes, so the server is still reached and the failure comes from signing
    // in.
    typeInto(sheet, QStringLiteral("Password"), QStringLiteral("wrong"));
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->testModel()->isRunning() && !sheet->testModel()->stages().isEmpty(); },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(saveSheetAtWindowSizes(sheet, QStringLiteral("window-connection-sheet-test-failed")));

    // No test is run after this edit, so the host, in a domain reserved for examples, need not
    // exist.
    sheet->model()->editDraft([](ConnectionDraft &draft) {
        draft.useSSH = true;
        draft.sshHost = QStringLiteral("bastion.example");
        draft.sshUser = QStringLiteral("deploy");
        draft.sshAuth = SSHAuthChoice::KeyFile;
    });
    EXPECT_TRUE(saveSheetAtWindowSizes(sheet, QStringLiteral("window-connection-sheet-ssh")));
    sheet->reject();
}

TEST_F(WindowShotsTest, EveryPaneOfThePreferences)
{
    // The panes themselves use only the home and the seams, but SetUp leaves early without a
    // server.
    if (!serverReady())
        return;
    PreferencesWindow preferences(home.preferences.get(), seams.seams());
    preferences.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences));
    QTabWidget *tabs = preferences.tabs();
    // Going by the tab count includes panes added later. Each picture is named after its tab, so
    // one labelled "Editor" would be saved under window-preferences-editor.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        // This pane looks things up after it is made, and a picture taken before that is done
        // would show it half filled.
        if (tabs->currentWidget() == preferences.toolsPane())
            ASSERT_TRUE(waitUntil([&] { return preferences.toolsPane()->model().hasLocated(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            saveSheetAtWindowSizes(&preferences, QStringLiteral("window-preferences-") + tabs->tabText(tab).toLower()));
    }
}

} // namespace
} // namespace pelidor::test
