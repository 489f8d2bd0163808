// The structure editor over a table on the test PostgreSQL: loading and its failure, loaded
// items as the rows show them, the read-only triggers and DDL, and persisting through a host
// that asks the production question first, checked on the catalog afterwards.

#include "StructureViewTestSupport.h"

#include "app/kit/ContentUnavailableView.h"
#include "app/structureview/CommaListField.h"
#include "app/structureview/LineClampLabel.h"
#include "app/structureview/SectionHeaderWithAdd.h"
#include "app/structureview/StructureColumnRow.h"
#include "app/structureview/StructureColumnsSection.h"
#include "app/structureview/StructureEmptyRow.h"
#include "app/structureview/StructureExtrasSections.h"
#include "app/structureview/StructureForeignKeyRow.h"
#include "app/structureview/StructureForeignKeysSection.h"
#include "app/structureview/StructureIndexRow.h"
#include "app/structureview/StructureIndexesSection.h"
#include "core/ddl/TableDDL.h"
#include "core/models/EnvironmentTag.h"
#include "core/workspace/ProductionConfirmation.h"
#include "support/AwaitTask.h"
#include "support/ConnectionHandOver.h"
#include "support/ServerSchemaTest.h"
#include "support/WaitUntil.h"
#include "support/app/Screenshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Runs the structure editor's widgets against tables in a PostgreSQL schema and compares the
// outcome with the server's catalog. Tests type and click in rows, which stages changes in the
// store's draft; the view's persist action then goes through the host, which may ask a question,
// to the store, which runs the DDL. The store works on a connection of its own, while fixtures and
// catalog checks use the base fixture's connection. A test calls open() first, because it creates
// the store and the harness the other helpers rely on.
const char *const FixtureStatements[] = {
    "CREATE TABLE %1.customers (id int PRIMARY KEY, email text)",
    ("CREATE TABLE %1.orders (id serial PRIMARY KEY, customer_id int NOT NULL REFERENCES %1.customers (id), "
     "status text DEFAULT 'new', total numeric(10,2) DEFAULT 0, note text)"),
    "CREATE INDEX orders_status ON %1.orders (status)",
    "CREATE INDEX orders_open ON %1.orders (status) WHERE status <> 'done'",
    "CREATE INDEX orders_note ON %1.orders (lower(note))",
    "CREATE FUNCTION %1.touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$",
    "CREATE TRIGGER orders_touch BEFORE UPDATE ON %1.orders FOR EACH ROW EXECUTE FUNCTION %1.touch()",
};

// What a tab hosting the editor does on "Persist": nothing without pending changes or while a
// persist runs, the production question (reading the tag as it is when asking), then the persist.
struct PersistHost {
    // Neither pointer is owned. open() sets both again for each editor it builds, so they must not
    // be used before the first open().
    StructureEditorStore *store = nullptr;
    RecordingSeams *seams = nullptr;
    EnvironmentTag tag = EnvironmentTag::Local;
    // Counts runs that got past the first check, whether they were declined, failed or succeeded.
    // A run with nothing to persist leaves it alone, so waiting for it to rise would then time
    // out.
    int finished = 0;

    // The returned task is dropped on purpose: a QCoro task starts running at once and carries on
    // after its handle is gone. Callers learn of its end through finished.
    void persist() { run(); }

    QCoro::Task<> run()
    {
        // This check comes before the question, so a user with nothing staged is not asked to
        // confirm anything.
        if (store->isPersisting() || !store->hasPendingChanges())
            co_return;
        if (tag == EnvironmentTag::Production) {
            // The answer is the position of the chosen button in this list: 0 is Run and 1 is
            // Cancel. Reordering the buttons would turn the meaning of the check below around.
            const int answer = co_await seams->alertAsker->ask(
                nullptr, AlertQuestion{ProductionConfirmation::structurePersistQuestion(store->draft()).title,
                                       ProductionConfirmation::structurePersistQuestion(store->draft()).text,
                                       {{QStringLiteral("Run"), AlertButton::Role::Destructive},
                                        {QStringLiteral("Cancel"), AlertButton::Role::Cancel}}});
            if (answer != 0) {
                ++finished;
                co_return;
            }
        }
        // The counter rises only after the store's persist has ended. A failed statement is
        // reported through the store's persistError(), so this line is followed by the increment
        // in that case too.
        co_await store->persist();
        ++finished;
    }
};

class StructureServerTest : public ServerSchemaTest
{
protected:
    // The blank, the capital and the non-ASCII letter make this a name PostgreSQL accepts only in
    // double quotes, so SQL that used it unquoted would fail.
    StructureServerTest() : ServerSchemaTest(QStringLiteral("Structure Ä_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        // Returning here does not stop the test body from running, which is why each test repeats
        // the check before it touches the store or harness.
        if (!serverReady())
            return;
        // The statements depend on their order: orders refers to customers, and the trigger needs
        // both the table and the function. The three indexes give one plain column list, one with
        // a WHERE clause and one on an expression.
        runInSchema(connection, FixtureStatements);
        storeConnection = connectUser(pg);
    }

    void TearDown() override
    {
        // The harness was given a bare pointer to the store, so it goes first. The connection is
        // closed once the store that used it is gone, and it is null when no server was ready.
        harness.reset();
        store.reset();
        if (storeConnection)
            await(storeConnection->close());
        ServerSchemaTest::TearDown();
    }

    // The editor of the table, shown, with its first load ended. The load waits for its
    // connection until the loading view has been seen: showing the window runs the event loop,
    // in which a load that got its connection could already have ended.
    void open(const char *name)
    {
        const std::shared_ptr<DatabaseConnection> shared = storeConnection;
        SharedOutcome<void> loadingSeen;
        store = std::make_unique<StructureEditorStore>(
            table(QString::fromUtf8(name)), pg.database, std::make_shared<PostgresSQLDialect>(),
            [this, shared, loadingSeen](QString) {
                // Counts the store's requests for a connection, which lets a test tell whether
                // showing the view again started another load.
                ++loads;
                return handOverAfter(loadingSeen, shared);
            },
            HistoryRecorder());
        host.store = store.get();
        // The callback reaches the host through the fixture, so the host's seams can be filled in
        // on the next line, once the harness that owns them exists.
        harness = std::make_unique<StructureViewHarness>(store.get(), [this] { host.persist(); });
        host.seams = &harness->seams;
        // Building the store and the view starts no load; showing the window does.
        EXPECT_EQ(store->phase(), StructureEditorStore::Phase::idle());
        harness->show();
        EXPECT_TRUE(harness->view->loadingView() && harness->view->loadingView()->isVisible());
        // Releases the connection the load is waiting for. Later requests from the same store find
        // this already resolved, so they are not held back.
        loadingSeen.resolve();
        waitForLoad();
    }

    void waitForLoad()
    {
        // A failed load ends the wait as well. A failing ASSERT here leaves only this helper and
        // not the calling test, so tests that need a loaded table check the phase themselves.
        ASSERT_TRUE(waitUntil([&] { return store->phase().kind != StructureEditorStore::Phase::Kind::Loading; }));
    }

    void persistAndWait()
    {
        // The count is taken before the action because the run starts inside that call and could
        // even finish there. Comparing with a later count could then wait for an end that has
        // already passed.
        const int before = host.finished;
        harness->view->structureEditActions().persist();
        ASSERT_TRUE(waitUntil([&] { return host.finished > before && !store->isPersisting(); }));
        // A persist can be followed by a fresh load of the table, and rows should be read only
        // after that has ended.
        waitForLoad();
    }

    // Reads over a different connection from the store's, so it sees only what the persist has
    // committed.
    TableInfo catalog(const char *name) { return await(connection->tableInfo(table(QString::fromUtf8(name)))); }

    StructureColumnsSection *columns() const { return harness->view->columnsSection(); }
    StructureIndexesSection *indexes() const { return harness->view->indexesSection(); }
    StructureForeignKeysSection *keys() const { return harness->view->foreignKeysSection(); }
    // Searches by the text now in the name field. After "note" is retyped as "remark", the row is
    // found only as "remark"; an unknown name gives null.
    StructureColumnRow *columnRow(const char *name) const
    {
        for (StructureRow *row : columns()->rows()) {
            auto *column = static_cast<StructureColumnRow *>(row);
            if (column->nameField()->text() == QString::fromUtf8(name))
                return column;
        }
        return nullptr;
    }
    // Searches by the name the index was loaded with, so a renamed or dropped index is still
    // found, while a newly added one has no original and is passed over. It relies on row i
    // showing the draft's index i.
    StructureIndexRow *indexRow(const char *name) const
    {
        for (int i = 0; i < store->draft().indexes.size(); ++i) {
            if (store->draft().indexes[i].original
                && store->draft().indexes[i].original->name == QString::fromUtf8(name))
                return indexes()->row(i);
        }
        return nullptr;
    }

    std::shared_ptr<DatabaseConnection> storeConnection;
    std::unique_ptr<StructureEditorStore> store;
    std::unique_ptr<StructureViewHarness> harness;
    PersistHost host;
    int loads = 0;
};

} // namespace

TEST_F(StructureServerTest, LoadedItemsShowAsTheirRowsAndExtrasFollowTheLoadedTable)
{
    if (!serverReady())
        return;
    open("orders");
    ASSERT_EQ(store->phase(), StructureEditorStore::Phase::loaded()) << store->phase().message.toStdString();
    ASSERT_TRUE(harness->view->sectionsView()->isVisible());
    ASSERT_EQ(columns()->rows().size(), 5);
    EXPECT_TRUE(columnRow("id")->keyBox()->isChecked());
    EXPECT_FALSE(columnRow("customer_id")->nullBox()->isChecked());
    // PostgreSQL returns the default with its type, so the 'new' of the CREATE TABLE statement
    // reads back as 'new'::text.
    EXPECT_EQ(columnRow("status")->defaultField()->text(), QStringLiteral("'new'::text"));
    EXPECT_EQ(columnRow("id")->defaultField()->cursorPosition(), 0) << "a long default shows its start";
    for (StructureRow *row : columns()->rows())
        EXPECT_EQ(row->state(), DraftItemState::Unchanged);

    // PostgreSQL also makes an index for the primary key, but the count covers only the three
    // created by CREATE INDEX.
    ASSERT_EQ(indexes()->rows().size(), 3);
    StructureIndexRow *plain = indexRow("orders_status");
    ASSERT_TRUE(plain && !plain->isLocked());
    EXPECT_EQ(plain->columnsField()->text(), QStringLiteral("status"));
    // One of these has a WHERE clause and the other is on lower(note). A plain list of columns
    // cannot express either, so the row shows the definition and still allows a drop.
    for (const char *locked : {"orders_open", "orders_note"}) {
        StructureIndexRow *row = indexRow(locked);
        ASSERT_TRUE(row && row->isLocked()) << locked;
        EXPECT_TRUE(row->definition()->fullText().startsWith(QStringLiteral("CREATE INDEX ")));
        EXPECT_EQ(row->dropButton()->toolTip(), QStringLiteral("Stage an index drop"));
    }
    ASSERT_EQ(keys()->rows().size(), 1);
    StructureForeignKeyRow *key = keys()->row(0);
    EXPECT_TRUE(key->isLocked());
    const ForeignKeyInfo &fk = store->info()->foreignKeys[0];
    EXPECT_EQ(key->definition()->fullText(), fk.name + QStringLiteral(": ") + fk.definition);
    EXPECT_FALSE(store->hasPendingChanges()) << "showing the table changes nothing";

    StructureExtrasSections *extras = harness->view->extrasSections();
    ASSERT_NE(extras->triggersTitle(), nullptr);
    EXPECT_EQ(extras->triggersTitle()->text(), QStringLiteral("Triggers (read-only)"));
    ASSERT_EQ(extras->triggerRows().size(), 1);
    EXPECT_TRUE(extras->triggerRows()[0]->fullText().startsWith(QStringLiteral("CREATE TRIGGER orders_touch")));
    // The expected script is made from the loaded table rather than from the draft. It is kept so
    // that it can be compared again after the rename below.
    const QString script = TableDDL::createScript(*store->info(), store->dialect());
    EXPECT_EQ(extras->script()->text(), script);
    saveSettledScreenshot(&harness->window, QStringLiteral("structure-columns"));
    harness->view->sectionsView()->ensureWidgetVisible(extras, 0, 0);
    saveSettledScreenshot(&harness->window, QStringLiteral("structure-triggers-ddl"));

    retype(columnRow("note")->nameField(), QStringLiteral("remark"));
    EXPECT_EQ(extras->script()->text(), script) << "staged edits stay out of the DDL";
    extras->copyButton()->click();
    EXPECT_EQ(harness->seams.clipboard->contents, script);
    EXPECT_EQ(harness->seams.clipboard->writes, 1);

    // A second editor replaces the first. This table has no trigger and no index besides its
    // primary key's, so it shows the empty cases.
    open("customers");
    EXPECT_EQ(harness->view->extrasSections()->triggersTitle(), nullptr) << "no triggers, no section";
    EXPECT_NE(harness->view->extrasSections()->script(), nullptr);
    EXPECT_TRUE(harness->view->indexesSection()->emptyRow()->isVisible());
}

TEST_F(StructureServerTest, LoadedRowsTintAndLockByTheirStagedState)
{
    if (!serverReady())
        return;
    open("orders");
    StructureColumnRow *total = columnRow("total");
    EXPECT_FALSE(total->usingField()->isVisible());
    retype(total->typeField(), QStringLiteral("NUMERIC(10,2)"));
    EXPECT_TRUE(total->usingField()->isVisible()) << "letter case counts";
    EXPECT_EQ(total->state(), DraftItemState::Modified);
    // A USING text is entered and the type is then put back to its loaded spelling. The text must
    // not count as a change by itself, since it matters only along with a type change.
    retype(total->usingField(), QStringLiteral("round(total)"));
    retype(total->typeField(), QStringLiteral("numeric(10,2)"));
    EXPECT_FALSE(total->usingField()->isVisible());
    EXPECT_EQ(total->state(), DraftItemState::Unchanged) << "the USING text alone changes nothing";
    // Gives the row a staged type before the drop, to show that dropping disables the field but
    // keeps its text.
    retype(total->typeField(), QStringLiteral("bigint"));

    total->dropButton()->click();
    EXPECT_EQ(total->state(), DraftItemState::Dropped);
    EXPECT_FALSE(total->typeField()->isEnabled());
    EXPECT_FALSE(total->keyBox()->isEnabled());
    EXPECT_TRUE(total->dropButton()->isEnabled());
    EXPECT_EQ(symbolOf(total->dropButton()), QStringLiteral("arrow.uturn.backward"));
    EXPECT_EQ(total->dropButton()->toolTip(), QStringLiteral("Un-stage this drop"));
    EXPECT_EQ(total->typeField()->text(), QStringLiteral("bigint"));

    StructureColumnRow *id = columnRow("id");
    // Dropping a key column also takes it out of the primary key, and the second click undoes only
    // the drop. The row still counts as unchanged, so the column's state does not tell of the lost
    // key.
    id->dropButton()->click();
    EXPECT_FALSE(id->keyBox()->isChecked());
    id->dropButton()->click();
    EXPECT_FALSE(id->keyBox()->isChecked()) << "un-dropping does not restore the key";
    EXPECT_EQ(id->state(), DraftItemState::Unchanged);

    StructureIndexRow *status = indexRow("orders_status");
    status->uniqueBox()->click();
    EXPECT_EQ(status->state(), DraftItemState::Modified);
    EXPECT_TRUE(status->recreateCaption()->isVisible());
    EXPECT_EQ(status->recreateCaption()->text(), QStringLiteral("drop + recreate"));
    status->dropButton()->click();
    EXPECT_EQ(status->state(), DraftItemState::Dropped);
    EXPECT_FALSE(status->recreateCaption()->isVisible());
    EXPECT_FALSE(status->columnsField()->isEnabled());
    // The unique change outlives the drop and its undoing, so a second click on the box is needed
    // to return to the loaded index.
    status->dropButton()->click();
    status->uniqueBox()->click();
    EXPECT_EQ(status->state(), DraftItemState::Unchanged);
    EXPECT_FALSE(status->recreateCaption()->isVisible());

    indexRow("orders_open")->dropButton()->click();
    keys()->row(0)->dropButton()->click();
    EXPECT_EQ(keys()->row(0)->state(), DraftItemState::Dropped);
    EXPECT_EQ(keys()->row(0)->dropButton()->toolTip(), QStringLiteral("Un-stage this drop"));
    saveSettledScreenshot(&harness->window, QStringLiteral("structure-staged-drops"));
    harness->view->sectionsView()->ensureWidgetVisible(indexes(), 0, 0);
    saveSettledScreenshot(&harness->window, QStringLiteral("structure-indexes-locked"));
    keys()->row(0)->dropButton()->click();
    EXPECT_EQ(keys()->row(0)->state(), DraftItemState::Unchanged);

    // Discarding restores every row, each field showing the loaded value again.
    retype(status->columnsField(), QStringLiteral("status, note,"));
    store->discardEdits();
    EXPECT_EQ(status->columnsField()->text(), QStringLiteral("status"));
    EXPECT_EQ(total->typeField()->text(), QStringLiteral("numeric(10,2)"));
    EXPECT_TRUE(columnRow("id")->keyBox()->isChecked());
    // Comparing pointers shows that discarding updates the existing row widgets instead of
    // building new ones.
    EXPECT_EQ(columns()->row(0), id) << "rows are kept by id";
}

TEST_F(StructureServerTest, AFailedLoadOffersRetryAndComingBackKeepsStagedEdits)
{
    if (!serverReady())
        return;
    // Renaming the table behind the editor's back makes its first load fail on the server, with a
    // message the view can show.
    await(connection->execute(QStringLiteral("ALTER TABLE %1 RENAME TO orders_away").arg(qualified("orders"))));
    open("orders");
    ASSERT_EQ(store->phase().kind, StructureEditorStore::Phase::Kind::Failed);
    ContentUnavailableView *failure = harness->view->failureView();
    ASSERT_TRUE(failure && failure->isVisible());
    EXPECT_EQ(failure->title(), QStringLiteral("Cannot Load Structure"));
    EXPECT_EQ(failure->description(), store->phase().message);
    EXPECT_FALSE(failure->description().isEmpty());
    saveSettledScreenshot(&harness->window, QStringLiteral("structure-load-failed"));

    await(connection->execute(
        QStringLiteral("ALTER TABLE %1 RENAME TO orders").arg(qualified(QStringLiteral("orders_away")))));
    // The loading view is examined straight after the click, before waitForLoad() runs the event
    // loop in which the load could end and replace it.
    harness->view->retryButton()->click();
    ASSERT_NE(harness->view->loadingView(), nullptr);
    EXPECT_TRUE(harness->view->loadingView()->isVisible());
    const QLabel *loading = harness->view->loadingView()->findChild<QLabel *>();
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->text(), QStringLiteral("Loading structure…"));
    waitForLoad();
    ASSERT_EQ(store->phase(), StructureEditorStore::Phase::loaded());
    EXPECT_TRUE(harness->view->sectionsView()->isVisible());

    retype(columnRow("note")->nameField(), QStringLiteral("remark"));
    const int loadsBefore = loads;
    harness->view->hide();
    harness->view->show();
    // Gives a load started by showing the view time to ask for its connection, so that the
    // unchanged count means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, loadsBefore) << "coming back does not reload";
    EXPECT_EQ(store->phase(), StructureEditorStore::Phase::loaded());
    EXPECT_NE(columnRow("remark"), nullptr);
}

TEST_F(StructureServerTest, PersistingRunsTheStagedDDLAndTheCatalogFollows)
{
    if (!serverReady())
        return;
    open("orders");
    retype(columnRow("note")->nameField(), QStringLiteral("remark"));
    columns()->header()->addButton()->click();
    // The table has five loaded columns in rows 0 to 4, so the added one is row 5. The added index
    // is row 3 for the same reason, after three loaded ones.
    StructureColumnRow *added = columns()->row(5);
    retype(added->nameField(), QStringLiteral("shipped_at"));
    // The entry is picked by position, so a change to the menu's order would stage another type
    // here.
    added->typeMenu()->actions()[18]->trigger(); // timestamptz
    indexes()->header()->addButton()->click();
    StructureIndexRow *index = indexes()->row(3);
    retype(index->nameField(), QStringLiteral("orders_shipped"));
    retype(index->columnsField(), QStringLiteral("shipped_at, status"));
    indexRow("orders_note")->dropButton()->click();
    // The old key is dropped and a new one is added on the same column in one persist. The new one
    // goes into row 1, since the dropped key keeps row 0 until the table is read again.
    keys()->row(0)->dropButton()->click();
    keys()->header()->addButton()->click();
    StructureForeignKeyRow *key = keys()->row(1);
    retype(key->columnsField(), QStringLiteral("customer_id"));
    retype(key->tableField(), QStringLiteral("customers"));
    retype(key->referencedColumnsField(), QStringLiteral("id"));

    persistAndWait();
    ASSERT_EQ(store->persistError(), std::nullopt);
    EXPECT_FALSE(store->hasPendingChanges());
    const TableInfo info = catalog("orders");
    QStringList names;
    for (const ColumnInfo &column : info.columns)
        names.append(column.name);
    EXPECT_EQ(names, QStringList({"id", "customer_id", "status", "total", "remark", "shipped_at"}));
    // The catalog gives the type its full name, whatever alias was used to stage it.
    EXPECT_EQ(info.columns[5].typeName, QStringLiteral("timestamp with time zone"));
    QStringList indexNames;
    for (const IndexInfo &i : info.indexes)
        indexNames.append(i.name);
    // orders_note is gone, orders_shipped is new, and the primary key's index is again not listed.
    EXPECT_EQ(indexNames, QStringList({"orders_open", "orders_shipped", "orders_status"}));
    ASSERT_EQ(info.foreignKeys.size(), 1);
    EXPECT_EQ(info.foreignKeys[0].referencedTable, table(QStringLiteral("customers")));
    EXPECT_EQ(store->info(), info) << "the editor shows the table as read back";
    EXPECT_EQ(harness->view->extrasSections()->script()->text(), TableDDL::createScript(info, store->dialect()));
    // Only the new key remains, and now that it has been loaded from the server its row is locked
    // like the original one was.
    EXPECT_EQ(keys()->rows().size(), 1);
    EXPECT_TRUE(keys()->row(0)->isLocked());
}

// A column the server fills shows how, read-only, where a default would be: typing there stages
// nothing, and a persist of another change leaves such columns as they were.
TEST_F(StructureServerTest, ColumnsTheServerFillsShowTheirClauseAndStayAsTheyAre)
{
    if (!serverReady())
        return;
    await(connection->execute(
        QStringLiteral("CREATE TABLE %1 (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, a integer, b text, "
                       "twice integer GENERATED ALWAYS AS (a * 2) STORED, "
                       "k bigint GENERATED BY DEFAULT AS IDENTITY (START WITH 10 INCREMENT BY 5))")
            .arg(qualified(QStringLiteral("g")))));
    const TableInfo before = catalog("g");
    open("g");
    ASSERT_EQ(store->phase(), StructureEditorStore::Phase::loaded()) << store->phase().message.toStdString();
    // The server returns the generated expression as (a * 2), with its own parentheses, and the
    // clause adds another pair around it. That is why the text for "twice" has two.
    const struct {
        const char *column;
        const char *shown;
    } filled[] = {
        {"id", "GENERATED ALWAYS AS IDENTITY"},
        {"twice", "GENERATED ALWAYS AS ((a * 2)) STORED"},
        {"k", "GENERATED BY DEFAULT AS IDENTITY (START WITH 10 INCREMENT BY 5)"},
    };
    for (const auto &f : filled) {
        QLineEdit *field = columnRow(f.column)->defaultField();
        EXPECT_EQ(field->text(), QString::fromUtf8(f.shown)) << f.column;
        EXPECT_TRUE(field->isReadOnly()) << f.column;
        retype(field, QStringLiteral("7"));
        EXPECT_EQ(field->text(), QString::fromUtf8(f.shown)) << f.column;
    }
    EXPECT_FALSE(columnRow("a")->defaultField()->isReadOnly());
    EXPECT_FALSE(store->hasPendingChanges());

    // Renames a column the server does not fill, so that there is something to persist.
    retype(columnRow("b")->nameField(), QStringLiteral("note"));
    persistAndWait();
    ASSERT_EQ(store->persistError(), std::nullopt);
    const TableInfo after = catalog("g");
    ASSERT_EQ(after.columns.size(), before.columns.size());
    // Index 2 is left out because it is the renamed column. The others must match in full,
    // including their identity and generation details.
    for (const int i : {0, 1, 3, 4})
        EXPECT_EQ(after.columns[i], before.columns[i]) << i;
    EXPECT_EQ(after.columns[2].name, QStringLiteral("note"));
    EXPECT_EQ(columnRow("twice")->defaultField()->text(), QStringLiteral("GENERATED ALWAYS AS ((a * 2)) STORED"));
}

// The editor stays editable while a persist runs, and what is typed meanwhile stays staged.
TEST_F(StructureServerTest, EditsMadeWhileAPersistRunsStayStaged)
{
    if (!serverReady())
        return;
    open("orders");
    retype(columnRow("note")->nameField(), QStringLiteral("remark"));
    const int before = host.finished;
    // The wait is written out in this test because persistAndWait() would leave no moment to type
    // between start and end. With a Local tag no question is asked, so the store is already
    // persisting when this call returns.
    harness->view->structureEditActions().persist();
    ASSERT_TRUE(store->isPersisting());
    StructureColumnRow *status = columnRow("status");
    ASSERT_TRUE(status->defaultField()->isEnabled());
    retype(status->defaultField(), QStringLiteral("'open'::text"));

    ASSERT_TRUE(waitUntil([&] { return host.finished > before && !store->isPersisting(); }));
    waitForLoad();
    ASSERT_EQ(store->persistError(), std::nullopt);
    const TableInfo info = catalog("orders");
    EXPECT_EQ(info.columns[4].name, QStringLiteral("remark"));
    // The run used the draft as it was at its start: the rename reached the server, while the new
    // default did not. The reload then keeps that default as a pending change on top of the fresh
    // table.
    EXPECT_EQ(info.columns[2].defaultExpression, QStringLiteral("'new'::text")) << "typed after the run began";
    EXPECT_TRUE(store->hasPendingChanges());
    EXPECT_EQ(columnRow("status")->defaultField()->text(), QStringLiteral("'open'::text"));
    EXPECT_NE(columnRow("remark"), nullptr);
}

TEST_F(StructureServerTest, AFailingStatementLeavesTheTableAndTheDraftAsTheyWere)
{
    if (!serverReady())
        return;
    open("orders");
    const TableInfo before = catalog("orders");
    retype(columnRow("note")->nameField(), QStringLiteral("remark"));
    // A valid rename is staged beside the unknown type. If the statements were not undone
    // together, the rename could remain in the catalog and the comparison with before would fail.
    retype(columnRow("total")->typeField(), QStringLiteral("no_such_type"));
    // A copy of the draft, taken to show that the failure changes none of the staged edits.
    const TableDraft staged = store->draft();

    persistAndWait();
    ASSERT_TRUE(store->persistError().has_value());
    EXPECT_TRUE(store->persistError()->contains(QStringLiteral("no_such_type")));
    EXPECT_EQ(catalog("orders"), before);
    EXPECT_EQ(store->draft(), staged);
    QMessageBox *alert = harness->view->persistErrorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), *store->persistError());
    // Closing the alert clears the error but not the draft, so the user can correct the type and
    // persist again.
    alert->buttons()[0]->click();
    EXPECT_EQ(store->persistError(), std::nullopt);
    EXPECT_TRUE(store->hasPendingChanges());
}

TEST_F(StructureServerTest, OnAProductionConnectionThePersistAsksFirst)
{
    if (!serverReady())
        return;
    open("orders");
    // Set after the editor was opened, which works because the host reads the tag when persist is
    // pressed.
    host.tag = EnvironmentTag::Production;
    retype(columnRow("note")->nameField(), QStringLiteral("remark"));

    // Answer 1 is Cancel. The host still counts the declined run as finished, so persistAndWait()
    // returns.
    harness->seams.alertAsker->answers = {1};
    persistAndWait();
    ASSERT_EQ(harness->seams.alertAsker->questions.size(), 1);
    EXPECT_EQ(harness->seams.alertAsker->questions[0].title, QStringLiteral("Run DDL on a production database?"));
    EXPECT_EQ(catalog("orders").columns[4].name, QStringLiteral("note")) << "declined: nothing ran";
    EXPECT_TRUE(store->hasPendingChanges());

    // Answer 0 is Run. The question count rises to 2 because an earlier answer is not remembered,
    // and the edit kept from the declined attempt is what gets persisted.
    harness->seams.alertAsker->answers = {0};
    persistAndWait();
    EXPECT_EQ(harness->seams.alertAsker->questions.size(), 2);
    EXPECT_EQ(catalog("orders").columns[4].name, QStringLiteral("remark"));
    EXPECT_FALSE(store->hasPendingChanges());
}
