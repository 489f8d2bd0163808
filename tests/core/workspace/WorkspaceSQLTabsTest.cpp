#include "WorkspaceTestSupport.h"

#include "support/AwaitTask.h"
#include "support/TestFiles.h"

#include "core/persistence/SavedQueriesModel.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <tuple>

namespace pelidor::test {
namespace {

using WorkspaceSQLTabsTest = WorkspaceTest;

QString bufferName(const QUuid &tabID)
{
    return tabID.toString(QUuid::WithoutBraces).toUpper() + ".sql";
}

SQLEditorStore &activeSQLStore(const ConnectionWorkspace &workspace)
{
    return *workspace.sqlStores().value(*workspace.tabs().activeTabID());
}

TEST_F(WorkspaceSQLTabsTest, SQLTabsGetTheirSettingsAndABufferFileNamedByTheTab)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    QTemporaryDir buffers;
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe, 8, AppPreferences{.resultRowCap = 77, .transactionTimeoutSeconds = 45},
                                         buffers.path());

    const QUuid tabID = workspace->openSQLTab();
    EXPECT_EQ(workspace->tabs().activeTab()->title, "Query 1");
    SQLEditorStore *store = workspace->sqlStores().value(tabID);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->database(), database(0));
    EXPECT_EQ(store->resultRowCap(), 77);
    EXPECT_EQ(store->transactionTimeout(), std::chrono::seconds(45));
    EXPECT_EQ(store->transactionWarningLead(), std::chrono::seconds(60));
    EXPECT_EQ(store->resultSetLimit(), 10);
    EXPECT_EQ(store->messageLimit(), 200);
    EXPECT_EQ(store->splitDebounce(), std::chrono::milliseconds(150));
    EXPECT_EQ(store->bufferFileURL(), buffers.path() + "/" + bufferName(tabID));
    EXPECT_TRUE(store->text().isEmpty());
    EXPECT_EQ(workspace->ensureSQLStore(tabID), store);

    // Only SQL tabs have SQL stores.
    workspace->openTable({QStringLiteral("sales"), QStringLiteral("orders")});
    int announced = 0;
    QObject::connect(workspace.get(), &ConnectionWorkspace::sqlStoresChanged, [&] { ++announced; });
    EXPECT_FALSE(workspace->ensureSQLStore(*workspace->tabs().activeTabID()));
    EXPECT_FALSE(workspace->ensureSQLStore(QUuid::createUuid()));
    EXPECT_EQ(announced, 0);

    // Without a buffer directory, no buffer file.
    const auto inMemory = makeWorkspace(probe);
    EXPECT_EQ(inMemory->ensureSQLStore(inMemory->openSQLTab())->bufferFileURL(), std::nullopt);
    EXPECT_EQ(probe.requests(), 0);
}

TEST_F(WorkspaceSQLTabsTest, FilesScriptsAndInsertedSQL)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);

    const QUuid fileTab = workspace->openSQLFile("/home/u/reports/Monthly totals.sql", "SELECT 1;\n");
    EXPECT_EQ(workspace->tabs().activeTab()->title, "Monthly totals.sql");
    const SQLEditorStore &file = *workspace->sqlStores().value(fileTab);
    EXPECT_EQ(file.text(), "SELECT 1;\n");
    EXPECT_EQ(file.boundFileURL(), "/home/u/reports/Monthly totals.sql");
    EXPECT_FALSE(file.hasUnsavedFileChanges());
    workspace->openSQLTab();
    EXPECT_EQ(workspace->tabs().activeTab()->title, "Query 2"); // the file used up number 1

    workspace->openSQLScript(QStringLiteral("Sales \"EU\""));
    EXPECT_EQ(activeSQLStore(*workspace).text(), "SET search_path TO \"Sales \"\"EU\"\"\";\n\n");

    // Inserted SQL goes to the active SQL tab, on a line of its own unless the text is empty.
    struct Case {
        QString text;
        QString after;
    };
    const Case cases[] = {
        {"SELECT 1", "SELECT 1\nSELECT 2"},
        {"", "SELECT 2"},
        {"  ", "  \nSELECT 2"},
        {"SELECT 1;\n", "SELECT 1;\n\nSELECT 2"},
    };
    for (const Case &c : cases) {
        workspace->openSQLTab();
        activeSQLStore(*workspace).setText(c.text);
        const qsizetype tabs = workspace->tabs().tabs().size();
        workspace->insertSQL("SELECT 2");
        EXPECT_EQ(activeSQLStore(*workspace).text(), c.after);
        EXPECT_EQ(workspace->tabs().tabs().size(), tabs);
    }

    // With a table tab active, or no tab, a new SQL tab holds it.
    workspace->openTable({QStringLiteral("sales"), QStringLiteral("orders")});
    workspace->insertSQL("SELECT 3");
    EXPECT_EQ(workspace->tabs().activeTab()->kind, WorkspaceTab::Kind::sql());
    EXPECT_EQ(activeSQLStore(*workspace).text(), "SELECT 3");
    while (workspace->tabs().activeTabID())
        workspace->closeActiveTab();
    workspace->insertSQL("SELECT 4");
    EXPECT_EQ(workspace->tabs().tabs().size(), 1);
    EXPECT_EQ(activeSQLStore(*workspace).text(), "SELECT 4");
}

// The buffer file goes with the closed tab; its text stays with the reopen stack and comes back
// with the tab, which writes its buffer again at once.
TEST_F(WorkspaceSQLTabsTest, ClosingAnSQLTabDeletesItsBufferAndReopeningBringsItsTextBack)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    QTemporaryDir buffers;
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe, 8, {}, buffers.path());
    const QUuid tabID = workspace->openSQLTab();
    QPointer<SQLEditorStore> store = workspace->sqlStores().value(tabID);
    store->setText("SELECT 1");
    store->flushBufferNow();
    const QString buffer = buffers.path() + "/" + bufferName(tabID);
    ASSERT_TRUE(QFile::exists(buffer));

    workspace->closeTab(tabID);
    EXPECT_TRUE(workspace->sqlStores().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(buffer) && !store; }));

    // An empty tab closed after it stays empty when reopened.
    const QUuid empty = workspace->openSQLTab();
    workspace->closeTab(empty);
    EXPECT_EQ(workspace->reopenLastClosedTab(), empty);
    EXPECT_TRUE(workspace->sqlStores().value(empty)->text().isEmpty());
    workspace->closeTab(empty);

    EXPECT_EQ(workspace->reopenLastClosedTab(), empty);
    EXPECT_EQ(workspace->reopenLastClosedTab(), tabID);
    SQLEditorStore *fresh = workspace->sqlStores().value(tabID);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->text(), "SELECT 1");
    EXPECT_EQ(fresh->bufferFileURL(), buffer);
    EXPECT_EQ(workspace->tabs().activeTab()->title, "Query 1");
    // The text, on disk nowhere since the close, is written as the tab comes back, not after
    // the delay of typing: the write is with the workers already (no timer needs to fire).
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30'000));
    EXPECT_EQ(readAll(buffer), "SELECT 1");

    // Once the stack has let the tab go, its text is gone with it: tabs closed later reopen
    // first, each with its own text.
    workspace->closeTab(tabID);
    QList<QUuid> later;
    for (qsizetype i = 0; i < TabStrip::reopenStackLimit; ++i) {
        later.append(workspace->openSQLTab());
        workspace->sqlStores().value(later.last())->setText(QStringLiteral("SELECT %1").arg(i));
        workspace->closeTab(later.last());
    }
    for (qsizetype i = TabStrip::reopenStackLimit - 1; i >= 0; --i) {
        EXPECT_EQ(workspace->reopenLastClosedTab(), later[i]);
        EXPECT_EQ(workspace->sqlStores().value(later[i])->text(), QStringLiteral("SELECT %1").arg(i));
    }
    EXPECT_EQ(workspace->reopenLastClosedTab(), std::nullopt);
    // The tabs brought back write their buffers on the workers: they land before the folder goes,
    // or its removal meets files it did not list and leaves it behind.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30'000));
}

TEST_F(WorkspaceSQLTabsTest, TeardownEndsEveryStoresWork)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    QTemporaryDir buffers;
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe, 8, {}, buffers.path());
    const QUuid sqlTab = workspace->openSQLTab();
    workspace->sqlStores().value(sqlTab)->setText("SELECT 1");
    workspace->sqlStores().value(sqlTab)->flushBufferNow();
    const QString buffer = buffers.path() + "/" + bufferName(sqlTab);
    ASSERT_TRUE(QFile::exists(buffer));
    workspace->openTable({QStringLiteral("sales"), QStringLiteral("orders")}, std::nullopt, QList<FilterPredicate>{});
    TableTabStore *table = workspace->tableStores().begin().value();
    probe.hold(database(0));
    workspace->activate();
    ASSERT_TRUE(waitUntil([&] { return probe.requests(database(0)) == 2; })); // the page and the catalog

    workspace->teardown();
    probe.release(database(0));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(buffer); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // Nothing lands: the page load and the catalog load were cancelled.
    EXPECT_EQ(table->phase().kind, TableTabStore::Phase::Kind::Loading);
    EXPECT_EQ(workspace->phase(), LoadPhase::loading());
    EXPECT_FALSE(workspace->catalog());
    // Maps and tabs stay as they were.
    EXPECT_EQ(workspace->tabs().tabs().size(), 2);
    EXPECT_EQ(workspace->sqlStores().size(), 1);
}

// Save, Save As and saved queries write the text as it was when asked, bind the tab and title it;
// failures leave a line and change nothing else. Opening reads only regular files of UTF-8 text.
TEST(WorkspaceSQLFilesTest, SavingAndOpeningFiles)
{
    QTemporaryDir folder;
    const auto workspace = offlineWorkspace();
    const QUuid tab = workspace->openSQLTab();
    SQLEditorStore *store = workspace->sqlStores().value(tab);
    store->setText(QStringLiteral("SELECT 1"));
    EXPECT_EQ(workspace->proposedFileName(tab), QStringLiteral("Query 1.sql"));
    EXPECT_FALSE(workspace->saveSQLTab(tab).has_value()) << "a new query is named by the user first";
    EXPECT_EQ(workspace->tabTitle(QUuid::createUuid()), QStringLiteral("query"));

    // An edit made while the file is written stays unsaved.
    const QString report = folder.filePath(QStringLiteral("report.sql"));
    QCoro::Task<bool> saving = workspace->saveSQLTabToFile(tab, report);
    store->syncText(QStringLiteral("SELECT 2"));
    EXPECT_TRUE(await(std::move(saving)));
    EXPECT_EQ(readAll(report), QByteArray("SELECT 1"));
    EXPECT_EQ(store->boundFileURL(), report);
    EXPECT_TRUE(store->hasUnsavedFileChanges());
    EXPECT_EQ(workspace->tabTitle(tab), QStringLiteral("report.sql"));
    EXPECT_EQ(workspace->proposedFileName(tab), QStringLiteral("report.sql"));
    // Save writes the bound file.
    std::optional<QCoro::Task<bool>> save = workspace->saveSQLTab(tab);
    ASSERT_TRUE(save.has_value());
    EXPECT_TRUE(await(std::move(*save)));
    EXPECT_EQ(readAll(report), QByteArray("SELECT 2"));
    EXPECT_FALSE(store->hasUnsavedFileChanges());

    const QString nulPath = QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b");
    for (const QString &unwritable : {folder.filePath(QStringLiteral("missing/q.sql")), nulPath}) {
        EXPECT_FALSE(await(workspace->saveSQLTabToFile(tab, unwritable)));
        EXPECT_TRUE(store->messages().last().text().startsWith(QStringLiteral("save failed: ")))
            << store->messages().last().text().toStdString();
        EXPECT_EQ(store->boundFileURL(), report);
        EXPECT_EQ(workspace->tabTitle(tab), QStringLiteral("report.sql"));
    }

    // A saved query gets a free file name in the saved queries' folder and titles the tab.
    SavedQueriesModel queries(folder.filePath(QStringLiteral("queries")));
    const QUuid other = workspace->openSQLTab();
    workspace->sqlStores().value(other)->setText(QStringLiteral("SELECT 3"));
    EXPECT_EQ(await(workspace->saveSQLTabAsQuery(other, QStringLiteral("Monthly / totals"), &queries)), std::nullopt);
    const QString monthly = folder.filePath(QStringLiteral("queries/Monthly - totals.sql"));
    EXPECT_EQ(readAll(monthly), QByteArray("SELECT 3"));
    EXPECT_EQ(workspace->sqlStores().value(other)->boundFileURL(), monthly);
    EXPECT_EQ(workspace->tabTitle(other), QStringLiteral("Monthly - totals"));
    ASSERT_NO_FATAL_FAILURE(writeAll(folder.filePath(QStringLiteral("blocker")), {}));
    SavedQueriesModel blocked(folder.filePath(QStringLiteral("blocker/queries")));
    // A failed save gives the reason to tell and changes nothing: a folder that cannot be made, a
    // name too long for a file name (said first, not after the path).
    const qsizetype lines = workspace->sqlStores().value(other)->messages().size();
    for (const auto &[name, into, reason] :
         {std::tuple{QStringLiteral("again"), &blocked, QStringLiteral("Could not create the folder")},
          std::tuple{QString(300, QLatin1Char('n')), &queries, QStringLiteral("The name is too long: ")}}) {
        const std::optional<QString> failure = await(workspace->saveSQLTabAsQuery(other, name, into));
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->startsWith(reason)) << failure->toStdString();
        EXPECT_EQ(workspace->tabTitle(other), QStringLiteral("Monthly - totals"));
        EXPECT_EQ(workspace->sqlStores().value(other)->boundFileURL(), monthly);
    }
    EXPECT_EQ(workspace->sqlStores().value(other)->messages().size(), lines);

    // A definition tab's Save runs its statement (here to the missing server) and writes nothing.
    store->bindDefinition(QStringLiteral("public.v"));
    save = workspace->saveSQLTab(tab);
    ASSERT_TRUE(save.has_value());
    EXPECT_TRUE(await(std::move(*save)));
    ASSERT_TRUE(waitUntil([&] { return store->messages().last().text().contains(QStringLiteral("no server")); }))
        << store->messages().last().text().toStdString();
    EXPECT_EQ(readAll(report), QByteArray("SELECT 2"));

    // Opening: UTF-8 text in a regular file opens a tab bound to it; anything else opens nothing.
    const QString script = folder.filePath(QStringLiteral("script.sql"));
    ASSERT_NO_FATAL_FAILURE(writeAll(script, "SELECT '\xC3\xA9';\n"));
    EXPECT_TRUE(await(workspace->openSQLFileAt(script)));
    EXPECT_EQ(workspace->tabs().activeTab()->title, QStringLiteral("script.sql"));
    EXPECT_EQ(activeSQLStore(*workspace).text(), QStringLiteral("SELECT '\u00E9';\n"));
    EXPECT_EQ(activeSQLStore(*workspace).boundFileURL(), script);
    const QString latin1 = folder.filePath(QStringLiteral("latin1.sql"));
    ASSERT_NO_FATAL_FAILURE(writeAll(latin1, "SELECT '\xE9';"));
    const qsizetype tabs = workspace->tabs().tabs().size();
    for (const QString &unreadable : {latin1, folder.path(), folder.filePath(QStringLiteral("none.sql"))})
        EXPECT_FALSE(await(workspace->openSQLFileAt(unreadable))) << unreadable.toStdString();
    EXPECT_EQ(workspace->tabs().tabs().size(), tabs);
}

} // namespace
} // namespace pelidor::test
