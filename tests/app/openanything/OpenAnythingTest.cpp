/*
 * Exercises the quick-open panel on a real PostgreSQL schema: a query goes into the model, the
 * model merges catalog objects with saved query files into rows, and opening a row adds a tab to
 * the workspace and calls the dismiss callback. The fixture creates the database objects, the
 * workspace over them and a temporary folder for the query files. Tests write their files and load
 * the catalog at the moment their scenario needs, then start a model and search it. Rows are
 * recomputed after a delay, so the helpers wait for them to settle before a test reads them. The
 * last test leaves the fixture's model aside and drives a complete view with keys, clicks and a
 * paste.
 */
#include "support/ServerSchemaTest.h"

#include "app/base/AppFonts.h"
#include "app/openanything/OpenAnythingListModel.h"
#include "app/openanything/OpenAnythingModel.h"
#include "app/openanything/OpenAnythingView.h"
#include "app/shell/OpenAnythingOverlay.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/CatalogCache.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SQLEditorStore.h"
#include "support/ConnectionHandOver.h"
#include "support/WaitUntil.h"
#include "support/app/Screenshot.h"
#include "support/app/SearchPaste.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace pelidor::test {
namespace {

// A workspace over the test database with the objects of one schema, and a folder of saved
// queries. The object names start with "zqx" so that no other test's objects match.
class OpenAnythingTest : public ServerSchemaTest
{
protected:
    OpenAnythingTest() : ServerSchemaTest(QStringLiteral("quickopen")) {}

    void SetUp() override
    {
        // The base class prepares the connection and schema used below. When the server is not
        // ready the fixture stops here with its pointers still null, which is why each test makes
        // the same check before it touches them.
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        ASSERT_TRUE(m_folder.isValid());
        // One object of each kind that a search can bring up: table, view, materialized view,
        // sequence and function. Tests count on exactly these five, so another object named zqx
        // here changes their expected numbers.
        for (const QString &statement : {
                 QStringLiteral("CREATE TABLE %1.zqx_orders (id int)"),
                 QStringLiteral("CREATE VIEW %1.zqx_order_view AS SELECT 1 AS one"),
                 QStringLiteral("CREATE MATERIALIZED VIEW %1.zqx_order_totals AS SELECT 1 AS one"),
                 QStringLiteral("CREATE SEQUENCE %1.zqx_order_seq"),
                 QStringLiteral("CREATE FUNCTION %1.zqx_order_count() RETURNS int LANGUAGE sql AS 'SELECT 1'"),
             })
            await(connection->execute(statement.arg(quotedSchema())));
        m_workspace = std::make_unique<ConnectionWorkspace>(
            QUuid::createUuid(), pg.database, std::make_shared<PostgresSQLDialect>(), EnvironmentTag::Local,
            [] { return AppPreferences{}; }, std::nullopt, providerOf(connection), CatalogCache::defaultLimit);
        m_savedQueries = std::make_unique<SavedQueriesModel>(m_folder.path());
    }

    // The order matters: the model was given raw pointers to the workspace and the saved queries,
    // so it goes before either of them. The workspace is torn down before the base class does its
    // own cleaning up, and is null if SetUp() returned early.
    void TearDown() override
    {
        m_view.reset();
        m_model.reset();
        if (m_workspace)
            m_workspace->teardown();
        m_workspace.reset();
        ServerSchemaTest::TearDown();
    }

    // Activation only starts the load; the catalog is an empty optional until it finishes. The
    // ASSERT leaves this helper alone, so a test that calls it carries on after a timeout with the
    // failure recorded.
    void loadCatalog()
    {
        m_workspace->activate();
        ASSERT_TRUE(waitUntil([&] { return m_workspace->catalog().has_value(); }));
    }

    // The file is closed, and so flushed, when `file` goes out of scope at the return. A function
    // with a return value cannot use ASSERT, hence the EXPECT.
    QString writeQuery(const QString &name, const QString &text = QStringLiteral("SELECT 1;"))
    {
        const QString path = m_folder.filePath(name + QStringLiteral(".sql"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }

    // A started model whose saved queries are listed.
    OpenAnythingModel &startModel()
    {
        m_model = std::make_unique<OpenAnythingModel>(m_workspace.get(), m_savedQueries.get(),
                                                      [this] { ++m_dismissed; });
        // The spy has to exist before start(), or a signal emitted inside start() would be missed.
        // wait() reports only signals that arrive while it waits, so the size check accepts one
        // that had already come.
        QSignalSpy listed(m_model.get(), &OpenAnythingModel::focusRequested);
        m_model->start();
        EXPECT_TRUE(listed.wait(60'000) || listed.size() == 1);
        return *m_model;
    }

    // Types the query and waits for the rows it brings.
    void search(const QString &text)
    {
        m_model->setQuery(text);
        // makeItems() gives the rows that the present query and catalog call for, so equality
        // means the model has caught up. The rows may be equal from the outset while a recompute
        // is still due, so the quiet period of twice the delay then checks that no further change
        // follows and the caller reads settled rows.
        EXPECT_TRUE(waitUntil([&] { return m_model->items() == m_model->makeItems(); }));
        QSignalSpy settled(m_model.get(), &OpenAnythingModel::itemsChanged);
        EXPECT_FALSE(settled.wait(int(OpenAnythingModel::recomputeDelay.count()) * 2));
    }

    QStringList rowTexts() const
    {
        QStringList texts;
        for (const OpenAnythingItem &item : m_model->items())
            texts.append(item.text());
        return texts;
    }

    // The rows of this test's own schema (tests running beside it have objects of the same names).
    QStringList ownRows() const
    {
        // The schema name and its dot are escaped so that they match literally. Saved queries drop
        // out as well, since their rows show a bare name without a schema.
        return rowTexts().filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(schema + '.')));
    }

    // The form in which a row shows an object, without SQL quoting; statements sent to the server
    // use quotedSchema() instead.
    QString qualified(const QString &name) const { return schema + QLatin1Char('.') + name; }

    QList<WorkspaceTab> tabs() const { return m_workspace->tabs().tabs(); }

    QTemporaryDir m_folder;
    std::unique_ptr<ConnectionWorkspace> m_workspace;
    std::unique_ptr<SavedQueriesModel> m_savedQueries;
    std::unique_ptr<OpenAnythingModel> m_model;
    std::unique_ptr<QWidget> m_view;
    // Counts the calls of the dismiss callback. The callback does nothing else, so a model or view
    // stays usable after it has asked to be closed.
    int m_dismissed = 0;
};

// Thirteen files are written but an empty query lists ten: "Zed", "alpha" and q01 to q08. Capital
// Z sorts before small a, and q09, q10 and "zqx notes" fall beyond the limit.
TEST_F(OpenAnythingTest, EmptyQueryAndUnloadedCatalogListOnlySavedQueries)
{
    if (!serverReady())
        return;
    // Padding to two digits keeps name order and number order the same: unpadded, q10 would sort
    // before q2.
    for (int i = 1; i <= 10; ++i)
        writeQuery(QStringLiteral("q%1").arg(i, 2, 10, QLatin1Char('0')));
    writeQuery(QStringLiteral("alpha"));
    writeQuery(QStringLiteral("Zed"));
    writeQuery(QStringLiteral("zqx notes"));
    OpenAnythingModel &model = startModel();
    ASSERT_TRUE(waitUntil([&] { return !model.items().isEmpty(); }));
    EXPECT_EQ(rowTexts(), QStringList({"Zed", "alpha", "q01", "q02", "q03", "q04", "q05", "q06", "q07", "q08"}));

    // No catalog yet: a query finds saved queries only.
    search(QStringLiteral("zqx"));
    EXPECT_EQ(rowTexts(), QStringList({"zqx notes"}));

    // The rows follow the query, not the catalog: a new query finds the loaded objects.
    loadCatalog();
    // The model already holds the query "zqx" from before the load, so going through "zqx " makes
    // the second "zqx" a real change. The trailing space occurs in "zqx notes" but in none of the
    // schema's object names, so this step still finds the saved query alone.
    search(QStringLiteral("zqx "));
    EXPECT_EQ(rowTexts(), QStringList({"zqx notes"}));
    search(QStringLiteral("zqx"));
    // The five objects made in SetUp(). Only rows of this schema are counted because tests running
    // beside this one may add their own.
    EXPECT_EQ(ownRows().size(), 5);
    EXPECT_EQ(rowTexts().constLast(), "zqx notes");
}

TEST_F(OpenAnythingTest, FortyBestObjectsComeBeforeTheSavedQueries)
{
    if (!serverReady())
        return;
    // The tables have to exist before loadCatalog() reads the schema. Their zqm prefix keeps the
    // fixture's zqx objects out of the result, so 45 matching tables compete for the 40 object
    // rows and five are left out.
    for (int i = 1; i <= 45; ++i)
        await(connection->execute(QStringLiteral("CREATE TABLE %1.zqm_table_%2 (id int)").arg(quotedSchema()).arg(i)));
    writeQuery(QStringLiteral("zqm"));
    loadCatalog();
    OpenAnythingModel &model = startModel();
    search(QStringLiteral("zqm"));
    // 40 objects plus one saved query. The saved query keeps its row although the objects have
    // used up their limit, and it stays last although its name equals the query exactly.
    ASSERT_EQ(model.items().size(), 41);
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(model.items()[i].object(), nullptr) << i;
    ASSERT_NE(model.items()[40].savedQuery(), nullptr);
    EXPECT_EQ(model.items()[40].text(), "zqm");
}

TEST_F(OpenAnythingTest, OpensEachKindTheWayItIsBrowsed)
{
    if (!serverReady())
        return;
    const QString savedPath = writeQuery(QStringLiteral("zqx saved"), QStringLiteral("SELECT 42;"));
    // The file has to exist while the model lists the folder; it is deleted further down, once its
    // row is known.
    const QString gonePath = writeQuery(QStringLiteral("zqx gone"));
    loadCatalog();
    OpenAnythingModel &model = startModel();

    // Return without rows keeps the panel.
    search(QStringLiteral("no such thing at all"));
    ASSERT_TRUE(model.items().isEmpty());
    model.openSelected();
    EXPECT_EQ(m_dismissed, 0);

    // Searches by the name and opens the row showing `text`.
    const auto choose = [&](const QString &name, const QString &text) {
        // indexOf() gives -1 when the row is missing, which the check reports with the text that
        // was looked for. The dismissals are compared before and after, so each opened row must
        // close the panel exactly once.
        search(name);
        const int row = int(rowTexts().indexOf(text));
        EXPECT_GE(row, 0) << text.toStdString();
        model.setSelection(row);
        const int dismissedBefore = m_dismissed;
        model.openSelected();
        EXPECT_EQ(m_dismissed, dismissedBefore + 1) << text.toStdString();
    };
    // Empty both when no tab is open and when the last tab does not show a table, so comparing it
    // with an identifier is valid in either case.
    const auto lastTable = [&]() -> std::optional<TableIdentifier> {
        return tabs().isEmpty() ? std::nullopt : tabs().constLast().kind.tableIdentifier();
    };

    // Tables, views and materialized views all open as a table tab identified by schema and name.
    for (const QString name : {"zqx_orders", "zqx_order_view", "zqx_order_totals"}) {
        choose(name, qualified(name));
        EXPECT_EQ(lastTable(), (TableIdentifier{schema, name}));
    }
    qsizetype opened = tabs().size();
    choose(QStringLiteral("zqx_order_seq"), qualified(QStringLiteral("zqx_order_seq")));
    // A sequence has nothing to browse: choose() has already checked that the panel closed, and
    // here the number of tabs stays the same.
    EXPECT_EQ(tabs().size(), opened);

    choose(QStringLiteral("zqx_order_count"), qualified(QStringLiteral("zqx_order_count")));
    // A function opens in an SQL tab titled with its bare name, without the schema. The ASSERT
    // stops the test before the last tab is read if none was added.
    ASSERT_EQ(tabs().size(), opened + 1);
    EXPECT_EQ(tabs().constLast().kind.which(), WorkspaceTab::Kind::Case::Sql);
    EXPECT_EQ(tabs().constLast().title, "zqx_order_count");

    // A saved query opens once its file is read, after the panel has gone.
    opened = tabs().size();
    choose(QStringLiteral("zqx saved"), QStringLiteral("zqx saved"));
    ASSERT_TRUE(waitUntil([&] { return tabs().size() == opened + 1; }));
    // The tab is only a descriptor; its text and its file are held by the editor store, which is
    // looked up by the tab's id. The store has to be bound to the file it was read from as well as
    // contain its text.
    SQLEditorStore *store = m_workspace->ensureSQLStore(tabs().constLast().id);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->text(), "SELECT 42;");
    EXPECT_EQ(store->boundFileURL(), savedPath);

    // One that can no longer be read closes the panel and opens nothing.
    QFile::remove(gonePath);
    opened = tabs().size();
    // The file is already gone, yet choose() still expects to find its row and to see the panel
    // dismissed.
    choose(QStringLiteral("zqx gone"), QStringLiteral("zqx gone"));
    // The read finishes after the dismissal, so half a second is allowed for a late tab to show
    // itself. The count taken before choose() also catches a tab that was added before this spy
    // existed.
    QSignalSpy tabsChanged(m_workspace.get(), &ConnectionWorkspace::tabsChanged);
    EXPECT_FALSE(tabsChanged.wait(500));
    EXPECT_EQ(tabs().size(), opened);
}

// A name whose bidirectional control would make it read as another shows the control as a mark;
// the row opens the table by its name as it is.
TEST_F(OpenAnythingTest, ANameShowsItsBidiControlsAndOpensAsItIs)
{
    if (!serverReady())
        return;
    // U+202E reverses the display of what follows, so this table would read as "xqz.png". The dot
    // inside the name also shows whether schema and name are kept apart and not split again from
    // the joined text.
    const QString name = QStringLiteral("\u202Egnp.zqx");
    await(connection->execute(QStringLiteral("CREATE TABLE %1.\"%2\" (id int)").arg(quotedSchema(), name)));
    loadCatalog();
    OpenAnythingModel &model = startModel();
    OpenAnythingListModel list(&model, QColor(Qt::blue), 22);
    search(QStringLiteral("gnp.zqx"));
    // The model's own text keeps the raw character, and the mark appears only in what the list
    // model hands to the view. Opening therefore works with the real name.
    const int row = int(rowTexts().indexOf(qualified(name)));
    ASSERT_GE(row, 0);
    EXPECT_EQ(list.index(row, 0).data().toString(), schema + QStringLiteral(".\u27E8U+202E\u27E9gnp.zqx"));
    model.setSelection(row);
    model.openSelected();
    ASSERT_FALSE(tabs().isEmpty());
    EXPECT_EQ(tabs().constLast().kind.tableIdentifier(), (TableIdentifier{schema, name}));
}

TEST_F(OpenAnythingTest, PanelTypesMovesWrapsOpensAndDismisses)
{
    if (!serverReady())
        return;
    writeQuery(QStringLiteral("zqx report"));
    loadCatalog();
    QWidget window;
    window.resize(900, 600);
    // The overlay is a child of the window on the stack, so it is destroyed at the end of the test
    // body, before TearDown() takes the workspace away.
    auto *overlay = new OpenAnythingOverlay(&window);
    auto *view = new OpenAnythingView(
        m_workspace.get(), m_savedQueries.get(), [this] { ++m_dismissed; }, AppFonts::defaultFonts());
    // The view makes its own model and m_model stays null here, so startModel() and search()
    // cannot be used in this test.
    OpenAnythingModel &model = *view->model();
    // Watches the list model for the rest of the test and aborts if its signals and row counts
    // ever disagree while the rows change.
    QAbstractItemModelTester tester(view->list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    overlay->setPanel(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLineEdit *field = view->field();
    EXPECT_EQ(field->placeholderText(), "Open table, view, function or saved query…");
    EXPECT_EQ(view->geometry().top(), OpenAnythingOverlay::panelTopMargin);
    EXPECT_EQ(view->width(), OpenAnythingView::panelWidth);
    EXPECT_EQ(view->list()->height(), OpenAnythingView::listHeight);
    // The catalog is loaded, but an empty query lists saved queries only, so there is a single
    // row. The keys below need the field to have the focus first.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus() && model.items().size() == 1; }));
    EXPECT_EQ(model.items()[0].text(), "zqx report");

    // Keys typed in a burst recompute the rows once, after the pause; the highlight goes back to
    // the first row at once.
    model.setSelection(0);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(model.selection(), 0); // one row: Down wraps onto itself
    QSignalSpy recomputed(&model, &OpenAnythingModel::itemsChanged);
    QTest::keyClicks(field, QStringLiteral("zqx"));
    EXPECT_EQ(model.query(), "zqx");
    // Three keys have changed the query at once but not yet the rows. One change follows, and the
    // quiet time of three delays shows that the other keys did not bring changes of their own.
    EXPECT_EQ(recomputed.size(), 0);
    ASSERT_TRUE(recomputed.wait());
    EXPECT_FALSE(recomputed.wait(int(OpenAnythingModel::recomputeDelay.count()) * 3));
    EXPECT_EQ(recomputed.size(), 1);
    const qsizetype count = model.items().size();
    // Five objects and one saved query. More are allowed, since schemas of tests running at the
    // same time may hold objects with the same names.
    ASSERT_GE(count, 6);
    EXPECT_EQ(view->list()->model()->rowCount(), count);
    // Every kind's symbol comes in one size, so that the texts line up.
    for (int row = 0; row < count; ++row) {
        const auto symbol = view->list()->model()->index(row, 0).data(Qt::DecorationRole).value<QPixmap>();
        EXPECT_EQ(symbol.deviceIndependentSize().toSize(), view->list()->iconSize()) << row;
    }

    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(model.selection(), count - 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(model.selection(), 0);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(model.selection(), 1);
    // Shortens the query to "zq", which moves the highlight from row 1 back to row 0 before the
    // rows are recomputed.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(model.selection(), 0);
    QTest::keyClicks(field, QStringLiteral("x"));
    // The rows have to match "zqx" again before the screenshot and before the clicks below rely on
    // them.
    EXPECT_TRUE(waitUntil([&] { return model.items() == model.makeItems(); }));
    EXPECT_EQ(field->text(), "zqx");
    saveScreenshot(&window, QStringLiteral("open-anything"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(m_dismissed, 1);
    EXPECT_EQ(field->text(), "zqx"); // the key never reached the field

    // Return opens the highlighted row; a click opens the row under the pointer.
    const qsizetype opened = tabs().size();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(m_dismissed, 2);
    int table = 0;
    // The position of the table depends on ranking and on objects of other schemas, so it is
    // looked up by its text. If it is missing, the loop ends at the row count and the assertion
    // below fails.
    while (table < model.items().size() && model.items()[table].text() != qualified(QStringLiteral("zqx_orders")))
        ++table;
    ASSERT_LT(table, model.items().size());
    const QModelIndex index = view->list()->model()->index(table, 0);
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list widget around it.
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualRect(index).center());
    EXPECT_EQ(model.selection(), table);
    EXPECT_EQ(m_dismissed, 3);
    ASSERT_FALSE(tabs().isEmpty());
    EXPECT_EQ(tabs().constLast().kind.tableIdentifier(), (TableIdentifier{schema, QStringLiteral("zqx_orders")}));
    // Only growth is checked, because which row Return opened depends on the ranking and may be
    // this very table.
    EXPECT_GT(tabs().size(), opened);

    // A megabyte pasted is searched by the field's first characters, and the panel says so.
    const QString pasted(1 << 20, u'q');
    pasteInto(field, pasted);
    // The field already held the three characters "zqx", so the paste fills the remaining
    // textLimit - 3 places and the rest is cut.
    EXPECT_EQ(model.query(), QStringLiteral("zqx") + pasted.left(kit::SearchField::textLimit - 3));
    EXPECT_TRUE(saysItWasCut(field));
    ASSERT_TRUE(waitUntil([&] { return model.items().isEmpty(); }));
}

} // namespace
} // namespace pelidor::test
