// The grid's model and the cell inspector over a real table tab store on the test PostgreSQL:
// the model stays consistent while the store stages, reloads and pages; the inspector takes
// uncut values from the page, reads cut ones again exactly once, and tells when the row is gone.

#include "GridTestSupport.h"

#include "app/grid/DataGridView.h"
#include "app/grid/GridModel.h"
#include "app/tabletab/CellInspectorView.h"
#include "app/tabletab/TableTabGridSource.h"
#include "core/workspace/TableTabStore.h"
#include "support/ConnectionHandOver.h"
#include "support/ServerSchemaTest.h"
#include "support/ToolTestSupport.h"
#include "support/WaitUntil.h"
#include "support/app/AccessibleToggle.h"
#include "support/app/RecordingSeams.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Mode = CellInspectorMode;

// Row 0 is id 1: its text is 5 × 300 = 1500 characters and its bytes are 2 × 300 = 600, lengths
// the tests below count on. Row 1 is id 2.
const char *const FixtureStatements[] = {
    "CREATE TABLE %1.cells (id int PRIMARY KEY, t text, b bytea, j json, jb jsonb)",
    // Row 0's text and bytes are longer than a grid cell holds.
    "INSERT INTO %1.cells VALUES (1, repeat('long ', 300), decode(repeat('00ff', 300), 'hex'), "
    "'{\"b\": 1, \"a\": [true, null]}', '{\"z\": \"/\"}'), (2, 'plain', '\\x616263', '42', '[]')",
};

// Gives each test a fresh table and a store that has loaded it. Tests address rows by their place
// on the page and tell a value taken from the page from one read again by how often the store
// asked for a connection.
class GridServerTest : public ServerSchemaTest
{
protected:
    GridServerTest() : ServerSchemaTest(QStringLiteral("grid_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        // The return ends only SetUp and leaves the store null, so each test asks serverReady()
        // again before it touches the store.
        if (!serverReady())
            return;
        runInSchema(connection, FixtureStatements);
        std::shared_ptr<DatabaseConnection> shared = connection;
        // Counts each request before passing it on. The lambda points into the fixture, so the
        // store that keeps it must not outlive the fixture.
        const ConnectionProvider provider = [this, shared](QString database) {
            ++connectionRequests;
            return providerOf(shared)(std::move(database));
        };
        store = std::make_unique<TableTabStore>(table(QStringLiteral("cells")), pg.database,
                                                std::make_shared<PostgresSQLDialect>(), provider, 300, 0,
                                                HistoryRecorder());
        // The sort is set before the first load: without an ORDER BY, PostgreSQL promises no
        // order, and row 0 could be either id.
        store->restoreBrowseState({.sort = SortDescriptor{QStringLiteral("id"), true}});
        store->activate();
        ASSERT_TRUE(waitUntil([&] { return store->phase() == TableTabStore::Phase::loaded(); }));
        ASSERT_EQ(store->displayRows().size(), 2);
    }

    void TearDown() override
    {
        // The store goes before the base class tears down, since its provider still holds the
        // connection.
        store.reset();
        ServerSchemaTest::TearDown();
    }

    // An inspector whose loading and rendering have ended.
    std::unique_ptr<CellInspectorView> inspect(int row, const char *column)
    {
        auto view = std::make_unique<CellInspectorView>(store.get(), row, QString::fromUtf8(column), seams.seams());
        view->resize(460, 320);
        // Loaded alone is not enough, as the rendering comes after it, while a failed view never
        // gets one. A value that renders as an empty string would therefore wait here until the
        // time runs out.
        EXPECT_TRUE(waitUntil([&] {
            return view->state() == InspectorPanel::State::Failed
                   || (view->state() == InspectorPanel::State::Loaded && !view->rendered().isEmpty());
        }));
        return view;
    }

    RecordingSeams seams;
    std::unique_ptr<TableTabStore> store;
    // Tests compare this with a count taken beforehand, not with zero.
    int connectionRequests = 0;
};

} // namespace

TEST_F(GridServerTest, ModelFollowsTheStoreWithRowSignalsAndResetsOnlyForANewPage)
{
    if (!serverReady())
        return;
    TableTabGridSource source(store.get());
    DataGridView grid(&source, seams.seams());
    GridModel &model = *grid.gridModel();
    // Checks the model's consistency on its signals, and Fatal ends the program at the first
    // breach instead of only logging it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_TRUE(model.columns()[0].isEditable);
    EXPECT_EQ(model.columns()[2].typeName, QStringLiteral("bytea"));

    grid.setColumnWidth(1, 333);
    ASSERT_EQ(store->stageEdit({1}, QStringLiteral("t"), QStringLiteral("edited")), std::nullopt);
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("edited"));
    EXPECT_EQ(model.rowState(1), RowEditState::Updated);
    // The staged row joins the two loaded ones at the end, and discardEdits below takes it away
    // again with the edit and the delete.
    ASSERT_TRUE(store->addInsertRow());
    EXPECT_EQ(model.rowCount(), 3);
    store->toggleDelete({0});
    EXPECT_EQ(model.rowState(0), RowEditState::Deleted);
    store->discardEdits();
    EXPECT_EQ(model.rowCount(), 2);
    // The edit, insert, delete and discard must all have reached the model as row signals. A reset
    // would also make a view forget its selection and current cell.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(grid.columnWidth(1), 333) << "a dragged width survives staged edits";

    store->cycleSort(QStringLiteral("id")); // descending: a new page
    // The reset is awaited first, so that the phase check after it cannot pass on the page loaded
    // before the sort.
    ASSERT_TRUE(waitUntil([&] { return resets.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return store->phase() == TableTabStore::Phase::loaded(); }));
    EXPECT_EQ(model.sortDescriptor(), (SortDescriptor{QStringLiteral("id"), false}));
    // Descending order puts id 2 on top.
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("2"));
}

// A generated column's cells are read-only where the other columns take edits, and its header
// says why.
TEST_F(GridServerTest, AGeneratedColumnIsReadOnlyAndItsHeaderSaysWhy)
{
    if (!serverReady())
        return;
    const char *const statements[] = {
        "CREATE TABLE %1.gen (id integer PRIMARY KEY, a integer, twice integer GENERATED ALWAYS AS (a * 2) STORED)",
        "INSERT INTO %1.gen VALUES (1, 10)",
    };
    runInSchema(connection, statements);
    // Declared before the source and the grid that read from it, so it is destroyed after them.
    TableTabStore gen(table(QStringLiteral("gen")), pg.database, std::make_shared<PostgresSQLDialect>(),
                      providerOf(connection), 300, 0, HistoryRecorder());
    gen.activate();
    ASSERT_TRUE(waitUntil([&] { return gen.phase() == TableTabStore::Phase::loaded(); }));
    TableTabGridSource source(&gen);
    DataGridView grid(&source, seams.seams());
    const GridModel &model = *grid.gridModel();
    ASSERT_EQ(model.columnCount(), 3);
    // The plain column next to it shows that the table as a whole takes edits, so the missing flag
    // on column 2 comes from that column alone.
    EXPECT_TRUE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.flags(model.index(0, 2)).testFlag(Qt::ItemIsEditable));
    const QString tip = model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("integer"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("“twice” is a generated column: the server computes its values")))
        << tip.toStdString();
}

TEST_F(GridServerTest, InspectorTakesUncutValuesFromThePageAndReadsCutOnesOnce)
{
    if (!serverReady())
        return;
    const int before = connectionRequests;
    // No mode is chosen here, so each value shows in the one its type opens in. A full hex line
    // has 16 × 2 digits and 15 blanks, 47 characters; 61 62 63 takes 8 of them, which leaves 39 to
    // pad.
    const struct {
        int row;
        const char *column;
        Mode mode;
        QString rendered;
    } uncut[] = {
        {1, "t", Mode::Text, QStringLiteral("plain")},
        {1, "j", Mode::Json, QStringLiteral("42")},
        {0, "j", Mode::Json, QStringLiteral("{\n  \"a\" : [\n    true,\n    null\n  ],\n  \"b\" : 1\n}")},
        {0, "jb", Mode::Json, QStringLiteral("{\n  \"z\" : \"\\/\"\n}")},
        {1, "b", Mode::Hex,
         QStringLiteral("00000000  61 62 63") + QString(39, QLatin1Char(' ')) + QStringLiteral("  |abc|")},
    };
    for (const auto &c : uncut) {
        const auto view = inspect(c.row, c.column);
        EXPECT_EQ(view->mode(), c.mode) << c.column;
        EXPECT_EQ(view->rendered(), c.rendered) << c.column;
    }
    EXPECT_EQ(connectionRequests, before) << "no query for a value the page holds whole";

    // The page holds only the start of this text, so the inspector has to ask for a connection,
    // and just once.
    const auto text = inspect(0, "t");
    EXPECT_EQ(connectionRequests, before + 1);
    EXPECT_EQ(text->mode(), Mode::Text);
    EXPECT_EQ(text->rendered(), QStringLiteral("long ").repeated(300));
    saveScreenshot(*text, QStringLiteral("inspector-text"));

    const auto bytes = inspect(0, "b");
    EXPECT_EQ(connectionRequests, before + 2);
    EXPECT_EQ(bytes->mode(), Mode::Hex);
    // 600 bytes make 37 full lines of 16 and one of 8, so 38 lines with 37 line breaks between
    // them.
    EXPECT_EQ(bytes->rendered().count(QLatin1Char('\n')), 600 / 16);
    saveScreenshot(*bytes, QStringLiteral("inspector-hex"));

    // The user's mode is kept and Copy copies what is shown.
    bytes->modeButton(Mode::Text)->click();
    // The new rendering may come after the click returns, so the test waits for the text itself
    // and not just for the mode.
    ASSERT_TRUE(waitUntil([&] { return bytes->rendered().startsWith(QStringLiteral("0x00ff")); }));
    EXPECT_EQ(bytes->mode(), Mode::Text);
    bytes->copyButton()->click();
    EXPECT_EQ(seams.clipboard->contents, bytes->rendered());
    EXPECT_EQ(connectionRequests, before + 2) << "a mode change reads nothing again";

    saveScreenshot(*inspect(0, "j"), QStringLiteral("inspector-json"));
}

TEST_F(GridServerTest, InspectorModesToggledByAssistiveTechnologyRenderAgain)
{
    if (!serverReady())
        return;
    const auto view = inspect(1, "b");
    ASSERT_EQ(view->mode(), Mode::Hex);
    ASSERT_TRUE(toggleAccessibly(view->modeButton(Mode::Text)));
    EXPECT_EQ(view->mode(), Mode::Text);
    // The mode alone would not show that the switch took effect: the hex dump of these three bytes
    // has to give way to their text form.
    ASSERT_TRUE(waitUntil([&] { return view->rendered() == QStringLiteral("0x616263"); }));
}

TEST_F(GridServerTest, InspectorTellsWhenTheRowIsGoneOrNotOnTheServerYet)
{
    if (!serverReady())
        return;
    // The page has rows 0 and 1 only. A row outside it and a column it lacks are told with the
    // same text as a row deleted on the server.
    const auto outside = inspect(7, "t");
    EXPECT_EQ(outside->failureText(), CellInspectorView::staleCellText);
    const auto unknownColumn = inspect(0, "nope");
    EXPECT_EQ(unknownColumn->failureText(), CellInspectorView::staleCellText);

    // The delete goes through a second connection, so the store's page still holds row 0 and its
    // cut text. Only a cut value shows the loss, because an uncut one would be taken from the
    // page.
    const std::shared_ptr<DatabaseConnection> other = connectUser(pg);
    await(other->execute(QStringLiteral("DELETE FROM %1 WHERE id = 1").arg(qualified(QStringLiteral("cells")))));
    await(other->close());
    const auto gone = inspect(0, "t");
    EXPECT_EQ(gone->failureText(), CellInspectorView::staleCellText);
    EXPECT_TRUE(gone->rendered().isEmpty());
    gone->copyButton()->click();
    // The failure text is not a value, so Copy must not put it on the clipboard.
    EXPECT_EQ(seams.clipboard->contents, QString());
    saveScreenshot(*gone, QStringLiteral("inspector-failed"));

    ASSERT_TRUE(store->addInsertRow());
    // With two loaded rows, the staged one is display row 2. It gets a plain widget with a label
    // in place of an inspector, and the test owns that widget.
    std::unique_ptr<QWidget> staged(
        CellInspectorView::forDisplayRow(store.get(), 2, QStringLiteral("t"), seams.seams()));
    ASSERT_EQ(qobject_cast<CellInspectorView *>(staged.get()), nullptr);
    EXPECT_EQ(staged->findChild<QLabel *>()->text(), QStringLiteral("Staged row — not on the server yet."));
}

TEST_F(GridServerTest, ClosingTheInspectorDropsItsQuery)
{
    if (!serverReady())
        return;
    // Another session holds the table, so the inspector's read waits on the server until it is closed.
    const LibpqConnection locker = connectAs(pg, true, pg.user, pg.password, pg.database);
    // LOCK TABLE works only inside a transaction, and the lock lasts until the ROLLBACK below.
    execute(locker.get(), QStringLiteral("BEGIN"));
    // ACCESS EXCLUSIVE is the one lock mode that also blocks a plain SELECT.
    execute(locker.get(),
            QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(qualified(QStringLiteral("cells"))));
    // Built directly and not by inspect(), which would wait for an end that the lock holds back.
    auto closed = std::make_unique<CellInspectorView>(store.get(), 0, QStringLiteral("t"), seams.seams());
    EXPECT_EQ(closed->state(), InspectorPanel::State::Loading);
    closed.reset();
    // The lock has to go before the next inspector reads, or that read would wait as well.
    execute(locker.get(), QStringLiteral("ROLLBACK"));
    // The connection is free again for the next one.
    const auto next = inspect(0, "t");
    EXPECT_EQ(next->rendered(), QStringLiteral("long ").repeated(300));
}
