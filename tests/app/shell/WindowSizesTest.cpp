/*
 * Drives the main window through its views over a real server, and fails when a label, button or
 * line edit gets less room than its minimum size hint. SetUp fills a schema, saves the connection,
 * sets the font and shows the window. Each test then brings views into a state worth measuring and
 * passes them to look, lookAtPart or lookAtSheet, which both measure with clippedTexts and save
 * pictures. Stores and views fill in asynchronously, so the tests poll for a loaded state before
 * they touch or measure anything.
 */
#include "app/base/AppRoot.h"
#include "app/base/DialogAlertAsker.h"
#include "app/grid/DataGridView.h"
#include "app/grid/InspectorPanel.h"
#include "app/grid/SQLPreviewSheet.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ShellViews.h"
#include "app/sqleditor/ResultsPanelView.h"
#include "app/sqleditor/SQLCompletionPopup.h"
#include "app/sqleditor/SQLEditorView.h"
#include "app/sqleditor/SQLTabView.h"
#include "app/sqleditor/SQLTextView.h"
#include "app/tabletab/FilterBarView.h"
#include "app/tabletab/TableDataPane.h"
#include "app/tabletab/TableTabHeader.h"
#include "app/tabletab/TableTabView.h"
#include "app/structureview/StructureTabView.h"
#include "app/tabs/NewTableEditor.h"
#include "app/tabs/TabStripView.h"
#include "core/models/SecretValues.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"
#include "ShellTestHome.h"
#include "support/QtPrinters.h"
#include "support/ServerSchemaTest.h"
#include "support/TestServices.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/WindowSizeScreenshots.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// The shown texts and controls of a window that got less room than their content needs: a
// label, button or field squeezed below its minimum size by a bar of fixed height or a row too
// narrow. Texts that cut or wrap themselves, widgets that give up their size on purpose, and the
// structure editor (whose rows its own tests measure) are left out.
QStringList clippedTexts(QWidget *root)
{
    const QList<StructureTabView *> structureEditors = root->findChildren<StructureTabView *>();
    const auto inStructureEditor = [&](const QWidget *widget) {
        return std::any_of(structureEditors.begin(), structureEditors.end(),
                           [widget](const StructureTabView *editor) { return editor->isAncestorOf(widget); });
    };
    QStringList clipped;
    // This walks all descendants at any depth, but not root itself.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // isVisibleTo asks whether the widget would show if root did, so pages hidden inside root
        // are passed over. An Ignored horizontal policy means that the layout disregards the size
        // hint, so a small width is no sign of cut text.
        if (!widget->isVisibleTo(root) || widget->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored
            || inStructureEditor(widget))
            continue;
        QString text;
        if (const auto *label = qobject_cast<QLabel *>(widget)) {
            // A wrapping label trades width for height, and a minimum width of zero says that the
            // label accepts being cut.
            if (label->wordWrap() || label->minimumSizeHint().width() == 0)
                continue;
            text = label->text();
        } else if (const auto *button = qobject_cast<QAbstractButton *>(widget)) {
            // A button with only an icon has no text, so its tooltip names it in the report.
            text = button->text().isEmpty() ? button->toolTip() : button->text();
        } else if (qobject_cast<QLineEdit *>(widget)) {
            text = widget->accessibleName();
        } else {
            continue;
        }
        // Falling short in one direction is enough. A button 80 wide and 20 high that needs 75×28
        // passes on width, fails on height and is reported as "80×20 of 75×28".
        const QSize needed = widget->minimumSizeHint();
        if (widget->width() < needed.width() || widget->height() < needed.height())
            clipped.append(QStringLiteral("%1 '%2': %3×%4 of %5×%6")
                               .arg(QString::fromLatin1(widget->metaObject()->className()), text)
                               .arg(widget->width())
                               .arg(widget->height())
                               .arg(needed.width())
                               .arg(needed.height()));
    }
    return clipped;
}

// Gives the first visible top-level widget of the type, or null while there is none, so that a
// wait can poll it until a dialog opens.
template <typename T>
T *shownTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// The main window with every view of the program over a connection to the test server, looked
// at in both window sizes; once in the platform's font and once in a large desktop font (the
// parameter, its size in pixels), where bars and controls must grow rather than cut their texts.
class WindowSizesTest : public ServerSchemaTest, public ::testing::WithParamInterface<int>
{
protected:
    WindowSizesTest() : ServerSchemaTest(QStringLiteral("shell_sizes_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        // Without a server, root and window stay null; the test bodies check serverReady() again
        // before they use them.
        if (!serverReady())
            return;
        PELIDOR_REQUIRE_KEYRING();
        // %1 takes the test's schema. Sixty rows go in: row 3 costs 3.75 and has the note 'every
        // third', row 4 costs 5.00 and has a null note, so filled and empty cells both appear. The
        // added column is left to its default.
        const char *const statements[] = {
            "CREATE TABLE %1.items (id integer PRIMARY KEY, name text NOT NULL, price numeric(10, 2), "
            "note text, added date DEFAULT current_date)",
            "INSERT INTO %1.items (id, name, price, note) SELECT n, 'item ' || n, n * 1.25, "
            "CASE WHEN n % 3 = 0 THEN 'every third' END FROM generate_series(1, 60) AS n",
        };
        runInSchema(connection, statements);
        config = configFor(pg, pg.tlsPort, TLSMode::Require);
        config.name = QStringLiteral("Sizes");
        root = home.makeRoot();
        // The connection is saved through the root's own manager, so that connect() can later
        // select it by its id.
        await(root->manager()->save(config, SecretValues{.dbPassword = pg.password}));

        // Zero keeps the platform's font. A larger one is set before the window is made, so its
        // widgets are laid out with it from the start.
        if (GetParam() > 0) {
            QFont large = QApplication::font();
            large.setPixelSize(GetParam());
            QApplication::setFont(large);
        }
        AppSeams windowSeams = seams.seams();
        // This replaces the asker that came with the recording seams, so that alerts open as real
        // dialogs; the other seams stay as they are.
        windowSeams.alertAsker = std::make_shared<DialogAlertAsker>();
        window = std::make_unique<MainWindow>();
        window->showContent(root.get(), ShellViews::standard(), windowSeams);
        window->resize(screenshotWindowSizes.front());
        window->show();
        window->activateWindow();
        // Keyboard input and focus need an active window. A failure here is fatal, so the test
        // body does not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        // The window was given a raw pointer to the root and so goes first. The font belongs to
        // the whole application and would carry over into later tests if it were not put back.
        window.reset();
        root.reset();
        QApplication::setFont(m_font);
        ServerSchemaTest::TearDown();
    }

    // The suffix keeps the two runs from overwriting each other's pictures: "sql-tab" stays as it
    // is for parameter 0 and becomes "sql-tab-font20" for 20.
    QString named(const char *name) const
    {
        return QString::fromLatin1(name) + (GetParam() > 0 ? QStringLiteral("-font%1").arg(GetParam()) : QString());
    }

    // Keeps pictures of the window at both sizes and expects no text of it to be cut at either.
    void look(const char *name)
    {
        // The check runs inside the callback, while the window has the size being pictured.
        // Comparing with an empty list makes a failure print the widgets that were cut.
        EXPECT_TRUE(saveAtWindowSizes(window.get(), named(name), [&] {
            EXPECT_EQ(clippedTexts(window.get()), QStringList()) << name << " at " << window->width();
        })) << name;
    }

    // The same for a part of the window, drawn alone.
    void lookAtPart(QWidget *part, const char *name)
    {
        for (const QSize size : screenshotWindowSizes) {
            // The window is resized, not the part, so the part gets the room that the real layout
            // gives it. Processing events lets that layout settle before anything is measured.
            window->resize(size);
            QCoreApplication::processEvents();
            EXPECT_EQ(clippedTexts(part), QStringList()) << name << " at " << size.width();
            EXPECT_TRUE(saveScreenshot(part, sizedName(named(name), size))) << name;
        }
    }

    // The same for a sheet or popup of the window, over the window.
    void lookAtSheet(QWidget *sheet, const char *name)
    {
        QCoreApplication::processEvents();
        EXPECT_EQ(clippedTexts(sheet), QStringList()) << name;
        EXPECT_TRUE(saveSheetScreenshots(sheet, named(name))) << name;
    }

    // Selects the saved connection and waits up to 30 seconds for its catalog. The expectations
    // here do not stop the test, so the result can be null and callers have to assert it.
    ConnectionWorkspace *connect()
    {
        root->setSelectedConnectionID(config.id);
        ConnectionWorkspace *workspace = root->activeWorkspace();
        EXPECT_NE(workspace, nullptr);
        EXPECT_TRUE(waitUntil([&] { return workspace && workspace->catalog().has_value(); }, std::chrono::seconds(30)));
        return workspace;
    }

    // Waits for a visible view of the type inside the window. Views on hidden pages do not count,
    // and if several are visible the last one found is returned. After a timeout the result is
    // null, with the failure already recorded.
    template <typename T>
    T *shownView()
    {
        T *view = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (T *candidate : window->findChildren<T *>())
                if (candidate->isVisible())
                    view = candidate;
            return view != nullptr;
        }));
        return view;
    }

    // The order matters: members are destroyed from last to first, so the window goes before the
    // root, and the root before the home that holds its preferences and files.
    ShellTestHome home;
    ConnectionConfig config;
    std::unique_ptr<AppRoot> root;
    RecordingSeams seams;
    std::unique_ptr<MainWindow> window;

private:
    // Read when the fixture is constructed, which is before SetUp can change the application's
    // font.
    const QFont m_font = QApplication::font();
};

} // namespace

TEST_P(WindowSizesTest, TheWindowWithoutAndWithAConnectionAndAbout)
{
    if (!serverReady() || IsSkipped())
        return;
    // The connection is saved by now but not selected, so this picture has to come before
    // connect().
    look("window-empty");

    ConnectionWorkspace *workspace = connect();
    ASSERT_NE(workspace, nullptr);
    look("window-connected");

    window->showAbout();
    QMessageBox *about = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (about = shownTopLevel<QMessageBox>()) != nullptr; }));
    lookAtSheet(about, "about");
    QTest::keyClick(about, Qt::Key_Escape);
}

TEST_P(WindowSizesTest, ATableTabInDataAndStructureMode)
{
    if (!serverReady() || IsSkipped())
        return;
    ConnectionWorkspace *workspace = connect();
    ASSERT_NE(workspace, nullptr);
    // The SQL tab is there to give the strip a second tab. The table is opened after it, so the
    // active tab read below is the table's.
    workspace->openSQLTab();
    workspace->openTable(table(QStringLiteral("items")), pg.database);
    const QUuid tabID = *workspace->tabs().activeTabID();
    TableTabStore *store = nullptr;
    // The store may not be in the map yet, or may still be loading, so both are polled.
    ASSERT_TRUE(waitUntil([&] {
        store = workspace->tableStores().value(tabID);
        return store && store->phase().kind == LoadPhase::Kind::Loaded;
    }));
    TableTabView *tab = shownView<TableTabView>();
    ASSERT_NE(tab, nullptr);
    TableDataPane *pane = tab->dataPane();
    // The staged edit, the new row, the filter row and the row detail are all put up before the
    // picture, so that their bars and controls compete for the same room.
    ASSERT_EQ(store->stageEdit({1}, QStringLiteral("name"), QStringLiteral("renamed")), std::nullopt);
    store->addInsertRow();
    store->setSelectedRows({1});
    pane->setShowsFilterBar(true);
    QTest::mouseClick(pane->filterBar()->addButton(), Qt::LeftButton);
    pane->setShowsRowDetail(true);
    look("table-tab");
    lookAtPart(shownView<TabStripView>(), "tab-strip");

    pane->grid()->presentInspector(2, QStringLiteral("name"));
    ASSERT_NE(pane->grid()->inspectorPopup(), nullptr);
    auto *inspector = pane->grid()->inspectorPopup()->findChild<InspectorPanel *>();
    ASSERT_NE(inspector, nullptr);
    // An empty rendering would leave little to measure, so this waits until the panel has content.
    ASSERT_TRUE(waitUntil([&] { return !inspector->rendered().isEmpty(); }));
    lookAtSheet(pane->grid()->inspectorPopup(), "cell-inspector");
    pane->grid()->inspectorPopup()->close();

    // The edit and the inserted row staged above are still pending, which gives the preview
    // something to show.
    pane->tableEditActions().previewSQL();
    SQLPreviewSheet *preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = shownTopLevel<SQLPreviewSheet>()) != nullptr; }));
    lookAtSheet(preview, "sql-preview");
    // The sheet is closed before the click below, which has to reach the header in the main
    // window.
    preview->accept();

    QTest::mouseClick(tab->header()->structureSegment(), Qt::LeftButton);
    // Structure mode has a store of its own under the same tab id. The name field is awaited too,
    // because it can be missing or hidden after the click.
    ASSERT_TRUE(waitUntil([&] {
        const StructureEditorStore *structure = workspace->structureStores().value(tabID);
        return structure && structure->phase().kind == LoadPhase::Kind::Loaded && tab->header()->tableNameField()
               && tab->header()->tableNameField()->isVisible();
    }));
    look("table-tab-structure");
}

TEST_P(WindowSizesTest, ASQLTabWithResultEditsMessagesAndCompletions)
{
    if (!serverReady() || IsSkipped())
        return;
    ConnectionWorkspace *workspace = connect();
    ASSERT_NE(workspace, nullptr);
    const QUuid tabID = workspace->openSQLTab();
    SQLEditorStore *store = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (store = workspace->sqlStores().value(tabID)) != nullptr; }));
    store->setText(expandTables(QStringLiteral("SELECT id, name, price FROM %T(items) ORDER BY id;\n"
                                               "SELECT count(*) AS rows_counted FROM %T(items);\n")));
    store->runAll();
    // Checking isRunning() alone could pass before the run has begun; two results, one for each
    // statement, show that it is over.
    ASSERT_TRUE(waitUntil([&] { return !store->isRunning() && store->results().size() == 2; }));
    SQLTabView *tab = shownView<SQLTabView>();
    ASSERT_NE(tab, nullptr);
    // The first result is the one to edit: it reads plain columns along with the primary key,
    // while the count has no table row behind it.
    const qint64 first = store->results().first().id;
    store->selectResult(first);
    // Editability is filled in after the result itself, and the edit below is staged only once it
    // is known.
    ASSERT_TRUE(waitUntil([&] { return store->results().first().editability.has_value(); }));
    // Row 0 is the item with id 1 because of the ORDER BY, so 'item 1' becomes 'renamed'.
    ASSERT_EQ(store->stageResultEdit(first, 0, QStringLiteral("name"), QStringLiteral("renamed")), std::nullopt);
    look("sql-tab");

    QTest::mouseClick(tab->resultsPanel()->messagesEntry(), Qt::LeftButton);
    ASSERT_TRUE(tab->resultsPanel()->showsMessages());
    look("sql-tab-messages");

    SQLTextView *text = tab->editor()->textView();
    text->setFocus();
    // The text ends with a line break, so the caret lands on an empty line and the typed letters
    // start a new statement instead of extending a word.
    text->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(text, QStringLiteral("se"));
    ASSERT_TRUE(waitUntil([&] { return text->completionPopup()->isVisible(); }));
    lookAtSheet(text->completionPopup(), "sql-completion-popup");
}

TEST_P(WindowSizesTest, ANewTableTab)
{
    if (!serverReady() || IsSkipped())
        return;
    ConnectionWorkspace *workspace = connect();
    ASSERT_NE(workspace, nullptr);
    const QUuid tabID = workspace->openNewTable(schema);
    NewTableEditor *editor = shownView<NewTableEditor>();
    ASSERT_NE(editor, nullptr);
    StructureEditorStore *store = workspace->structureStores().value(tabID);
    ASSERT_NE(store, nullptr);
    // The name is only set in the editor's store; nothing here applies it to the server.
    store->setTableName(QStringLiteral("orders"));
    look("new-table-tab");
}

// Zero stands for the desktop's own font and 20 for a font of 20 pixels, so each test runs once
// with each.
INSTANTIATE_TEST_SUITE_P(Fonts, WindowSizesTest, ::testing::Values(0, 20),
                         [](const ::testing::TestParamInfo<int> &font) {
                             // The suffix ends up in the test's name, as in
                             // Fonts/WindowSizesTest.ANewTableTab/LargeFont. Suffixes must be
                             // unique, so a second size above zero would need a name of its own.
                             return font.param > 0 ? "LargeFont" : "DesktopFont";
                         });
