// Quitting asks once before it drops work that lives only in open tabs: through the real program
// object and its windows, the quit key typed into the running event loop. Closing the tab that
// holds an open transaction asks too, on every route, in the quit question's words.

#include "app/base/DialogAlertAsker.h"
#include "app/base/UnsavedWorkQuestion.h"
#include "app/base/WhenDone.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/PelidorApp.h"
#include "app/shell/QuitGuard.h"
#include "app/tabs/TabCloseGuard.h"
#include "app/tabs/TabItemView.h"
#include "core/models/SecretValues.h"
#include "core/postgres/PostgresTestSupport.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/OpenInputs.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"
#include "ShellTestHome.h"
#include "app/grid/DataGridView.h"
#include "app/grid/GridModel.h"
#include "app/kit/RefusalNote.h"
#include "app/shell/ShellViews.h"
#include "core/workspace/AppSession.h"
#include "support/FileSizeLimit.h"
#include "support/ServerSchemaTest.h"
#include "support/TestServices.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"
#include "support/app/ShellPlaceholders.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Answers each question with what the test's function says, from inside the running loop.
class ScriptedAlertAsker final : public AlertAsker
{
public:
    std::function<int(int questionIndex)> answer;
    QList<AlertQuestion> questions;

    QCoro::Task<int> ask(QWidget *, AlertQuestion question) override
    {
        questions.append(std::move(question));
        co_return answer ? answer(int(questions.size()) - 1) : -1;
    }
};

// A program over its own user's files, answering questions through `asker`.
PelidorApp::Options quittingOptions(const ShellTestHome &home, std::shared_ptr<AlertAsker> asker)
{
    AppSeams seams = RecordingSeams().seams();
    seams.alertAsker = std::move(asker);
    return PelidorApp::Options{
        .defaults = std::make_shared<SettingsUserDefaults>(home.settingsFile()),
        .views = ShellPlaceholders::views(),
        .seams = std::move(seams),
    };
}

bool startProgram(PelidorApp &app)
{
    app.start();
    return waitUntil([&] { return app.root() || app.startupError(); }) && app.root();
}

// Runs the event loop with `inside` posted into it; the loop's exit code, or 2 when it had to be
// stopped (nothing quit).
int runLoop(const std::function<void()> &inside)
{
    QTimer::singleShot(0, qApp, inside);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(30'000);
    const int code = QApplication::exec();
    // Closing the last window also posts Qt's own quit; left queued, it would end the next
    // test's event loops.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    return code;
}

void typeQuitKey(MainWindow *window)
{
    QTest::keySequence(window, window->menuCommands()->action(AppCommands::Command::Quit)->shortcut());
}

UnsavedWork unsavedWorkOf(const QUuid &connection, const QString &connectionName, const QUuid &tab, const QString &title)
{
    return UnsavedWork{.connectionID = connection, .connectionName = connectionName, .tabID = tab, .tabTitle = title};
}

} // namespace

TEST(QuitGuardTest, NamesEachTabAndWhatItHolds)
{
    const QUuid films = QUuid::createUuid();
    UnsavedWork orders = unsavedWorkOf(films, QStringLiteral("films"), QUuid::createUuid(), QStringLiteral("orders"));
    orders.stagedChanges = 3;
    UnsavedWork query = unsavedWorkOf(films, QStringLiteral("films"), QUuid::createUuid(), QStringLiteral("Query 2"));
    query.stagedChanges = 1;
    query.hasOpenTransaction = true;
    UnsavedWork unwritten = unsavedWorkOf(QUuid::createUuid(), QStringLiteral("db.example"), QUuid::createUuid(),
                                          QStringLiteral("report.sql"));
    unwritten.bufferWriteFailure = QStringLiteral("No space left on device");

    const AlertQuestion question = QuitGuard::question({orders, query, unwritten});
    EXPECT_EQ(question.title, QStringLiteral("Discard unsaved work in 3 tab(s)?"));
    EXPECT_EQ(question.text, QStringLiteral("Quitting discards what these tabs have not persisted:\n"
                                            "• films › orders: 3 staged change(s)\n"
                                            "• films › Query 2: 1 staged change(s), an open transaction\n"
                                            "• db.example › report.sql: text that could not be saved "
                                            "(No space left on device)"));
    const QList<AlertButton> buttons{{QStringLiteral("Discard and Quit"), AlertButton::Role::Default},
                                     {QStringLiteral("Cancel"), AlertButton::Role::Cancel}};
    EXPECT_EQ(question.buttons, buttons);
    EXPECT_EQ(question.icon, AlertQuestion::Icon::Warning);

    // A long list names the first tabs and counts the rest.
    const QList<UnsavedWork> many(UnsavedWorkQuestion::listedTabLimit + 3, orders);
    const QStringList lines = QuitGuard::question(many).text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), UnsavedWorkQuestion::listedTabLimit + 2);
    EXPECT_EQ(lines.last(), QStringLiteral("and 3 more tab(s)"));
    EXPECT_EQ(QuitGuard::question(many).title, QStringLiteral("Discard unsaved work in 13 tab(s)?"));

    // A session file that could not be saved is counted beside the tabs, or alone.
    const QString sessionLine = QStringLiteral("• the list of open tabs, which could not be saved (File too large): "
                                               "the next start reopens the tabs saved before and keeps the texts of "
                                               "the others aside");
    const AlertQuestion withSession = QuitGuard::question({orders}, QStringLiteral("File too large"));
    EXPECT_EQ(withSession.title, QStringLiteral("Discard unsaved work in 1 tab(s)?"));
    EXPECT_EQ(withSession.text.split(QLatin1Char('\n')).last(), sessionLine);
    const AlertQuestion sessionOnly = QuitGuard::question({}, QStringLiteral("File too large"));
    EXPECT_EQ(sessionOnly.title, QStringLiteral("Quit without saving the open tabs?"));
    EXPECT_EQ(sessionOnly.text, QStringLiteral("Quitting discards what has not been persisted:\n") + sessionLine);
    EXPECT_EQ(sessionOnly.buttons, buttons);

    // As the real alert shows it over a window; Escape is Cancel.
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DialogAlertAsker dialogs;
    std::optional<int> answer;
    whenDone(&window, dialogs.ask(&window, question), [&](MainWindow &, int chosen) { answer = chosen; });
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        box = window.findChild<QMessageBox *>();
        return box && box->isVisible();
    }));
    EXPECT_TRUE(saveScreenshot(box, QStringLiteral("shell-quit-question")));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, 1);
}

namespace {

// A program's files with one saved connection that is never connected, and an asker.
class QuittingTest : public ::testing::Test
{
protected:
    QuittingTest() { home.saveConnections({config}); }

    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection(QStringLiteral("offline"));
    const std::shared_ptr<ScriptedAlertAsker> asker = std::make_shared<ScriptedAlertAsker>();
};

} // namespace

// Without unsaved work the quit key ends the program at once; a termination signal's quit never
// asks, whatever the tabs hold.
TEST_F(QuittingTest, NothingToDropQuitsAtOnceAndASignalNeverAsks)
{
    {
        PelidorApp app(quittingOptions(home, asker));
        MainWindow *window = app.openWindow();
        ASSERT_TRUE(startProgram(app));
        ConnectionWorkspace *workspace = app.root()->manager()->workspace(config.id);
        workspace->ensureSQLStore(workspace->openSQLTab())->setText(QStringLiteral("SELECT 'typed'"));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_EQ(runLoop([&] { typeQuitKey(window); }), 0);
        EXPECT_TRUE(asker->questions.isEmpty());
    }
    {
        PelidorApp app(quittingOptions(home, asker));
        app.openWindow();
        ASSERT_TRUE(startProgram(app));
        ConnectionWorkspace *workspace = app.root()->manager()->workspace(config.id);
        const QUuid draft = workspace->openNewTable(QStringLiteral("public"));
        workspace->ensureStructureStore(draft)->setTableName(QStringLiteral("drafted"));
        EXPECT_EQ(runLoop([&] { app.quitNow(); }), 0);
        EXPECT_TRUE(asker->questions.isEmpty());
    }
}

// While the session file cannot be written, quitting would leave the tabs saved before in its
// place: the quit key asks, naming the reason.
TEST_F(QuittingTest, AFailedSessionSaveIsAskedAboutBeforeQuitting)
{
    PelidorApp app(quittingOptions(home, asker));
    MainWindow *window = app.openWindow();
    ASSERT_TRUE(startProgram(app));
    {
        FileSizeLimit fullDisk(8);
        ASSERT_TRUE(fullDisk.isActive());
        ConnectionWorkspace *workspace = app.root()->manager()->workspace(config.id);
        workspace->openSQLTab();
        ASSERT_TRUE(waitUntil([&] { return app.root()->session()->sessionSaveFailure().has_value(); }));
    }
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    asker->answer = [](int) { return 0; };
    EXPECT_EQ(runLoop([&] { typeQuitKey(window); }), 0);
    ASSERT_EQ(asker->questions.size(), 1);
    EXPECT_EQ(asker->questions[0], QuitGuard::question({}, FileSizeLimit::reason()));
}

namespace {

class QuittingServerTest : public ServerSchemaTest
{
protected:
    QuittingServerTest() : ServerSchemaTest(QStringLiteral("shell_quitting_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        PELIDOR_REQUIRE_KEYRING();
        const char *const statements[] = {
            "CREATE TABLE %1.items (id integer PRIMARY KEY, name text NOT NULL)",
            "INSERT INTO %1.items VALUES (1, 'one'), (2, 'two')",
        };
        runInSchema(connection, statements);
        config = configFor(pg, pg.tlsPort, TLSMode::Require);
        config.name = QStringLiteral("Shop");
    }

    // The program started with the saved connection, the items table open in its workspace and
    // its first page loaded, one edit staged on it.
    TableTabStore *startWithAStagedEdit(PelidorApp &app)
    {
        if (!startProgram(app)) {
            ADD_FAILURE() << app.startupError().value_or(QString()).toStdString();
            return nullptr;
        }
        await(app.root()->manager()->save(config, SecretValues{.dbPassword = pg.password}));
        ConnectionWorkspace *workspace = app.root()->manager()->workspace(config.id);
        workspace->openTable(table(QStringLiteral("items")));
        TableTabStore *grid = workspace->tableStores().value(*workspace->tabs().activeTabID());
        grid->activate();
        if (!waitUntil([&] { return grid->phase().kind == TableTabStore::Phase::Kind::Loaded; },
                       std::chrono::seconds(30))) {
            ADD_FAILURE() << "the items never loaded";
            return nullptr;
        }
        EXPECT_EQ(grid->stageEdit({0}, QStringLiteral("name"), QStringLiteral("staged")), std::nullopt);
        return grid;
    }

    ShellTestHome home;
    ConnectionConfig config;
};

} // namespace

// A staged grid edit and an open transaction that has changed a row: closing one window of two
// asks nothing; closing the last one, or the quit key, asks once for both, and Cancel keeps the
// program running with everything as it was; "Discard and Quit" ends it.
TEST_F(QuittingServerTest, QuittingAsksOnceAndCancelKeepsEverything)
{
    ASSERT_TRUE(serverReady());
    const auto asker = std::make_shared<ScriptedAlertAsker>();
    PelidorApp app(quittingOptions(home, asker));
    QPointer<MainWindow> window = app.openWindow();
    TableTabStore *grid = startWithAStagedEdit(app);
    ASSERT_NE(grid, nullptr);
    ConnectionWorkspace *workspace = app.root()->manager()->workspace(config.id);
    const QUuid tableTab = *workspace->tabs().activeTabID();

    const QUuid queryTab = workspace->openSQLTab();
    SQLEditorStore *query = workspace->sqlStores().value(queryTab);
    query->setText(expandTables(QStringLiteral("BEGIN; UPDATE %T(items) SET name = 'in transaction' WHERE id = 2;")));
    query->runAll();
    ASSERT_TRUE(waitUntil([&] { return !query->isRunning() && query->transactionState() == TransactionState::Active; },
                          std::chrono::seconds(30)));

    UnsavedWork staged = unsavedWorkOf(config.id, QStringLiteral("Shop"), tableTab, QStringLiteral("items"));
    staged.stagedChanges = 1;
    UnsavedWork transaction = unsavedWorkOf(config.id, QStringLiteral("Shop"), queryTab, QStringLiteral("Query 1"));
    transaction.hasOpenTransaction = true;
    const AlertQuestion expected = QuitGuard::question({staged, transaction});
    const auto everythingKept = [&] {
        return window && window->isVisible() && grid->edits().changeCount() == 1
               && workspace->tableStores().value(tableTab) == grid
               && query->transactionState() == TransactionState::Active;
    };

    // One window of two closes without a word: the other still shows every tab.
    window->menuCommands()->action(AppCommands::Command::NewWindow)->trigger();
    ASSERT_EQ(app.windows().size(), 2);
    EXPECT_TRUE(app.windows().constLast()->close());
    EXPECT_TRUE(asker->questions.isEmpty());
    // Closing the last one is quitting: it asks, and Cancel keeps the window.
    asker->answer = [](int) { return 1; };
    EXPECT_FALSE(window->close());
    ASSERT_EQ(asker->questions.size(), 1);
    EXPECT_EQ(asker->questions[0], expected);
    EXPECT_TRUE(everythingKept());

    // The quit key from inside the running program: Cancel, then "Discard and Quit".
    bool keptAfterCancel = false;
    bool aboutToQuit = false;
    const QMetaObject::Connection seen = QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                                                          [&] { aboutToQuit = true; });
    asker->answer = [&](int index) {
        if (index == 1) {
            // Looked at once the answer has been acted on, then the key again.
            QTimer::singleShot(0, qApp, [&] {
                keptAfterCancel = everythingKept() && !aboutToQuit;
                typeQuitKey(window);
            });
            return 1;
        }
        return 0;
    };
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(runLoop([&] { typeQuitKey(window); }), 0);
    QObject::disconnect(seen);
    EXPECT_TRUE(keptAfterCancel);
    EXPECT_TRUE(aboutToQuit);
    ASSERT_EQ(asker->questions.size(), 3);
    EXPECT_EQ(asker->questions[1], expected);
    EXPECT_EQ(asker->questions[2], expected);
    EXPECT_TRUE(!window || !window->isVisible()) << "quitting closes the windows";

    // The server's row lock goes before the schema does.
    const qsizetype logged = query->messages().size();
    query->rollback();
    EXPECT_TRUE(waitUntil([&] { return query->messages().size() > logged; }));
}

// A value typed in a tab's views and not yet staged: a quit stages it first and its question counts
// it; a value the column refuses keeps the program running, asking nothing.
TEST_F(QuittingServerTest, AQuitTakesWhatIsTypedFirst)
{
    ASSERT_TRUE(serverReady());
    const auto asker = std::make_shared<ScriptedAlertAsker>();
    asker->answer = [](int) { return 1; }; // Cancel
    PelidorApp app(quittingOptions(home, asker));
    QPointer<MainWindow> window = app.openWindow();
    TableTabStore *grid = startWithAStagedEdit(app);
    ASSERT_NE(grid, nullptr);
    const QUuid tableTab = *app.root()->manager()->workspace(config.id)->tabs().activeTabID();

    std::optional<QString> refusal = QStringLiteral("“name” is NOT NULL");
    const OpenInputs::Handle typed = grid->openInputs()->add({
        .isChanged = [] { return true; },
        .take = [&]() -> std::optional<QString> {
            return refusal ? refusal : grid->stageEdit({1}, QStringLiteral("name"), QStringLiteral("typed"));
        },
    });
    app.requestQuit(window);
    EXPECT_TRUE(asker->questions.isEmpty());
    EXPECT_TRUE(window && window->isVisible());

    refusal.reset();
    app.requestQuit(window);
    ASSERT_EQ(asker->questions.size(), 1);
    UnsavedWork staged = unsavedWorkOf(config.id, QStringLiteral("Shop"), tableTab, QStringLiteral("items"));
    staged.stagedChanges = 2;
    EXPECT_EQ(asker->questions[0], QuitGuard::question({staged}));
    EXPECT_TRUE(window && window->isVisible());
}

// One window of two, its cell editor holding a text the column refuses: closing the window stages
// nothing and keeps it open with the text and the reason; once the text is one the column takes,
// closing the window stages it and the other window shows it.
TEST_F(QuittingServerTest, ClosingOneOfTwoWindowsTakesWhatItsGridHoldsTyped)
{
    ASSERT_TRUE(serverReady());
    PelidorApp::Options options = quittingOptions(home, std::make_shared<ScriptedAlertAsker>());
    options.views = ShellViews::standard();
    PelidorApp app(std::move(options));
    QPointer<MainWindow> window = app.openWindow();
    ASSERT_TRUE(startProgram(app)) << app.startupError().value_or(QString()).toStdString();
    await(app.root()->manager()->save(config, SecretValues{.dbPassword = pg.password}));
    app.root()->setSelectedConnectionID(config.id);
    ConnectionWorkspace *workspace = app.root()->manager()->workspace(config.id);
    workspace->openTable(table(QStringLiteral("items")));
    TableTabStore *store = workspace->tableStores().value(*workspace->tabs().activeTabID());
    window->menuCommands()->action(AppCommands::Command::NewWindow)->trigger();
    ASSERT_EQ(app.windows().size(), 2);
    QPointer<MainWindow> second = app.windows().constLast();
    DataGridView *grid = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            grid = second->findChild<DataGridView *>();
            return grid && grid->isVisible() && store->phase().kind == TableTabStore::Phase::Kind::Loaded;
        },
        std::chrono::seconds(30)));

    const QModelIndex cell = grid->gridModel()->index(0, grid->gridModel()->columnIndex(QStringLiteral("id")));
    const QPoint at = grid->visualRect(cell).center();
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &doubleClick);
    QLineEdit *editor = grid->cellEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("abc"));
    EXPECT_FALSE(second->close());
    EXPECT_TRUE(second && second->isVisible());
    ASSERT_EQ(grid->cellEditor(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("abc"));
    EXPECT_TRUE(grid->refusalNote()->isVisible());
    EXPECT_FALSE(store->hasPendingEdits());

    editor->setText(QStringLiteral("10"));
    EXPECT_TRUE(second->close());
    EXPECT_TRUE(!second || !second->isVisible());
    EXPECT_EQ(store->edits().changeCount(), 1);
    EXPECT_EQ(store->displayCell(0, QStringLiteral("id"))->value.displayString(), QStringLiteral("10"));
    EXPECT_TRUE(window && window->isVisible());
}

// Closing the SQL tab that holds an open transaction, through the program's own window: every
// route asks while the server still holds the transaction; Cancel keeps the tab, its session and
// the transaction; "Discard and Close" closes the tab and the server rolls the transaction back.
TEST_F(QuittingServerTest, ClosingTheTabOfAnOpenTransactionAsksOnEveryRoute)
{
    ASSERT_TRUE(serverReady());
    // A transaction left open by a failure would hold the schema's drop: fail, not wait.
    await(connection->execute(QStringLiteral("SET lock_timeout = '30s'")));
    const auto backendState = [&](qint64 pid) {
        const Rows rows = rowsOf(connection, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1::int"),
                                 {DBValue::integer(pid)});
        return rows.isEmpty() ? QString() : rows.front().front().displayString();
    };
    RecordingSeams seams;
    PelidorApp app(PelidorApp::Options{.defaults = std::make_shared<SettingsUserDefaults>(home.settingsFile()),
                                       .seams = seams.seams()});
    QPointer<MainWindow> window = app.openWindow();
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.root() || app.startupError(); }) && app.root());
    await(app.root()->manager()->save(config, SecretValues{.dbPassword = pg.password}));
    app.root()->setSelectedConnectionID(config.id);
    ConnectionWorkspace *workspace = app.root()->manager()->workspace(config.id);
    ASSERT_NE(workspace, nullptr);

    const QUuid other = workspace->openSQLTab();
    const QUuid tab = workspace->openSQLTab();
    SQLEditorStore *query = workspace->ensureSQLStore(tab);
    query->setText(expandTables(QStringLiteral(
        "BEGIN;\nUPDATE %T(items) SET name = 'in transaction' WHERE id = 1;\nSELECT pg_backend_pid();")));
    query->runAll();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !query->isRunning() && query->transactionState() == TransactionState::Active
                   && !query->results().isEmpty();
        },
        std::chrono::seconds(30)));
    const qint64 pid = query->results().constLast().rows.at(0).at(0).value.intValue();
    ASSERT_EQ(backendState(pid), QStringLiteral("idle in transaction"));

    const auto item = [&](const QUuid &id) -> TabItemView * {
        for (TabItemView *candidate : window->findChildren<TabItemView *>()) {
            if (candidate->tab().id == id)
                return candidate;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return item(tab) && item(other) && item(tab)->closeButton()->isVisible(); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QKeySequence closeTabKey = window->menuCommands()->action(AppCommands::Command::CloseTab)->shortcut();

    QStringList statesWhileAsked;
    seams.alertAsker->whileAsked = [&](const AlertQuestion &) { statesWhileAsked.append(backendState(pid)); };
    const auto contextMenuEntry = [&](const QUuid &id, int entry) {
        const std::unique_ptr<QMenu> menu(item(id)->makeContextMenu(nullptr));
        menu->actions().at(entry)->trigger();
    };
    struct Route {
        const char *name;
        std::function<void()> close;
    };
    const Route routes[] = {
        {"the Close Tab key", [&] { QTest::keySequence(window, closeTabKey); }},
        {"the close button", [&] { QTest::mouseClick(item(tab)->closeButton(), Qt::LeftButton); }},
        {"Close Tab of the tab's menu", [&] { contextMenuEntry(tab, 0); }},
        {"Close Other Tabs of the other tab's menu", [&] { contextMenuEntry(other, 1); }},
        {"closing the window", [&] { window->close(); }},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        const qsizetype asked = seams.alertAsker->questions.size();
        seams.alertAsker->answers = {1}; // Cancel
        route.close();
        ASSERT_EQ(seams.alertAsker->questions.size(), asked + 1);
        EXPECT_EQ(statesWhileAsked.constLast(), QStringLiteral("idle in transaction"));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(workspace->tabs().tab(tab));
        EXPECT_EQ(workspace->sqlStores().value(tab), query);
        EXPECT_EQ(query->transactionState(), TransactionState::Active);
        EXPECT_EQ(backendState(pid), QStringLiteral("idle in transaction"));
    }

    // The tab's routes ask the close question in the quit question's words; closing the last
    // window is quitting, which asks the quit question itself.
    const QList<AlertQuestion> &questions = seams.alertAsker->questions;
    ASSERT_EQ(questions.size(), 5);
    EXPECT_EQ(questions[0].title, QStringLiteral("Discard unsaved work in this tab?"));
    EXPECT_EQ(questions[0].text,
              QStringLiteral("Closing this tab discards what it has not persisted: an open transaction."));
    EXPECT_EQ(questions[0].buttons[0].text, QStringLiteral("Discard and Close"));
    for (qsizetype i = 1; i < 3; ++i)
        EXPECT_EQ(questions[i], questions[0]) << i;
    // Close Other Tabs asks once for all the tabs it closes, naming each.
    EXPECT_EQ(questions[3], TabCloseGuard::othersQuestion({UnsavedWork{.connectionID = config.id,
                                                                       .tabID = tab,
                                                                       .tabTitle = workspace->tabs().tab(tab)->title,
                                                                       .hasOpenTransaction = true}}));
    EXPECT_EQ(questions[4], QuitGuard::question({UnsavedWork{.connectionID = config.id,
                                                             .connectionName = QStringLiteral("Shop"),
                                                             .tabID = tab,
                                                             .tabTitle = workspace->tabs().tab(tab)->title,
                                                             .hasOpenTransaction = true}}));

    // The other answer closes the tab; its session goes and the server rolls the update back.
    seams.alertAsker->answers = {0};
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, closeTabKey);
    ASSERT_EQ(questions.size(), 6);
    EXPECT_EQ(statesWhileAsked.constLast(), QStringLiteral("idle in transaction"));
    EXPECT_FALSE(workspace->tabs().tab(tab));
    EXPECT_TRUE(waitUntil([&] { return backendState(pid).isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT name FROM %1 WHERE id = 1").arg(qualified("items"))),
              DBValue::string(QStringLiteral("one")));
}

// Every road that ends an SQL tab's session while its statement runs (Disconnect, deleting the
// connection, closing the tab, quitting by closing the last window or by a termination signal), in
// autocommit and in a block, through one program: the statement is cancelled on the server before
// its session goes, and the tab says so; its row is as it was once the statement could have gone on.
TEST_F(QuittingServerTest, EndingTheSessionsCancelsTheirStatementsFirst)
{
    ASSERT_TRUE(serverReady());
    // The statement waits for the test's lock, which the test's own session holds.
    await(connection->execute(QStringLiteral("SELECT pg_advisory_lock(4721)")));
    const QString update = expandTables(QStringLiteral(
        "UPDATE %T(items) SET name = name || '+' FROM (SELECT pg_advisory_xact_lock(4721)) s WHERE id = 1"));
    const auto waiting = [&] {
        const Rows rows = rowsOf(connection, QStringLiteral("SELECT max(pid) FROM pg_locks WHERE locktype = "
                                                            "'advisory' AND NOT granted AND objid = 4721"));
        return rows.front().front();
    };
    const auto waitingCount = [&] {
        return rowsOf(connection, QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT "
                                                 "granted AND objid = 4721"))
            .front()
            .front()
            .intValue();
    };
    const auto backendState = [&](const DBValue &pid) {
        const Rows rows = rowsOf(connection, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1::int"),
                                 {pid});
        return rows.isEmpty() ? QString() : rows.front().front().displayString();
    };
    const QString disconnected = QStringLiteral(
        "the connection was disconnected: the server rolls the open transaction back once it sees the connection "
        "gone");
    const auto asker = std::make_shared<ScriptedAlertAsker>();
    PelidorApp app(quittingOptions(home, asker));
    const QPointer<MainWindow> window = app.openWindow();
    ASSERT_TRUE(startProgram(app)) << app.startupError().value_or(QString()).toStdString();
    ConnectionsManager *manager = app.root()->manager();

    enum class Road { Disconnect, Delete, CloseTheTab, CloseTheLastWindow, TerminationSignal };
    const struct {
        const char *name;
        Road road;
        bool begun;
        QStringList said; // none: the tab went with its connection
    } cases[] = {
        {"Disconnect", Road::Disconnect, false, {QStringLiteral("cancelled")}},
        {"Disconnect, in a block", Road::Disconnect, true, {QStringLiteral("cancelled"), disconnected}},
        {"deleting the connection", Road::Delete, false, {}},
        {"deleting the connection, in a block", Road::Delete, true, {}},
        {"closing the tab", Road::CloseTheTab, false, {}},
        {"closing the last window, in a block", Road::CloseTheLastWindow, true, {QStringLiteral("cancelled")}},
        // A second tab's statement runs beside the first one's on the same connection: both are
        // cancelled before the program goes on to quit.
        {"a termination signal, two tabs running", Road::TerminationSignal, false, {QStringLiteral("cancelled")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        await(manager->save(config, SecretValues{.dbPassword = pg.password}));
        ConnectionWorkspace *workspace = manager->workspace(config.id);
        const QUuid tab = workspace->openSQLTab();
        const QPointer<SQLEditorStore> query = workspace->ensureSQLStore(tab);
        if (c.begun) {
            query->setText(QStringLiteral("BEGIN"));
            query->runAll();
            ASSERT_TRUE(waitUntil([&] { return !query->isRunning(); }, std::chrono::seconds(30)));
            ASSERT_EQ(query->transactionState(), TransactionState::Active);
        }
        query->setText(update);
        query->runAll();
        DBValue pid;
        ASSERT_TRUE(waitUntil(
            [&] {
                pid = waiting();
                return !pid.isNull();
            },
            std::chrono::seconds(30)));
        QPointer<SQLEditorStore> other;
        if (c.road == Road::TerminationSignal) {
            other = workspace->ensureSQLStore(workspace->openSQLTab());
            other->setText(update);
            other->runAll();
            ASSERT_TRUE(waitUntil([&] { return waitingCount() == 2; }, std::chrono::seconds(30)));
        }
        switch (c.road) {
        case Road::Disconnect:
            await(manager->disconnect(config.id));
            break;
        case Road::Delete:
            await(manager->deleteConnection(config.id));
            break;
        case Road::CloseTheLastWindow:
            // The open transaction is asked about; closing the window again while the quit waits
            // for the cancel neither ends the program early nor asks again.
            asker->answer = [](int) { return 0; };
            EXPECT_EQ(runLoop([&] {
                          window->close();
                          QTimer::singleShot(0, qApp, [&] {
                              if (window)
                                  window->close();
                          });
                      }),
                      0);
            EXPECT_EQ(asker->questions.size(), 1);
            break;
        case Road::CloseTheTab:
            workspace->closeTab(tab);
            ASSERT_TRUE(waitUntil([&] { return waiting().isNull(); }, std::chrono::seconds(30)));
            break;
        case Road::TerminationSignal:
            EXPECT_EQ(runLoop([&] { app.quitNow(); }), 0);
            break;
        }
        // Cancelled before the session went: nothing of it waits on the server any more.
        EXPECT_TRUE(waiting().isNull());
        if (!c.said.isEmpty()) {
            ASSERT_TRUE(query);
            QStringList said;
            for (const SQLStatementOutcome &line : query->messages())
                said.append(line.text());
            EXPECT_EQ(said, c.said);
        }
        if (other) {
            QStringList said;
            for (const SQLStatementOutcome &line : other->messages())
                said.append(line.text());
            EXPECT_EQ(said, c.said);
        }
        // The sessions close with the program, which the test keeps: there, the block waits aborted.
        if (c.road == Road::CloseTheLastWindow)
            EXPECT_EQ(backendState(pid), QStringLiteral("idle in transaction (aborted)"));
        else if (c.road == Road::TerminationSignal)
            EXPECT_EQ(backendState(pid), QStringLiteral("idle"));
        else
            EXPECT_TRUE(waitUntil([&] { return backendState(pid).isEmpty(); }, std::chrono::seconds(30)));
    }
    await(connection->execute(QStringLiteral("SELECT pg_advisory_unlock(4721)")));
    const Rows rows = rowsOf(connection, expandTables(QStringLiteral("SELECT name FROM %T(items) WHERE id = 1")));
    EXPECT_EQ(rows.front().front().displayString(), QStringLiteral("one"));
}
