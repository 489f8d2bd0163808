// The program's window over a root connected to the test server, driven by keys: opening and
// switching tabs gives the focus to the tab's main control, the tab's commands reach it wherever
// the focus is, Ctrl+S does what the focused control says, and a persist asks one question at a
// time. Real views and the window's own commands throughout.

#include "app/base/AppRoot.h"
#include "app/base/DisconnectGuard.h"
#include "app/base/SavedQueryNameDialog.h"
#include "app/base/WhenDone.h"
#include "app/grid/DataGridView.h"
#include "app/grid/GridDelegate.h"
#include "app/grid/GridModel.h"
#include "app/grid/TypedHeaderView.h"
#include "app/kit/RefusalNote.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/ShellTestHome.h"
#include "app/shell/ShellViews.h"
#include "app/sidebar/ConnectionRunView.h"
#include "app/sidebar/ConnectionsSidebarModel.h"
#include "app/sidebar/ConnectionsSidebarView.h"
#include "app/sidebar/ObjectBrowserActions.h"
#include "app/sidebar/ObjectBrowserModel.h"
#include "app/sidebar/ObjectBrowserView.h"
#include "app/sidebar/SidebarRowBand.h"
#include "app/sqleditor/ResultsFooter.h"
#include "app/sqleditor/ResultsPanelView.h"
#include "app/sqleditor/SQLEditorView.h"
#include "app/sqleditor/SQLTabView.h"
#include "app/sqleditor/SQLTextView.h"
#include "app/tabletab/FieldEditor.h"
#include "app/tabletab/RowDetailView.h"
#include "app/tabletab/TableDataToolbar.h"
#include "app/tabletab/TableDataPane.h"
#include "app/tabletab/TableFooterView.h"
#include "app/tabletab/TableTabHeader.h"
#include "app/tabletab/TableTabView.h"
#include "app/tabs/NewTableEditor.h"
#include "app/tabs/TabContentView.h"
#include "app/tabs/TabItemView.h"
#include "app/tabs/TabStripView.h"
#include "core/persistence/SessionSnapshot.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/util/JsonReader.h"
#include "core/util/LineBreaks.h"
#include "core/util/Promise.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/TableTabStore.h"
#include "core/postgres/PostgresTestSupport.h"
#include "core/sqleditor/SQLEditorTestSupport.h"
#include "support/AwaitTask.h"
#include "support/ServerSchemaTest.h"
#include "support/TestServices.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using C = AppCommands::Command;

// Asks and keeps the question open until the test answers it.
class HeldAlertAsker final : public AlertAsker
{
public:
    QList<AlertQuestion> questions;

    QCoro::Task<int> ask(QWidget *, AlertQuestion question) override
    {
        questions.append(question);
        Promise<int> answer;
        m_open.append(answer);
        co_return co_await answer;
    }

    void answer(int button)
    {
        for (Promise<int> &open : std::exchange(m_open, {}))
            open.resolve(button);
    }

private:
    QList<Promise<int>> m_open;
};

class ActiveTabCommandsTest : public ServerSchemaTest
{
protected:
    ActiveTabCommandsTest() : ServerSchemaTest(QStringLiteral("commands_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        PELIDOR_REQUIRE_KEYRING();
        await(connection->execute(
            expandTables(QStringLiteral("CREATE TABLE %T(items) (id int PRIMARY KEY, name text)"))));
        await(connection->execute(expandTables(QStringLiteral("INSERT INTO %T(items) VALUES (1, 'one'), (2, 'two')"))));
        root = home.makeRoot();
        // Where `connection` made the test's schema.
        config = ShellTestHome::connection(QStringLiteral("server"), pg.host, pg.tlsPort);
        config.user = pg.user;
        config.database = pg.database;
        config.tlsMode = TLSMode::Require;
        await(root->manager()->save(config, SecretValues{.dbPassword = pg.password}));
    }

    void TearDown() override
    {
        window.reset();
        root.reset();
        ServerSchemaTest::TearDown();
    }

    // The window with the connection selected and its catalog loaded; the focus in the object
    // browser's search field, away from any tab.
    void openWindow()
    {
        showWindow();
        ASSERT_TRUE(waitUntil([&] { return workspace->catalog().has_value(); }, std::chrono::seconds(30)));
        auto *search = window->findChild<QLineEdit *>(QStringLiteral("searchObjects"));
        ASSERT_NE(search, nullptr);
        search->setFocus();
        ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }));
    }

    // The window, active, with the connection selected.
    void showWindow()
    {
        window = std::make_unique<MainWindow>();
        AppSeams windowSeams = seams.seams();
        if (heldAsker)
            windowSeams.alertAsker = heldAsker;
        window->showContent(root.get(), ShellViews::standard(), windowSeams);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        root->setSelectedConnectionID(config.id);
        workspace = root->activeWorkspace();
        ASSERT_NE(workspace, nullptr);
    }

    // A key as the user presses it: to the focused control of the active window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }

    QWidget *activeContent() const
    {
        auto *content = window->findChild<TabContentView *>();
        return content ? content->content() : nullptr;
    }

    template <typename View>
    View *waitForContent()
    {
        View *view = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (view = qobject_cast<View *>(activeContent())) != nullptr; }));
        return view;
    }

    // Ctrl+T, then the new SQL tab once it shows.
    SQLTabView *newSQLTab()
    {
        press(Qt::Key_T);
        return waitForContent<SQLTabView>();
    }

    static bool editorHasFocus(const SQLTabView *tab)
    {
        return QApplication::focusWidget() == tab->editor()->textView();
    }

    // Opens the items table in a tab and waits for its first page.
    TableTabView *openItems()
    {
        workspace->openTable(table(QStringLiteral("items")));
        auto *view = waitForContent<TableTabView>();
        if (view)
            EXPECT_TRUE(waitUntil([&] { return itemsStore()->phase() == TableTabStore::Phase::loaded(); }));
        return view;
    }

    TableTabStore *itemsStore() const { return workspace->tableStores().value(*workspace->tabs().activeTabID()); }

    QString nameOnServer(int id) const
    {
        return scalar(connection, expandTables(QStringLiteral("SELECT name FROM %T(items) WHERE id = %1")).arg(id))
            .displayString();
    }

    QAction *action(C command) const { return window->menuCommands()->action(command); }

    // Double-clicks a cell of the grid, as the user opens its editor, and waits for the editor to
    // take the focus; null when none opens.
    static QLineEdit *openCellEditor(DataGridView *grid, int row, int column)
    {
        const QModelIndex cell = grid->gridModel()->index(row, column);
        grid->scrollTo(cell);
        const QPoint at = grid->visualRect(cell).center();
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &doubleClick);
        QLineEdit *editor = grid->cellEditor();
        if (!editor || !waitUntil([&] { return editor->hasFocus(); }))
            return nullptr;
        return editor;
    }

    // Ctrl+T, the statements typed, then Ctrl+Return (or Ctrl+Shift+Return for all of them): the
    // tab once its run has ended with an editable set selected (the run goes on after the set is
    // found editable, and a persist asked for during a run does nothing).
    SQLTabView *runItemsQuery(const QString &sql = QStringLiteral("SELECT id, name FROM %T(items) ORDER BY id"),
                              Qt::KeyboardModifiers run = Qt::ControlModifier, qsizetype sets = 1)
    {
        auto *tab = newSQLTab();
        if (!tab)
            return nullptr;
        SQLEditorStore *store = sqlStore();
        store->setText(expandTables(sql));
        EXPECT_TRUE(waitUntil([&] { return editorHasFocus(tab); }));
        press(Qt::Key_Return, run);
        const bool ran = waitUntil([&] {
            return !store->isRunning() && store->results().size() == sets && store->selectedResult()
                   && store->selectedResult()->editability;
        });
        EXPECT_TRUE(ran) << messageTexts(*store).join(QLatin1Char('|')).toStdString();
        return ran ? tab : nullptr;
    }

    SQLEditorStore *sqlStore() const { return workspace->sqlStores().value(*workspace->tabs().activeTabID()); }

    // The sheet showing over the window, if any.
    QDialog *openSheet() const
    {
        for (QDialog *dialog : window->findChildren<QDialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    ShellTestHome home;
    std::unique_ptr<AppRoot> root;
    ConnectionConfig config;
    RecordingSeams seams;
    std::shared_ptr<HeldAlertAsker> heldAsker;
    std::unique_ptr<MainWindow> window;
    ConnectionWorkspace *workspace = nullptr;
    std::optional<bool> disconnectAgreed;
};

} // namespace

// Ctrl+T with the focus in the object browser: what is typed next is in the new tab's editor (a
// space neither closes the tab nor opens anything), and the Query menu is there at once.
TEST_F(ActiveTabCommandsTest, CtrlTThenTypingReachesTheNewEditor)
{
    if (!serverReady())
        return;
    openWindow();
    auto *tab = newSQLTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editorHasFocus(tab); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("select c.name"));
    SQLEditorStore *store = workspace->sqlStores().value(*workspace->tabs().activeTabID());
    EXPECT_EQ(store->text(), QStringLiteral("select c.name"));
    EXPECT_EQ(workspace->tabs().tabs().size(), 1);
    for (C command : {C::RunStatement, C::RunAll, C::BeautifySQL, C::Save, C::SaveAs})
        EXPECT_TRUE(action(command)->isEnabled()) << int(command);
}

// A tab restored from the last session takes the focus when its connection is first shown, as
// does a tab chosen with a click; showing the connection's tabs again later leaves the focus
// where the user put it.
TEST_F(ActiveTabCommandsTest, ARestoredTabAndAClickedTabTakeTheFocusAReturningConnectionDoesNot)
{
    if (!serverReady())
        return;
    const QUuid restored = home.writeOneSQLTabSession(config);
    root = home.makeRoot();
    showWindow();
    auto *sql = waitForContent<SQLTabView>();
    ASSERT_NE(sql, nullptr);
    EXPECT_TRUE(waitUntil([&] { return editorHasFocus(sql); }));
    ASSERT_TRUE(waitUntil([&] { return workspace->catalog().has_value(); }, std::chrono::seconds(30)));

    TableTabView *table = openItems();
    ASSERT_NE(table, nullptr);
    TabItemView *item = window->findChild<TabStripView *>()->item(restored);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(item, Qt::LeftButton);
    sql = waitForContent<SQLTabView>();
    ASSERT_NE(sql, nullptr);
    EXPECT_TRUE(waitUntil([&] { return editorHasFocus(sql); }));

    root->setSelectedConnectionID(std::nullopt);
    QWidget *sidebar = QApplication::focusWidget();
    ASSERT_NE(sidebar, nullptr);
    root->setSelectedConnectionID(config.id);
    ASSERT_NE(waitForContent<SQLTabView>(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), sidebar);
}

// A staged edit in a table tab, a switch to an SQL tab and back by Ctrl+number: Ctrl+S at once
// persists the edit. Each switch gives the focus to the tab's main control, and so does closing
// the tab before; the Save item names what it will do even with the focus out of the tab.
TEST_F(ActiveTabCommandsTest, SwitchingByCtrlNumberThenCtrlSPersistsTheTablesEdit)
{
    if (!serverReady())
        return;
    openWindow();
    TableTabView *table = openItems();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table->dataPane()->grid(); }))
        << "opening focuses the grid";
    ASSERT_EQ(itemsStore()->stageEdit({0}, QStringLiteral("name"), QStringLiteral("uno")), std::nullopt);

    auto *sql = newSQLTab();
    ASSERT_NE(sql, nullptr);
    EXPECT_TRUE(waitUntil([&] { return editorHasFocus(sql); }));
    press(Qt::Key_1);
    table = waitForContent<TableTabView>();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table->dataPane()->grid(); }));
    EXPECT_EQ(action(C::Save)->text(), QStringLiteral("Persist Staged Changes"));
    press(Qt::Key_2);
    ASSERT_NE(waitForContent<SQLTabView>(), nullptr);
    press(Qt::Key_1);
    ASSERT_NE(waitForContent<TableTabView>(), nullptr);
    press(Qt::Key_S);
    ASSERT_TRUE(waitUntil([&] { return nameOnServer(1) == QStringLiteral("uno"); }));
    EXPECT_TRUE(waitUntil([&] { return !itemsStore()->hasPendingEdits(); }));

    // The Table menu reaches the tab from the object browser too.
    window->findChild<QLineEdit *>(QStringLiteral("searchObjects"))->setFocus();
    EXPECT_TRUE(action(C::AddRow)->isEnabled());

    // Closing the active tab: the one before takes its place and the focus.
    press(Qt::Key_2);
    ASSERT_NE(waitForContent<SQLTabView>(), nullptr);
    press(Qt::Key_W);
    table = waitForContent<TableTabView>();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table->dataPane()->grid(); }));
}

// Ctrl+S with the focus in an SQL tab's results grid persists its staged edits; the Save
// command (which would ask for a query name) does not run.
TEST_F(ActiveTabCommandsTest, CtrlSInAResultsGridPersistsItsEdits)
{
    if (!serverReady())
        return;
    openWindow();
    auto *tab = runItemsQuery();
    ASSERT_NE(tab, nullptr);
    SQLEditorStore *store = sqlStore();
    DataGridView *grid = tab->resultsPanel()->grid();
    ASSERT_EQ(grid->actions().commitCellEdit(1, QStringLiteral("name"), QStringLiteral("dos")), std::nullopt);
    grid->setFocus();
    ASSERT_TRUE(waitUntil([&] { return grid->hasFocus(); }));

    press(Qt::Key_S);
    ASSERT_TRUE(waitUntil([&] { return nameOnServer(2) == QStringLiteral("dos"); }));
    EXPECT_EQ(window->findChild<SavedQueryNameDialog *>(), nullptr);
    // The server has the rows once it commits, before the store has read the commit's answer.
    EXPECT_TRUE(waitUntil([&] { return !store->hasResultEdits() && !store->isPersistingResult(); }));

    // In an open cell editor, with nothing else staged, the key saves what it holds.
    QLineEdit *cellEditor = openCellEditor(grid, 0, 1);
    ASSERT_NE(cellEditor, nullptr);
    QTest::keyClicks(cellEditor, QStringLiteral("uno"));
    press(Qt::Key_S);
    ASSERT_TRUE(waitUntil([&] { return nameOnServer(1) == QStringLiteral("uno"); }));
    EXPECT_EQ(window->findChild<SavedQueryNameDialog *>(), nullptr);
    EXPECT_FALSE(grid->isEditing());
}

// Values as the server holds them (line feeds, CR LF, CR, a trailing break, the Unicode line and
// paragraph separators, NEL, VT and FF, tabs, NULL, an empty text, edge spaces), edited in place
// in a table tab's grid and in an SQL result's grid: the editor opens on the value itself, left as
// it opened it stages nothing, and a character typed at its end or over its first, ended by Return
// or taken by an action with the editor open, hands the store every other character unchanged.
TEST_F(ActiveTabCommandsTest, AnInPlaceEditHandsOverOnlyWhatTheUserChanged)
{
    if (!serverReady())
        return;
    const QList<std::optional<QString>> values = {
        QStringLiteral("alpha"),
        QStringLiteral("alpha\nbeta\ngamma"),
        QStringLiteral("a\tb\r\nc\n"),
        QStringLiteral("one\rtwo"),
        QStringLiteral("tail\n"),
        QStringLiteral("line\u2028sep"),
        QStringLiteral("para\u2029sep"),
        QStringLiteral("next\u0085line"),
        QStringLiteral("v\vt\ff"),
        QStringLiteral("\tin\tout\t"),
        std::nullopt,
        QString(),
        QStringLiteral("  lead and trail  "),
    };
    QStringList rows;
    for (qsizetype i = 0; i < values.size(); ++i)
        rows << QStringLiteral("(%1, %2)")
                    .arg(i + 1)
                    .arg(PostgresSQLDialect().literal(values[i] ? DBValue::string(*values[i]) : DBValue::null()));
    await(connection->execute(expandTables(QStringLiteral("CREATE TABLE %T(ml) (id int PRIMARY KEY, body text)"))));
    await(connection->execute(expandTables(QStringLiteral("INSERT INTO %T(ml) VALUES ") + rows.join(u", "))));

    enum class Edit { Untouched, Appended, FirstReplaced, AppendedAndTaken };
    // What the store is handed, from what the editor opened with; none for nothing.
    const auto handedOver = [](Edit edit, const QString &start) -> std::optional<QString> {
        switch (edit) {
        case Edit::Untouched:
            return std::nullopt;
        case Edit::Appended:
        case Edit::AppendedAndTaken:
            return start + u'X';
        case Edit::FirstReplaced:
            return u'Z' + start.mid(1);
        }
        return std::nullopt;
    };
    // A grid under test: what an action takes from it, and what it stages in a row's body.
    struct Host {
        const char *name;
        DataGridView *grid = nullptr;
        std::function<std::optional<QString>()> takeInputs;
        std::function<int()> stagedCount;
        std::function<std::optional<DBValue>(int row)> staged;
        std::function<void()> discard;
    };
    const auto editEveryValue = [&](const Host &host) {
        const int body = host.grid->gridModel()->columnIndex("body");
        for (qsizetype row = 0; row < values.size(); ++row) {
            const QString start = values[row].value_or(QStringLiteral("NULL"));
            for (const Edit edit : {Edit::Untouched, Edit::Appended, Edit::FirstReplaced, Edit::AppendedAndTaken}) {
                SCOPED_TRACE(
                    QStringLiteral("%1, row %2, edit %3").arg(host.name).arg(row + 1).arg(int(edit)).toStdString());
                // The cell shows the value on one line; its editor holds the value itself.
                EXPECT_EQ(host.grid->gridModel()->index(int(row), body).data().toString(),
                          values[row] ? lineBreaksAsSpaces(start) : start);
                QLineEdit *editor = openCellEditor(host.grid, int(row), body);
                ASSERT_NE(editor, nullptr);
                EXPECT_EQ(editor->text(), start);
                switch (edit) {
                case Edit::Untouched:
                    break;
                case Edit::Appended:
                case Edit::AppendedAndTaken:
                    QTest::keyClick(editor, Qt::Key_End);
                    QTest::keyClicks(editor, QStringLiteral("X"));
                    break;
                case Edit::FirstReplaced:
                    QTest::keyClick(editor, Qt::Key_Home);
                    QTest::keyClick(editor, Qt::Key_Delete);
                    QTest::keyClicks(editor, QStringLiteral("Z"));
                    break;
                }
                if (edit == Edit::AppendedAndTaken)
                    EXPECT_EQ(host.takeInputs(), std::nullopt);
                else
                    QTest::keyClick(editor, Qt::Key_Return);
                EXPECT_FALSE(host.grid->isEditing());
                const std::optional<QString> expected = handedOver(edit, start);
                EXPECT_EQ(host.stagedCount(), expected ? 1 : 0);
                if (expected)
                    EXPECT_EQ(host.staged(int(row)), DBValue::string(*expected));
                host.discard();
            }
        }
    };

    openWindow();
    workspace->openTable(table(QStringLiteral("ml")));
    auto *tableView = waitForContent<TableTabView>();
    ASSERT_NE(tableView, nullptr);
    TableTabStore *tableStore = itemsStore();
    ASSERT_TRUE(waitUntil([&] { return tableStore->phase() == TableTabStore::Phase::loaded(); }));
    const qint64 loads = tableStore->loadCount();
    tableStore->cycleSort(QStringLiteral("id"));
    ASSERT_TRUE(waitUntil([&] { return tableStore->loadCount() > loads; }));
    editEveryValue(Host{
        .name = "the table tab's grid",
        .grid = tableView->dataPane()->grid(),
        .takeInputs = [&] { return tableStore->takeOpenInputs(); },
        .stagedCount = [&] { return tableStore->edits().changeCount(); },
        .staged = [&](int row) -> std::optional<DBValue> {
            const std::optional<GridCell> cell = tableStore->displayCell(row, QStringLiteral("body"));
            return cell ? std::optional(cell->value) : std::nullopt;
        },
        .discard = [&] { tableStore->discardEdits(); },
    });

    auto *sqlTab = runItemsQuery(QStringLiteral("SELECT id, body FROM %T(ml) ORDER BY id"));
    ASSERT_NE(sqlTab, nullptr);
    SQLEditorStore *sql = sqlStore();
    const qint64 result = sql->selectedResultID().value_or(-1);
    editEveryValue(Host{
        .name = "the SQL result's grid",
        .grid = sqlTab->resultsPanel()->grid(),
        .takeInputs = [&] { return sql->takeOpenInputs(); },
        .stagedCount = [&] { return int(sql->resultEditCount(result)); },
        .staged = [&](int row) -> std::optional<DBValue> {
            const SQLEditorStore::ResultDisplay shown = sql->resultDisplay(result);
            if (row >= shown.rows.size() || shown.rows[row].size() < 2)
                return std::nullopt;
            return shown.rows[row][1].value;
        },
        .discard = [&] { sql->discardResultEdits(result); },
    });
}

// A new table on a connection tagged production: Ctrl+S in its name field asks the production
// question, then runs the DDL.
TEST_F(ActiveTabCommandsTest, CtrlSInTheNewTablesNameFieldRunsItsDDLAfterTheQuestion)
{
    if (!serverReady())
        return;
    openWindow();
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    workspace->openNewTable(schema);
    auto *editor = waitForContent<NewTableEditor>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor->nameField(); }));
    press(Qt::Key_A);
    QTest::keyClicks(editor->nameField(), QStringLiteral("made_by_keys"));

    seams.alertAsker->answers = {0};
    press(Qt::Key_S);
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    EXPECT_EQ(seams.alertAsker->questions[0].title, QStringLiteral("Run DDL on a production database?"));
    ASSERT_NE(waitForContent<TableTabView>(), nullptr);
    EXPECT_EQ(scalar(connection, expandTables(QStringLiteral("SELECT to_regclass('%T(made_by_keys)') IS NOT NULL"))),
              DBValue::boolean(true));
}

// While the production question before a persist is open, asking to persist again (the button,
// then the key) asks nothing more; the answer persists once.
TEST_F(ActiveTabCommandsTest, ASecondPersistWhileItsQuestionIsOpenAsksNothing)
{
    if (!serverReady())
        return;
    heldAsker = std::make_shared<HeldAlertAsker>();
    openWindow();
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    TableTabView *table = openItems();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(itemsStore()->stageEdit({1}, QStringLiteral("name"), QStringLiteral("held")), std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return table->header()->dataToolbar()->persistButton()->isEnabled(); }));
    QTest::mouseClick(table->header()->dataToolbar()->persistButton(), Qt::LeftButton);
    press(Qt::Key_S);
    action(C::Save)->trigger();
    EXPECT_EQ(heldAsker->questions.size(), 1);
    heldAsker->answer(0);
    ASSERT_TRUE(waitUntil([&] { return nameOnServer(2) == QStringLiteral("held"); }));
    EXPECT_EQ(heldAsker->questions.size(), 1);
}

// The Edit menu follows the focused control: the SQL editor's selection, a field of the object
// browser, the results grid (which only copies); Select All in a field stays the field's key.
TEST_F(ActiveTabCommandsTest, TheEditMenuFollowsTheFocusedControl)
{
    if (!serverReady())
        return;
    openWindow();
    const auto enabledEdits = [&] {
        window->menuCommands()->menu(QStringLiteral("Edit"))->aboutToShow();
        QList<C> on;
        for (C command : {C::Undo, C::Redo, C::Cut, C::Copy, C::Paste, C::Delete, C::SelectAll}) {
            if (action(command)->isEnabled())
                on.append(command);
        }
        return on;
    };
    QApplication::clipboard()->clear();
    auto *search = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(enabledEdits(), QList<C>{}) << "an empty field";
    QTest::keyClicks(search, QStringLiteral("ite"));
    press(Qt::Key_A);
    EXPECT_EQ(search->selectedText(), QStringLiteral("ite")) << "Ctrl+A is the field's";
    EXPECT_EQ(enabledEdits(), (QList<C>{C::Undo, C::Cut, C::Copy, C::Delete, C::SelectAll}));
    action(C::Copy)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ite"));
    search->clear();

    auto *tab = newSQLTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editorHasFocus(tab); }));
    EXPECT_EQ(enabledEdits(), QList<C>{C::Paste}) << "an empty editor, text on the clipboard";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(enabledEdits(), (QList<C>{C::Undo, C::Paste, C::SelectAll}));
    action(C::SelectAll)->trigger();
    EXPECT_EQ(enabledEdits(), (QList<C>{C::Undo, C::Cut, C::Copy, C::Paste, C::Delete, C::SelectAll}));
    action(C::Delete)->trigger();
    SQLEditorStore *store = workspace->sqlStores().value(*workspace->tabs().activeTabID());
    EXPECT_EQ(store->text(), QString());

    store->setText(expandTables(QStringLiteral("SELECT id, name FROM %T(items) ORDER BY id")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return store->selectedResult() && store->selectedResult()->rows.size() == 2; }));
    DataGridView *grid = tab->resultsPanel()->grid();
    grid->setFocus();
    ASSERT_TRUE(waitUntil([&] { return grid->hasFocus(); }));
    EXPECT_EQ(enabledEdits(), QList<C>{}) << "no row selected";
    grid->selectRow(0);
    EXPECT_EQ(enabledEdits(), QList<C>{C::Copy});
    action(C::Copy)->trigger();
    EXPECT_EQ(seams.clipboard->contents, QStringLiteral("id\tname\n1\tone"));
}

// A value typed in the grid's cell editor or in a Row details field, not yet staged, with another
// change staged; then an action that saves, reloads, pages, sorts, closes or leaves the tab (for
// another tab, one it opens, another connection or the table's structure), by key, button, click
// or menu, as the user gives it (buttons of the tab's toolbar and footer do not take the focus). A value the column takes is staged first: saved with the rest, or counted by the usual
// question, which is answered Cancel. A value it refuses stops the action, asking nothing, and stays
// where it was typed, which says why.
TEST_F(ActiveTabCommandsTest, EveryActionTakesATypedValueFirstOrHoldsItInSight)
{
    if (!serverReady())
        return;
    await(connection->execute(expandTables(QStringLiteral(
        "CREATE TABLE %T(typed) (id int PRIMARY KEY, n int, note text, ref int REFERENCES %T(items))"))));
    await(connection->execute(
        expandTables(QStringLiteral("INSERT INTO %T(typed) SELECT i, i, 'x' || i, 1 FROM generate_series(1, 301) i"))));
    // The same server under another name: showing it connects without a question.
    ConnectionConfig elsewhere = config;
    elsewhere.id = QUuid::createUuid();
    elsewhere.name = QStringLiteral("elsewhere");
    await(root->manager()->save(elsewhere, SecretValues{.dbPassword = pg.password}));
    heldAsker = std::make_shared<HeldAlertAsker>();
    openWindow();
    workspace->openTable(table(QStringLiteral("typed")));
    ASSERT_NE(waitForContent<TableTabView>(), nullptr);
    const QUuid tableTab = *workspace->tabs().activeTabID();
    TableTabStore *store = workspace->tableStores().value(tableTab);
    ASSERT_TRUE(waitUntil([&] { return store->phase() == TableTabStore::Phase::loaded(); }));
    // In key order, which updates keep (the server's own order moves an updated row to the end).
    const qint64 loads = store->loadCount();
    store->cycleSort(QStringLiteral("id"));
    ASSERT_TRUE(waitUntil([&] { return store->loadCount() > loads; }));
    const std::optional<SortDescriptor> sort = store->sort();
    ASSERT_NE(newSQLTab(), nullptr); // the tab the switches go to
    const auto serverValue = [&](const char *column, int id) {
        return scalar(connection, expandTables(QStringLiteral("SELECT %1 FROM %T(typed) WHERE id = %2"))
                                      .arg(QString::fromUtf8(column))
                                      .arg(id))
            .displayString();
    };
    // Rows are shown as the server keeps them, which an update changes.
    const auto rowOf = [&](int id) {
        for (int row = 0; row < store->pageRowCount(); ++row) {
            if (store->displayCell(row, QStringLiteral("id"))->value.displayString() == QString::number(id))
                return row;
        }
        return -1;
    };
    const auto backToTheTable = [&]() -> TableTabView * {
        root->setSelectedConnectionID(config.id);
        store->setShowsStructure(false);
        if (*workspace->tabs().activeTabID() != tableTab)
            press(Qt::Key_1);
        // Coming back from another connection, the content shown before goes after this one shows.
        TableTabView *view = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            view = qobject_cast<TableTabView *>(activeContent());
            return view && view->isVisible() && store->phase() == TableTabStore::Phase::loaded();
        }));
        return view;
    };

    const auto objectActions = [&] { return window->findChild<ObjectBrowserView *>()->model()->actions(); };
    const DatabaseObject typedTable{.kind = DatabaseObjectKind::Table,
                                    .schema = schema,
                                    .name = QStringLiteral("typed")};

    enum class Outcome {
        Saved,
        AsksStaged,
        AsksClose,
        Switches,
        ShowsStructure,
        SelectsConnection,
        Disconnects,
        OpensSheet
    };
    const struct {
        const char *action;
        std::function<void(TableTabView *)> act;
        Outcome outcome;
    } actions[] = {
        {"the Save key", [&](TableTabView *) { press(Qt::Key_S); }, Outcome::Saved},
        {"the toolbar's save button",
         [&](TableTabView *view) { QTest::mouseClick(view->header()->dataToolbar()->persistButton(), Qt::LeftButton); },
         Outcome::Saved},
        {"File › Save", [&](TableTabView *) { action(C::Save)->trigger(); }, Outcome::Saved},
        {"Reload",
         [&](TableTabView *view) { QTest::mouseClick(view->header()->dataToolbar()->reloadButton(), Qt::LeftButton); },
         Outcome::AsksStaged},
        {"Next page",
         [&](TableTabView *view) { QTest::mouseClick(view->dataPane()->footer()->nextButton(), Qt::LeftButton); },
         Outcome::AsksStaged},
        {"a click on a column header",
         [&](TableTabView *view) {
             TypedHeaderView *header = view->dataPane()->grid()->typedHeader();
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
         },
         Outcome::AsksStaged},
        {"the Close Tab key", [&](TableTabView *) { press(Qt::Key_W); }, Outcome::AsksClose},
        {"File › Close Tab", [&](TableTabView *) { action(C::CloseTab)->trigger(); }, Outcome::AsksClose},
        {"the key of the next tab", [&](TableTabView *) { press(Qt::Key_2); }, Outcome::Switches},
        {"the New SQL Tab key", [&](TableTabView *) { press(Qt::Key_T); }, Outcome::Switches},
        {"a foreign-key jump",
         [&](TableTabView *view) {
             DataGridView *grid = view->dataPane()->grid();
             const QModelIndex cell = grid->gridModel()->index(rowOf(2), grid->gridModel()->columnIndex("ref"));
             grid->scrollTo(cell);
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                               GridDelegate::jumpButtonRect(grid->visualRect(cell)).center());
         },
         Outcome::Switches},
        {"the Structure segment",
         [&](TableTabView *view) { QTest::mouseClick(view->header()->structureSegment(), Qt::LeftButton); },
         Outcome::ShowsStructure},
        {"another connection in the sidebar",
         [&](TableTabView *) {
             ConnectionRunView *run = window->findChild<ConnectionsSidebarView *>()->ungroupedRun();
             QTest::mouseClick(run, Qt::LeftButton, {}, run->band(elsewhere.id)->geometry().center());
         },
         Outcome::SelectsConnection},
        {"Disconnect",
         [&](TableTabView *view) {
             whenDone(view, DisconnectGuard::confirm(*root->manager(), config.id, seams.seams(), window.get()),
                      [&](TableTabView &, bool agreed) { disconnectAgreed = agreed; });
         },
         Outcome::Disconnects},
        {"the toolbar's Export button",
         [&](TableTabView *view) { QTest::mouseClick(view->header()->dataToolbar()->exportButton(), Qt::LeftButton); },
         Outcome::OpensSheet},
        {"the object browser's Export…",
         [&](TableTabView *) { objectActions()->handleMenuAction(ObjectMenuAction::ExportTable, typedTable); },
         Outcome::OpensSheet},
        {"the object browser's Import…",
         [&](TableTabView *) { objectActions()->handleMenuAction(ObjectMenuAction::ImportTable, typedTable); },
         Outcome::OpensSheet},
        {"the object browser's Truncate…",
         [&](TableTabView *) { objectActions()->handleMenuAction(ObjectMenuAction::Truncate, typedTable); },
         Outcome::OpensSheet},
        {"the object browser's Drop Table…",
         [&](TableTabView *) { objectActions()->handleMenuAction(ObjectMenuAction::Drop, typedTable); },
         Outcome::OpensSheet},
        {"the object browser's Export Tables…",
         [&](TableTabView *) { objectActions()->handleSchemaMenuAction(SchemaMenuAction::ExportTables, schema); },
         Outcome::OpensSheet},
        {"Database › Back Up Database…", [&](TableTabView *) { action(C::BackUpDatabase)->trigger(); },
         Outcome::OpensSheet},
        {"Database › Restore Database…", [&](TableTabView *) { action(C::RestoreDatabase)->trigger(); },
         Outcome::OpensSheet},
        {"the sidebar's Back Up…",
         [&](TableTabView *) {
             window->findChild<ConnectionsSidebarView *>()->model()->trigger(config.id,
                                                                             ConnectionsSidebarModel::MenuAction::BackUp);
         },
         Outcome::OpensSheet},
    };
    int round = 0;
    for (const auto &action : actions) {
        for (const bool inRowDetail : {false, true}) {
            for (const bool refused : {false, true}) {
                SCOPED_TRACE(std::string(action.action) + (inRowDetail ? " from Row details" : " from the grid")
                             + (refused ? ", a refused value" : ", a valid value"));
                TableTabView *view = backToTheTable();
                ASSERT_NE(view, nullptr);
                store->discardEdits();
                heldAsker->questions.clear();
                disconnectAgreed.reset();
                ++round;
                const QString typed = refused ? QStringLiteral("abc") : QString::number(1000 + round);
                const QString other = QStringLiteral("other %1").arg(round);
                ASSERT_EQ(store->stageEdit({rowOf(6)}, QStringLiteral("note"), other), std::nullopt);
                const int row = rowOf(2);
                ASSERT_GE(row, 0);
                const qint64 page = store->pageIndex();
                const QString savedNote = serverValue("note", 6);

                // Row 2's n, typed over, no Return.
                DataGridView *grid = view->dataPane()->grid();
                QLineEdit *field = nullptr;
                if (inRowDetail) {
                    if (!view->dataPane()->rowDetail())
                        QTest::mouseClick(view->header()->dataToolbar()->rowDetailButton(), Qt::LeftButton);
                    grid->clearSelection();
                    grid->selectRow(row);
                    ASSERT_NE(view->dataPane()->rowDetail(), nullptr);
                    FieldEditor *editor = view->dataPane()->rowDetail()->fieldEditor(QStringLiteral("n"));
                    ASSERT_NE(editor, nullptr);
                    field = editor->lineField();
                    field->setFocus();
                } else {
                    field = openCellEditor(grid, row, grid->gridModel()->columnIndex("n"));
                    ASSERT_NE(field, nullptr);
                }
                ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
                field->selectAll();
                QTest::keyClicks(field, typed);
                const QPointer<QLineEdit> typedInto(field);

                action.act(view);
                QCoreApplication::processEvents();

                if (refused) {
                    // Nothing ran, nothing was asked, the text waits in its field, saying why.
                    EXPECT_TRUE(heldAsker->questions.isEmpty());
                    EXPECT_EQ(*workspace->tabs().activeTabID(), tableTab);
                    EXPECT_EQ(root->selectedConnectionID(), config.id);
                    EXPECT_FALSE(store->showsStructure());
                    EXPECT_EQ(store->pageIndex(), page);
                    EXPECT_EQ(store->sort(), sort);
                    EXPECT_EQ(store->edits().changeCount(), 1);
                    EXPECT_EQ(serverValue("note", 6), savedNote);
                    EXPECT_NE(disconnectAgreed, std::optional<bool>(true));
                    EXPECT_EQ(openSheet(), nullptr);
                    EXPECT_EQ(root->backupStore(), nullptr);
                    EXPECT_EQ(root->restoreStore(), nullptr);
                    ASSERT_TRUE(typedInto && typedInto->isVisible());
                    EXPECT_EQ(typedInto->text(), typed);
                    // The keyboard is back in it, whatever the click took it to: the next key
                    // edits the text, not the grid behind it.
                    EXPECT_TRUE(typedInto->hasFocus());
                    const QString note = inRowDetail
                                             ? view->dataPane()->rowDetail()->fieldEditor("n")->refusalNote()->text()
                                             : grid->refusalNote()->text();
                    EXPECT_TRUE(note.startsWith(QStringLiteral("Not staged: "))) << note.toStdString();
                    // Done with it: Escape gives the text up, in the cell as in the field, which
                    // shows the row's value again, with nothing left to hand over.
                    QTest::keyClick(typedInto, Qt::Key_Escape);
                    if (inRowDetail) {
                        FieldEditor *editor = view->dataPane()->rowDetail()->fieldEditor("n");
                        EXPECT_EQ(typedInto->text(),
                                  store->displayCell(row, QStringLiteral("n"))->value.displayString());
                        EXPECT_FALSE(editor->refusalNote()->isVisible());
                        EXPECT_TRUE(typedInto->hasFocus());
                    } else {
                        EXPECT_FALSE(grid->isEditing());
                        EXPECT_FALSE(grid->refusalNote()->isVisible());
                    }
                    EXPECT_EQ(store->takeOpenInputs(), std::nullopt);
                    EXPECT_EQ(store->edits().changeCount(), 1);
                    continue;
                }
                switch (action.outcome) {
                case Outcome::Saved:
                    ASSERT_TRUE(waitUntil([&] { return serverValue("n", 2) == typed; }));
                    EXPECT_EQ(serverValue("note", 6), other) << "saved with the rest";
                    // The page reads the saved rows again.
                    EXPECT_TRUE(waitUntil([&] {
                        return !store->isPersisting() && !store->hasPendingEdits()
                               && store->phase() == TableTabStore::Phase::loaded() && rowOf(2) >= 0
                               && store->displayCell(rowOf(2), QStringLiteral("n"))->value.displayString() == typed;
                    }));
                    break;
                case Outcome::AsksStaged:
                case Outcome::AsksClose: {
                    ASSERT_EQ(heldAsker->questions.size(), 1);
                    EXPECT_TRUE(heldAsker->questions[0].title.contains(QStringLiteral("2 staged change(s)")))
                        << heldAsker->questions[0].title.toStdString();
                    heldAsker->answer(action.outcome == Outcome::AsksStaged ? 2 : 1); // Cancel
                    QCoreApplication::processEvents();
                    EXPECT_EQ(*workspace->tabs().activeTabID(), tableTab);
                    EXPECT_EQ(store->pageIndex(), page);
                    EXPECT_EQ(store->sort(), sort);
                    break;
                }
                case Outcome::Switches:
                    EXPECT_NE(*workspace->tabs().activeTabID(), tableTab);
                    break;
                case Outcome::ShowsStructure:
                    EXPECT_TRUE(store->showsStructure());
                    break;
                case Outcome::SelectsConnection:
                    EXPECT_EQ(root->selectedConnectionID(), elsewhere.id);
                    break;
                case Outcome::Disconnects:
                    EXPECT_EQ(disconnectAgreed, std::optional<bool>(true));
                    break;
                case Outcome::OpensSheet: {
                    QDialog *sheet = nullptr;
                    ASSERT_TRUE(waitUntil([&] { return (sheet = openSheet()) != nullptr; }));
                    sheet->reject();
                    ASSERT_TRUE(
                        waitUntil([&] { return !openSheet() && !root->backupStore() && !root->restoreStore(); }));
                    // The platform gives the keyboard to the window the sheet was over.
                    window->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
                    break;
                }
                }
                if (action.outcome != Outcome::Saved) {
                    EXPECT_EQ(store->displayCell(row, QStringLiteral("n"))->value.displayString(), typed);
                    EXPECT_EQ(store->edits().changeCount(), 2);
                }
                if (action.outcome == Outcome::Saved || action.outcome == Outcome::AsksStaged
                    || action.outcome == Outcome::AsksClose || action.outcome == Outcome::Disconnects) {
                    if (!inRowDetail)
                        EXPECT_FALSE(grid->isEditing());
                }
            }
        }
    }
}

// An open cell editor stands on a row, and stays with it: on a staged row when a staged row before
// it goes (through the Table menu, its row then selected by a click), and when the row it stood on
// goes, with it, typing nothing into the row that moves up; on a row of a page a save reloads,
// where it was opened while the save ran, its text is staged on that row before the page comes
// back.
TEST_F(ActiveTabCommandsTest, AnEditorStaysWithItsRowAsStagedRowsGoAndAsTheSavedPageComesBack)
{
    if (!serverReady())
        return;
    openWindow();
    TableTabView *view = openItems();
    ASSERT_NE(view, nullptr);
    TableTabStore *store = itemsStore();
    DataGridView *grid = view->dataPane()->grid();
    const int idColumn = grid->gridModel()->columnIndex("id");
    const int nameColumn = grid->gridModel()->columnIndex("name");
    const auto insertedName = [&](qsizetype k) {
        return store->edits().inserts().value(k).values.value(QStringLiteral("name"), DBValue::null());
    };

    // Two staged rows; the first one's name typed, then that row deleted.
    ASSERT_TRUE(store->addInsertRow());
    ASSERT_TRUE(store->addInsertRow());
    const int first = int(store->pageRowCount());
    QLineEdit *editor = openCellEditor(grid, first, nameColumn);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("for the first"));
    action(C::DeleteRows)->trigger();
    ASSERT_EQ(store->edits().inserts().size(), 1);
    EXPECT_EQ(grid->cellEditor(), nullptr) << "gone with its row";
    EXPECT_EQ(insertedName(0), DBValue::null());

    // The second staged row's id typed and refused; the row before it deleted.
    ASSERT_TRUE(store->addInsertRow());
    editor = openCellEditor(grid, first + 1, idColumn);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(grid->refusalNote()->isVisible());
    const QUuid second = store->edits().inserts()[1].id;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->gridModel()->index(first, nameColumn)).center());
    ASSERT_EQ(store->selectedRowsInOrder(), QList<int>{first});
    action(C::DeleteRows)->trigger();
    ASSERT_EQ(store->edits().inserts().size(), 1);
    ASSERT_EQ(store->edits().inserts()[0].id, second);
    ASSERT_EQ(grid->cellEditor(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("abc"));
    EXPECT_TRUE(grid->refusalNote()->isVisible());
    editor->setFocus();
    editor->setText(QStringLiteral("7"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(store->edits().inserts()[0].values.value(QStringLiteral("id")), DBValue::integer(7));
    store->discardEdits();

    // A save held by another session's lock on its row; meanwhile another row's name typed.
    std::shared_ptr<DatabaseConnection> holder = connectToServer();
    await(holder->execute(QStringLiteral("BEGIN")));
    await(holder->execute(expandTables(QStringLiteral("SELECT 1 FROM %T(items) WHERE id = 1 FOR UPDATE"))));
    const int rowOne = store->displayCell(0, QStringLiteral("id"))->value.displayString() == "1" ? 0 : 1;
    ASSERT_EQ(store->stageEdit({rowOne}, QStringLiteral("name"), QStringLiteral("uno")), std::nullopt);
    action(C::Save)->trigger();
    ASSERT_TRUE(waitUntil([&] { return store->isPersisting(); }));
    editor = openCellEditor(grid, 1 - rowOne, nameColumn);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("meanwhile"));
    await(holder->execute(QStringLiteral("COMMIT")));
    ASSERT_TRUE(waitUntil([&] { return !store->isPersisting() && store->phase() == TableTabStore::Phase::loaded(); }));
    EXPECT_EQ(nameOnServer(1), QStringLiteral("uno"));
    EXPECT_EQ(nameOnServer(2), QStringLiteral("two"));
    EXPECT_EQ(store->edits().changeCount(), 1);
    int rowTwo = -1;
    for (int row = 0; row < store->pageRowCount(); ++row) {
        if (store->displayCell(row, QStringLiteral("id"))->value.displayString() == QStringLiteral("2"))
            rowTwo = row;
    }
    ASSERT_GE(rowTwo, 0);
    EXPECT_EQ(store->displayCell(rowTwo, QStringLiteral("name"))->value.displayString(), QStringLiteral("meanwhile"));
}

// Two result sets; a cell of the second typed over in its editor: choosing the first set stages
// the text in the second, or, while the text is refused, keeps the second set shown with the text
// and the reason under it.
TEST_F(ActiveTabCommandsTest, ChoosingAnotherResultSetTakesTheTypedValueOrKeepsItsSet)
{
    if (!serverReady())
        return;
    openWindow();
    auto *tab = runItemsQuery(
        QStringLiteral("SELECT id, name FROM %T(items) ORDER BY id;\nSELECT id, name FROM %T(items) ORDER BY id DESC;"),
        Qt::ControlModifier | Qt::ShiftModifier, 2);
    ASSERT_NE(tab, nullptr);
    SQLEditorStore *store = sqlStore();
    const qint64 first = store->results()[0].id;
    const qint64 second = store->results()[1].id;
    ASSERT_EQ(store->selectedResultID(), second);
    DataGridView *grid = tab->resultsPanel()->grid();
    QToolButton *firstEntry = tab->resultsPanel()->resultEntries()[0];

    QLineEdit *editor = openCellEditor(grid, 0, 0);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("abc"));
    QTest::mouseClick(firstEntry, Qt::LeftButton);
    EXPECT_EQ(store->selectedResultID(), second);
    EXPECT_FALSE(firstEntry->isChecked());
    ASSERT_EQ(grid->cellEditor(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("abc"));
    EXPECT_TRUE(grid->refusalNote()->isVisible());
    EXPECT_FALSE(store->hasResultEdits());

    editor->setText(QStringLiteral("20"));
    QTest::mouseClick(firstEntry, Qt::LeftButton);
    EXPECT_EQ(store->selectedResultID(), first);
    EXPECT_EQ(store->resultEditCount(second), 1);
    EXPECT_EQ(store->resultEditCount(first), 0);
}

// A result's Export… with a cell of it typed over: letters in the integer column open no sheet and
// stay in the editor, saying why; a number is staged, then the sheet opens.
TEST_F(ActiveTabCommandsTest, AResultsExportOpensOnceTheTypedValueIsStaged)
{
    if (!serverReady())
        return;
    openWindow();
    auto *tab = runItemsQuery();
    ASSERT_NE(tab, nullptr);
    SQLEditorStore *store = sqlStore();
    const qint64 result = *store->selectedResultID();
    DataGridView *grid = tab->resultsPanel()->grid();
    QPushButton *exportButton = tab->resultsPanel()->footer()->exportButton();

    QLineEdit *editor = openCellEditor(grid, 0, 0);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("abc"));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(openSheet(), nullptr);
    ASSERT_EQ(grid->cellEditor(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("abc"));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(grid->refusalNote()->isVisible());
    EXPECT_EQ(store->resultEditCount(result), 0);

    editor->setText(QStringLiteral("20"));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QDialog *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = openSheet()) != nullptr; }));
    EXPECT_EQ(store->resultEditCount(result), 1);
    EXPECT_FALSE(grid->isEditing());
    sheet->reject();
}

// A results grid's edit persisted while another session holds its row; meanwhile another cell
// typed over in its editor: once the persist is done and the rows show what was written, the text
// typed meanwhile is staged on its row, not dropped with the rows it was typed over.
TEST_F(ActiveTabCommandsTest, AResultsEditorOpenedWhileAPersistRunsKeepsItsText)
{
    if (!serverReady())
        return;
    openWindow();
    auto *tab = runItemsQuery();
    ASSERT_NE(tab, nullptr);
    SQLEditorStore *store = sqlStore();
    const qint64 result = *store->selectedResultID();
    DataGridView *grid = tab->resultsPanel()->grid();
    ASSERT_EQ(grid->actions().commitCellEdit(0, QStringLiteral("name"), QStringLiteral("uno")), std::nullopt);
    std::shared_ptr<DatabaseConnection> holder = connectToServer();
    await(holder->execute(QStringLiteral("BEGIN")));
    await(holder->execute(expandTables(QStringLiteral("SELECT 1 FROM %T(items) WHERE id = 1 FOR UPDATE"))));
    action(C::PersistResultEdits)->trigger();
    ASSERT_TRUE(waitUntil([&] { return store->isPersistingResult(); }));
    QLineEdit *editor = openCellEditor(grid, 1, 1);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("meanwhile"));
    await(holder->execute(QStringLiteral("COMMIT")));
    ASSERT_TRUE(waitUntil([&] { return !store->isPersistingResult(); }));
    EXPECT_EQ(nameOnServer(1), QStringLiteral("uno"));
    EXPECT_EQ(nameOnServer(2), QStringLiteral("two"));
    EXPECT_EQ(store->resultEditCount(result), 1);
    EXPECT_EQ(grid->gridModel()->index(1, 1).data().toString(), QStringLiteral("meanwhile"));
}

// Running again over a staged result edit asks first; while the question is open another cell is
// typed over in its editor. The answer runs nothing yet: the typed value is staged and the
// question asked again, counting it; the second answer runs the statement.
TEST_F(ActiveTabCommandsTest, AValueTypedWhileARunIsAskedAboutIsCountedBeforeItRuns)
{
    if (!serverReady())
        return;
    heldAsker = std::make_shared<HeldAlertAsker>();
    openWindow();
    auto *tab = runItemsQuery();
    ASSERT_NE(tab, nullptr);
    SQLEditorStore *store = sqlStore();
    DataGridView *grid = tab->resultsPanel()->grid();
    ASSERT_EQ(grid->actions().commitCellEdit(0, QStringLiteral("name"), QStringLiteral("uno")), std::nullopt);
    tab->editor()->textView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return editorHasFocus(tab); }));
    const qint64 runs = store->runGeneration();
    press(Qt::Key_Return);
    ASSERT_EQ(heldAsker->questions.size(), 1);
    QLineEdit *editor = openCellEditor(grid, 1, 1);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("meanwhile"));

    heldAsker->answer(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(heldAsker->questions.size(), 2);
    EXPECT_EQ(heldAsker->questions[1].title, QStringLiteral("Running again discards 2 staged result edit(s)"));
    EXPECT_EQ(store->runGeneration(), runs);
    EXPECT_EQ(store->totalResultEditCount(), 2);
    EXPECT_EQ(grid->cellEditor(), nullptr);

    heldAsker->answer(0);
    EXPECT_TRUE(waitUntil([&] { return store->runGeneration() > runs && !store->isRunning(); }));
    EXPECT_EQ(store->totalResultEditCount(), 0);
}
