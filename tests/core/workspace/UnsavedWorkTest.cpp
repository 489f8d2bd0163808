#include "WorkspaceTestSupport.h"
#include "support/TestFiles.h"

#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"
#include "core/workspace/OpenInputs.h"
#include "core/workspace/UnsavedWork.h"

#include <QTemporaryDir>

namespace pelidor::test {
namespace {

using UnsavedWorkTest = WorkspaceTest;

// What ending the program would drop, over the manager's real workspaces and stores against the
// test server: every open tab holding staged edits, an open transaction or text its buffer file
// could not take, connections in their saved order and tabs in strip order; nothing else.
TEST_F(UnsavedWorkTest, QuittingDropsWhatOpenTabsHoldAndNothingElse)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ConnectionConfig other = configFor(pg, 1, TLSMode::Disable);
    other.name = QString();
    other.host = QStringLiteral("other.example");
    await(m_manager->save(other, SecretValues{}));
    EXPECT_TRUE(UnsavedWork::droppedByQuitting(*m_manager).isEmpty());

    // The second connection's workspace is made first: the list follows the saved order.
    ConnectionWorkspace *offline = m_manager->workspace(other.id);
    const QUuid draftTab = offline->openNewTable(QStringLiteral("public"));
    offline->ensureStructureStore(draftTab)->setTableName(QStringLiteral("drafted"));
    offline->openSQLTab(); // untouched

    ConnectionWorkspace *workspace = m_manager->workspace(m_record.id);
    workspace->openTable(orders);
    const QUuid tableTab = *workspace->tabs().activeTabID();
    TableTabStore *table = workspace->tableStores().value(tableTab);
    table->activate();
    ASSERT_TRUE(waitUntil([&] { return table->phase().kind == TableTabStore::Phase::Kind::Loaded; }));
    ASSERT_TRUE(table->addInsertRow());
    ASSERT_TRUE(table->addInsertRow());

    const QUuid transactionTab = workspace->openSQLTab();
    SQLEditorStore *transaction = workspace->sqlStores().value(transactionTab);
    transaction->setText(QStringLiteral("BEGIN; INSERT INTO sales.orders VALUES (1, 9.5);"));
    transaction->runAll();
    ASSERT_TRUE(waitUntil(
        [&] { return !transaction->isRunning() && transaction->transactionState() == TransactionState::Active; }));

    const QUuid unwrittenTab = workspace->openSQLTab();
    SQLEditorStore *unwritten = workspace->sqlStores().value(unwrittenTab);
    // Its folder's parent is a file: no folder can be made there.
    QTemporaryDir folder;
    writeAll(folder.filePath(QStringLiteral("file")), "not a folder");
    unwritten->setBufferFile(folder.filePath(QStringLiteral("file/Buffers/buffer.sql")));
    unwritten->setText(QStringLiteral("SELECT 'typed'"));
    unwritten->flushBufferNow();
    ASSERT_TRUE(unwritten->bufferWriteFailure());

    workspace->openSQLTab(); // untouched

    const QString name = m_record.nameOrHost();
    const QList<UnsavedWork> expected{
        {m_record.id, name, tableTab, QStringLiteral("orders"), 2, false, std::nullopt},
        {m_record.id, name, transactionTab, QStringLiteral("Query 1"), 0, true, std::nullopt},
        {m_record.id, name, unwrittenTab, QStringLiteral("Query 2"), 0, false, unwritten->bufferWriteFailure()},
        {other.id, QStringLiteral("other.example"), draftTab, QStringLiteral("New Table"),
         offline->structureStores().value(draftTab)->draft().changeCount(), false, std::nullopt},
    };
    EXPECT_EQ(UnsavedWork::droppedByQuitting(*m_manager), expected);
    // Closing one tab drops the same but the unwritten text, which the reopen stack keeps.
    for (const UnsavedWork &quitting : expected) {
        UnsavedWork closing = quitting;
        closing.connectionName.clear();
        closing.bufferWriteFailure.reset();
        const ConnectionWorkspace &holder = quitting.connectionID == other.id ? *offline : *workspace;
        EXPECT_EQ(UnsavedWork::droppedByClosing(holder, quitting.tabID), closing) << quitting.tabTitle.toStdString();
    }

    // Ending the connection's sessions drops only its open transaction; deleting it, what
    // closing each of its tabs drops (the unwritten text goes with the connection anyway).
    const QList<UnsavedWork> disconnecting{
        {m_record.id, name, transactionTab, QStringLiteral("Query 1"), 0, true, std::nullopt}};
    EXPECT_EQ(UnsavedWork::droppedByDisconnecting(*m_manager, m_record.id), disconnecting);
    EXPECT_EQ(UnsavedWork::droppedByDisconnecting(*m_manager, other.id), QList<UnsavedWork>());
    EXPECT_EQ(UnsavedWork::droppedByDeleting(*m_manager, m_record.id), expected.mid(0, 2));
    EXPECT_EQ(UnsavedWork::droppedByDeleting(*m_manager, other.id), expected.mid(3));

    // What is persisted, ended or written leaves the list.
    table->discardEdits();
    transaction->commit();
    ASSERT_EQ(transaction->transactionState(), TransactionState::Idle);
    unwritten->setBufferFile(folder.filePath(QStringLiteral("buffer.sql")));
    unwritten->syncText(QStringLiteral("SELECT 'typed on'"));
    unwritten->flushBufferNow();
    EXPECT_EQ(unwritten->bufferWriteFailure(), std::nullopt);
    offline->closeTab(draftTab);
    EXPECT_EQ(UnsavedWork::droppedByQuitting(*m_manager), QList<UnsavedWork>());
    ASSERT_TRUE(waitUntil([&] { return transaction->messages().size() == 3; }));
}

// What the tabs' views hold typed is taken tab by tab: a workspace's tabs in strip order, the
// manager's workspaces in the saved order of their connections; the first refusal stops the walk
// and is what comes back. Switching away from a tab whose input refuses leaves it active, and so
// does opening a tab from it: nothing opens, and nothing leaves the reopen stack.
TEST_F(UnsavedWorkTest, TypedInputsAreTakenTabByTabAndARefusalKeepsTheTab)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ConnectionConfig other = configFor(pg, 1, TLSMode::Disable);
    other.host = QStringLiteral("other.example");
    await(m_manager->save(other, SecretValues{}));
    ConnectionWorkspace *second = m_manager->workspace(other.id);
    ConnectionWorkspace *first = m_manager->workspace(m_record.id);
    first->openTable(orders);
    const QUuid tableTab = *first->tabs().activeTabID();
    const QUuid sqlTab = first->openSQLTab();
    const QUuid otherTab = second->openSQLTab();

    QStringList taken;
    std::optional<QString> refusal;
    const auto input = [&](const QString &name, bool refuses) {
        return OpenInputs::Input{.isChanged = [] { return true; },
                                 .take = [&, name, refuses]() -> std::optional<QString> {
                                     taken.append(name);
                                     return refuses ? refusal : std::nullopt;
                                 }};
    };
    const OpenInputs::Handle inOther = second->sqlStores().value(otherTab)->openInputs()->add(input("other", false));
    const OpenInputs::Handle inResults = first->sqlStores().value(sqlTab)->openInputs()->add(input("results", false));
    OpenInputs::Handle inGrid = first->tableStores().value(tableTab)->openInputs()->add(input("grid", true));

    EXPECT_EQ(m_manager->takeOpenInputs(), std::nullopt);
    EXPECT_EQ(taken, (QStringList{"grid", "results", "other"}));

    refusal = QStringLiteral("not a number");
    taken.clear();
    EXPECT_EQ(m_manager->takeOpenInputs(), refusal);
    EXPECT_EQ(taken, QStringList{"grid"});
    taken.clear();
    EXPECT_EQ(first->takeOpenInputs(sqlTab), std::nullopt);
    EXPECT_EQ(taken, QStringList{"results"});

    first->closeTab(first->openSQLTab());
    first->mutateTabs([&](TabStrip &tabs) { tabs.activate(tableTab); });
    EXPECT_FALSE(first->mutateTabs([&](TabStrip &tabs) { tabs.activate(sqlTab); }));
    EXPECT_EQ(first->tabs().activeTabID(), tableTab);
    EXPECT_TRUE(first->mutateTabs([&](TabStrip &tabs) { tabs.activate(tableTab); })) << "staying asks nothing";
    const QList<WorkspaceTab> strip = first->tabs().tabs();
    const QList<WorkspaceTab> closed = first->tabs().recentlyClosed();
    const struct {
        const char *opening;
        std::function<void()> open;
    } openings[] = {
        {"a table",
         [&] {
             first->openTable(TableIdentifier{QStringLiteral("sales"), QStringLiteral("other")});
         }},
        {"an object",
         [&] {
             first->openObject(DatabaseObject{DatabaseObjectKind::View, QStringLiteral("sales"), QStringLiteral("v")});
         }},
        {"a definition",
         [&] {
             first->openDefinition(
                 DatabaseObject{DatabaseObjectKind::Function, QStringLiteral("sales"), QStringLiteral("f"), QString()});
         }},
        {"an SQL tab", [&] { EXPECT_TRUE(first->openSQLTab().isNull()); }},
        {"a script", [&] { EXPECT_TRUE(first->openSQLScript(QStringLiteral("sales")).isNull()); }},
        {"a file", [&] { EXPECT_TRUE(first->openSQLFile(QStringLiteral("/tmp/a.sql"), QString()).isNull()); }},
        {"a new table", [&] { EXPECT_TRUE(first->openNewTable(QStringLiteral("sales")).isNull()); }},
        {"a new view", [&] { EXPECT_TRUE(first->openNewViewTab(QStringLiteral("sales")).isNull()); }},
        {"a closed tab", [&] { EXPECT_EQ(first->reopenLastClosedTab(), std::nullopt); }},
        {"SQL from the history", [&] { first->insertSQL(QStringLiteral("SELECT 1")); }},
    };
    for (const auto &opening : openings) {
        SCOPED_TRACE(opening.opening);
        taken.clear();
        opening.open();
        EXPECT_EQ(taken, QStringList{"grid"});
        EXPECT_EQ(first->tabs().activeTabID(), tableTab);
        EXPECT_EQ(first->tabs().tabs(), strip);
        EXPECT_EQ(first->tabs().recentlyClosed(), closed);
    }
    inGrid.reset();
    EXPECT_TRUE(first->mutateTabs([&](TabStrip &tabs) { tabs.activate(sqlTab); }));
    EXPECT_EQ(first->tabs().activeTabID(), sqlTab);
    ASSERT_TRUE(first->reopenLastClosedTab().has_value());
    EXPECT_EQ(first->tabs().tabs().size(), strip.size() + 1);
}

} // namespace
} // namespace pelidor::test
