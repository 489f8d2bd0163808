#include "WorkspaceTestSupport.h"

#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/TableTabStore.h"
#include "support/LoopbackSockets.h"

namespace pelidor::test {
namespace {

using ManagerWorkspacesTest = WorkspaceTest;

TEST_F(ManagerWorkspacesTest, OneWorkspacePerConnectionUntilTheConnectionIsDeleted)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ConnectionsManager &manager = *m_manager;
    int announced = 0;
    QObject::connect(&manager, &ConnectionsManager::workspacesChanged, [&] { ++announced; });

    ConnectionWorkspace *workspace = manager.workspace(m_record.id);
    EXPECT_EQ(manager.workspace(m_record.id), workspace);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(manager.workspaces().value(m_record.id), workspace);
    EXPECT_EQ(workspace->parent(), &manager);
    EXPECT_EQ(workspace->selectedDatabase(), database(0));
    EXPECT_EQ(workspace->environmentTag(), EnvironmentTag::Local);
    EXPECT_EQ(workspace->sqlBufferDirectory(), m_home.path() + "/pelidor/Buffers");
    EXPECT_EQ(manager.state(m_record.id), State::disconnected());

    // The environment follows the saved record; the database browsed stays.
    ConnectionConfig edited = m_record;
    edited.environmentTag = EnvironmentTag::Staging;
    edited.database = pg.database;
    await(manager.save(edited, SecretValues{.dbPassword = pg.password}));
    EXPECT_EQ(workspace->environmentTag(), EnvironmentTag::Staging);
    EXPECT_EQ(workspace->selectedDatabase(), database(0));

    // Deleting the connection ends the workspace's work and drops it.
    workspace->activate();
    workspace->openTable({QStringLiteral("sales"), QStringLiteral("orders")}, std::nullopt, QList<FilterPredicate>{});
    QPointer<ConnectionWorkspace> gone(workspace);
    QPointer<TableTabStore> store(workspace->tableStores().begin().value());
    await(manager.deleteConnection(m_record.id));
    EXPECT_FALSE(manager.workspaces().contains(m_record.id));
    EXPECT_EQ(announced, 2);
    ASSERT_TRUE(waitUntil([&] { return !gone; }));
    EXPECT_FALSE(store);

    // A later request makes a new one, without a record.
    ConnectionWorkspace *again = manager.workspace(m_record.id);
    EXPECT_NE(QPointer(again), gone);
    EXPECT_EQ(again->selectedDatabase(), QString());
}

// The catalog load of a connection that cannot connect fails ("Objects unavailable"); once a
// retry connects, the catalog loads without a refresh.
TEST_F(ManagerWorkspacesTest, AFailedCatalogLoadsAgainWhenTheConnectionOpens)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ConnectionsManager &manager = *m_manager;
    ConnectionConfig unreachable = m_record;
    unreachable.port = refusedLoopbackPort();
    await(manager.save(unreachable, SecretValues{.dbPassword = pg.password}));
    ConnectionWorkspace *workspace = manager.workspace(m_record.id);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    ASSERT_EQ(workspace->phase().kind, LoadPhase::Kind::Failed);
    ASSERT_EQ(manager.state(m_record.id).kind(), State::Kind::Failed);

    // Putting the record right connects nothing; the retry does, and the catalog follows.
    await(manager.save(m_record, SecretValues{.dbPassword = pg.password}));
    EXPECT_EQ(workspace->phase().kind, LoadPhase::Kind::Failed);
    manager.connect(m_record.id);
    ASSERT_TRUE(waitUntil([&] { return workspace->phase().kind == LoadPhase::Kind::Loaded; }));
    EXPECT_EQ(manager.state(m_record.id), State::connected());
    ASSERT_TRUE(workspace->catalog());
    EXPECT_TRUE(workspace->catalog()->objectsBySchema.contains(QStringLiteral("sales")));
}

// The SQL tabs' sessions end with their connection. A disconnect ends the tab's transaction on
// the server and in the tab (a Commit already sent is answered first), and its next run starts
// on a new session; a lost connection takes the sessions leased from it, and the tab says at once
// that its transaction went with them.
TEST_F(ManagerWorkspacesTest, EndingTheConnectionEndsItsSQLTabsSessions)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ConnectionWorkspace *workspace = m_manager->workspace(m_record.id);
    SQLEditorStore *tab = workspace->ensureSQLStore(workspace->openSQLTab());
    const auto runAll = [tab](const QString &text) {
        tab->setText(text);
        tab->runAll();
        return waitUntil([tab] { return !tab->isRunning(); });
    };
    const auto lastValue = [tab] { return tab->results().back().rows.value(0).value(0).value; };
    const auto admin = connectSuperuser(pg);
    const auto backendExists = [&admin](const DBValue &pid) {
        return !rowsOf(admin, QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = $1"), {pid}).isEmpty();
    };

    ASSERT_TRUE(runAll(QStringLiteral("BEGIN; INSERT INTO sales.orders VALUES (1, 9.5); SELECT pg_backend_pid()")));
    ASSERT_EQ(tab->transactionState(), TransactionState::Active);
    const DBValue first = lastValue();
    ASSERT_TRUE(backendExists(first));

    await(m_manager->disconnect(m_record.id));
    EXPECT_EQ(tab->transactionState(), TransactionState::Idle);
    EXPECT_FALSE(tab->transactionLost());
    EXPECT_EQ(tab->messages().back().text(),
              QStringLiteral("the connection was disconnected: the server rolls the open transaction back once it "
                             "sees the connection gone"));
    EXPECT_TRUE(waitUntil([&] { return !backendExists(first); }));

    // The next run connects again and runs on a new session; the insert was rolled back.
    ASSERT_TRUE(runAll(QStringLiteral("SELECT count(*) FROM sales.orders; SELECT pg_backend_pid()")));
    ASSERT_EQ(tab->results().size(), 2) << tab->messages().value(0).text().toStdString();
    EXPECT_EQ(tab->results().front().rows.value(0).value(0).value, DBValue::integer(0));
    EXPECT_NE(lastValue(), first);

    // A Commit sent just before the disconnect is answered before the connection closes.
    ASSERT_TRUE(runAll(QStringLiteral("BEGIN; INSERT INTO sales.orders VALUES (2, 1.5)")));
    tab->commit();
    await(m_manager->disconnect(m_record.id));
    EXPECT_TRUE(tab->messages().back().text().startsWith(QStringLiteral("OK \u2014")))
        << tab->messages().back().text().toStdString();
    ASSERT_TRUE(runAll(QStringLiteral("SELECT count(*) FROM sales.orders")));
    EXPECT_EQ(lastValue(), DBValue::integer(1));

    // The primary connection is lost: the sessions leased from it are closed with it, by the
    // program, while the server had not ended theirs.
    ASSERT_TRUE(runAll(QStringLiteral("BEGIN")));
    ASSERT_EQ(tab->transactionState(), TransactionState::Active);
    terminateBackend(pg, m_manager->liveConnection(m_record.id));
    ASSERT_TRUE(waitUntil([tab] { return tab->transactionLost(); }));
    EXPECT_EQ(tab->transactionState(), TransactionState::Idle);
    EXPECT_FALSE(tab->lostTransactionRolledBack());
    EXPECT_EQ(tab->messages().back().text(), QStringLiteral("the connection was closed: the server rolls the open "
                                                            "transaction back once it sees the connection gone"));
    await(admin->close());
}

} // namespace
} // namespace pelidor::test
