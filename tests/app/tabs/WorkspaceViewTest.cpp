// The tab area without a server: the detail pane without tabs, the strip and the active tab's
// content with them, stores made on first display, and the new-table editor up to running DDL.

#include "app/kit/BusyIndicator.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/tabs/NewTableEditor.h"
#include "app/tabs/TabContentView.h"
#include "app/tabs/TabStripView.h"
#include "app/tabs/WorkspaceView.h"
#include "core/workspace/ProductionConfirmation.h"
#include "TabsTestSupport.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/app/ActiveTabWindow.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Runs the tab area on an offline workspace. Tests change the workspace and read the widgets back,
// or use the widgets and read the stores and the recorded questions. Where a check follows a
// change directly, the update is expected at once; where it sits in waitUntil, the update may come
// through the event loop. Keep that difference when adding checks.
class WorkspaceViewTest : public ::testing::Test
{
protected:
    // Made anew for each test with the default Dev tag; tests that need another tag set it while
    // the widgets are shown.
    std::unique_ptr<ConnectionWorkspace> workspace = offlineWorkspace();
    RecordingSeams seams;
    LabelledTabViews views;

    // Waits for the window because isVisible is false for children of a window that is not shown.
    // It uses EXPECT because the fatal ASSERT macros work only in functions returning void.
    std::unique_ptr<WorkspaceView> shownView()
    {
        auto view = std::make_unique<WorkspaceView>(
            workspace.get(), nullptr,
            [](QWidget *parent) {
                auto *detail = new QLabel(QStringLiteral("detail"), parent);
                detail->setObjectName(QStringLiteral("detail"));
                return detail;
            },
            views.views(), seams.seams());
        view->resize(800, 500);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // The editor as the active tab of a window, as the tab area shows it.
    NewTableEditor *shownEditor(const QUuid &tabID)
    {
        // The tab needs its structure store already; openNewTable makes it, so the lookup succeeds
        // right after that call.
        return editorWindow.show(new NewTableEditor(workspace.get(), workspace->structureStores().value(tabID), tabID,
                                                    views.views(), seams.seams()));
    }

    // Declared last so that it is destroyed first: the editor it shows holds the workspace and its
    // store, and was given views and seams.
    ActiveTabWindow editorWindow;
};

} // namespace

// Exactly one of the two exists at a time, and the accessor of the other returns null. Closing the
// last tab has to bring the detail pane back.
TEST_F(WorkspaceViewTest, TheDetailPaneShowsWithoutTabsAndTheStripWithThem)
{
    const auto view = shownView();
    ASSERT_NE(view->detailPane(), nullptr);
    EXPECT_EQ(view->strip(), nullptr);

    const QUuid first = workspace->openSQLTab();
    ASSERT_NE(view->strip(), nullptr);
    EXPECT_EQ(view->detailPane(), nullptr);
    EXPECT_FALSE(view->strip()->isProduction());
    // openSQLTab makes the store too, so the content is there without waiting.
    ASSERT_NE(view->tabContent()->content(), nullptr);
    EXPECT_EQ(view->tabContent()->content()->objectName(), QStringLiteral("sql"));

    workspace->closeTab(first);
    EXPECT_NE(view->detailPane(), nullptr);
    EXPECT_EQ(view->strip(), nullptr);

    // The tag of the moment decides the tint.
    workspace->openSQLTab();
    // The strip is already on screen, so it has to follow the tag as it changes. Staging stays
    // untinted like Dev; only Production turns the tint on.
    workspace->setEnvironmentTag(EnvironmentTag::Staging);
    EXPECT_FALSE(view->strip()->isProduction());
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    EXPECT_TRUE(view->strip()->isProduction());
}

// A tab without a store shows an empty area until the workspace made its store; switching tabs
// makes the content afresh.
TEST_F(WorkspaceViewTest, StoresAreMadeOnFirstDisplayAndSwitchingReplacesTheContent)
{
    // With no tabs in the workspace, the view explains how to open one instead of staying blank.
    TabContentView empty(workspace.get(), nullptr, views.views(), seams.seams());
    auto *none = qobject_cast<ContentUnavailableView *>(empty.content());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->title(), QStringLiteral("No Tab Selected"));
    EXPECT_EQ(none->description(), QStringLiteral("Open a table from the object browser."));

    // Building the strip separately and handing it over with setTabs gives the workspace tabs
    // without stores, unlike its own open calls. That is the state in which the pending area
    // shows.
    TabStrip strip;
    const QUuid table = strip.openTable({QStringLiteral("public"), QStringLiteral("items")}, QStringLiteral("app"));
    const QUuid sql = strip.openSQLTab(QStringLiteral("app"));
    const QUuid design = strip.openNewTable(QStringLiteral("public"), QStringLiteral("app"));
    strip.activate(table);
    workspace->setTabs(strip);
    auto content = std::make_unique<TabContentView>(workspace.get(), nullptr, views.views(), seams.seams());
    // Creating the view must not create the store on the spot; the map is still empty here, and
    // the store comes once the event loop runs.
    EXPECT_EQ(content->content()->objectName(), QStringLiteral("storePending"));
    EXPECT_TRUE(workspace->tableStores().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return content->content()->objectName() == QStringLiteral("table"); }));
    EXPECT_TRUE(workspace->tableStores().contains(table));
    EXPECT_FALSE(workspace->sqlStores().contains(sql)) << "only the shown tab gets its store";

    // Held weakly: the view replaced goes later, and a fresh one may take its address then.
    const QPointer<const QWidget> before = content->content();
    // The SQL tab gets its store only now, so its content has to be waited for again, as does the
    // new-table tab's after it.
    workspace->mutateTabs([&](TabStrip &tabs) { tabs.activate(sql); });
    ASSERT_TRUE(waitUntil([&] { return content->content()->objectName() == QStringLiteral("sql"); }));
    workspace->mutateTabs([&](TabStrip &tabs) { tabs.activate(design); });
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<NewTableEditor *>(content->content()) != nullptr; }));
    workspace->mutateTabs([&](TabStrip &tabs) { tabs.activate(table); });
    // No wait this time: the table's store exists from its first display, so only the widget is
    // made again.
    EXPECT_EQ(content->content()->objectName(), QStringLiteral("table"));
    EXPECT_TRUE(before.isNull() || content->content() != before.data()) << "a fresh view, not the one shown before";
}

// Follows one draft from untouched to staged to discarded. The toolbar has to mirror the store at
// each step, as it holds the only buttons for creating, previewing and discarding.
TEST_F(WorkspaceViewTest, TheNewTableToolbarShowsOnlyWhileSomethingIsStaged)
{
    const QUuid tab = workspace->openNewTable(QStringLiteral("public"));
    StructureEditorStore *store = workspace->structureStores().value(tab);
    NewTableEditor *editor = shownEditor(tab);
    EXPECT_FALSE(editor->toolbar()->isVisible());
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("new_table"));
    EXPECT_EQ(editor->nameField()->placeholderText(), QStringLiteral("table name"));

    // Untouched, creating does nothing.
    editor->persist();
    // A run would set this flag, so false shows that persist stopped before starting one, although
    // the draft already has a default name.
    EXPECT_FALSE(store->isPersisting());

    // Typing goes through the field, so this also checks that each key reaches the store's draft.
    editor->nameField()->selectAll();
    QTest::keyClicks(editor->nameField(), QStringLiteral("orders"));
    EXPECT_EQ(store->draft().name, QStringLiteral("orders"));
    EXPECT_TRUE(editor->toolbar()->isVisible());
    // The number is read from the draft, so the test does not fix how many changes a rename counts
    // as.
    EXPECT_EQ(editor->stagedLabel()->text(), QStringLiteral("%1 staged").arg(store->draft().changeCount()));
    EXPECT_TRUE(editor->createButton()->isEnabled());
    EXPECT_FALSE(editor->progress()->isVisible());
    EXPECT_EQ(editor->previewButton()->toolTip(), QStringLiteral("Preview SQL (Ctrl+Shift+P)"));
    EXPECT_EQ(editor->discardButton()->toolTip(),
              QStringLiteral("Discard staged structure changes (Ctrl+Shift+Backspace)"));
    EXPECT_EQ(editor->createButton()->toolTip(), QStringLiteral("Run all staged DDL in one transaction (Ctrl+S)"));
    saveScreenshot(editor, "new-table-editor");

    // The structure editor's preview command shows the same sheet as the button.
    ASSERT_TRUE(views.structurePreview);
    // This is the callback the editor handed to the structure editor, kept by views when the
    // editor was built.
    views.structurePreview();
    ASSERT_NE(editor->previewSheet(), nullptr);
    const auto *text = editor->previewSheet()->findChild<QPlainTextEdit *>();
    ASSERT_NE(text, nullptr);
    // The sheet must show the store's own SQL unchanged, as the user decides by it.
    EXPECT_EQ(text->toPlainText(), *store->previewSQL());
    editor->previewSheet()->reject();
    // The sheet is cleared only after the dialog has closed, so this may take a turn of the event
    // loop.
    EXPECT_TRUE(waitUntil([&] { return editor->previewSheet() == nullptr; }));

    // Discarding returns to the initial draft, so the default name reappears in the field and the
    // toolbar hides again.
    QTest::mouseClick(editor->discardButton(), Qt::LeftButton);
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_FALSE(editor->toolbar()->isVisible());
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("new_table"));
    EXPECT_TRUE(seams.alertAsker->questions.isEmpty()) << "discarding asks nothing";
}

// Production asks with the tag of the moment; Cancel runs nothing and keeps the draft.
TEST_F(WorkspaceViewTest, CreatingOnProductionAsksFirst)
{
    const QUuid tab = workspace->openNewTable(QStringLiteral("public"));
    StructureEditorStore *store = workspace->structureStores().value(tab);
    // Staged before the editor exists, so the editor must show its toolbar from the start for the
    // click below to land.
    store->setTableName(QStringLiteral("orders"));
    NewTableEditor *editor = shownEditor(tab);

    // Changed after the editor was made under Dev; an editor that remembered the tag from its
    // construction would run without asking.
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    // Index 1 is Cancel in the button list checked below.
    seams.alertAsker->answers = {1};
    QTest::mouseClick(editor->createButton(), Qt::LeftButton);
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    const AlertQuestion &asked = seams.alertAsker->questions[0];
    EXPECT_EQ(asked.title, QStringLiteral("Run DDL on a production database?"));
    // Compared with the shared wording for this draft, so the test holds when that text changes.
    EXPECT_EQ(asked.text, ProductionConfirmation::structurePersistQuestion(store->draft()).text);
    EXPECT_EQ(asked.buttons, (QList<AlertButton>{{QStringLiteral("Persist"), AlertButton::Role::Default},
                                                 {QStringLiteral("Cancel"), AlertButton::Role::Cancel}}));
    EXPECT_FALSE(store->isPersisting());
    EXPECT_TRUE(store->hasPendingChanges());
    EXPECT_TRUE(workspace->tabs().tab(tab));

    // Elsewhere nothing is asked (and the run fails here: there is no server).
    workspace->setEnvironmentTag(EnvironmentTag::Staging);
    ASSERT_TRUE(views.structurePersist);
    // The structure editor's persist command takes the same path as the button, so the tag is
    // looked at here too. The count stays at the one question from before.
    views.structurePersist();
    EXPECT_EQ(seams.alertAsker->questions.size(), 1);
    // The error is part of the condition so that the wait ends only when the run has really
    // failed, not merely because none is in progress. The failure is the network error thrown by
    // the offline connection provider.
    ASSERT_TRUE(waitUntil([&] { return !store->isPersisting() && store->persistError(); }));
    EXPECT_TRUE(workspace->tabs().tab(tab)) << "a failed run keeps the tab";
    EXPECT_TRUE(store->hasPendingChanges());
}

// A workspace that goes while its tabs are shown (its connection deleted, the root ended) takes
// the tab views with it before their stores.
TEST_F(WorkspaceViewTest, TabViewsGoBeforeTheirStores)
{
    // Declared before the view, because the lambdas below write into it by reference while things
    // are destroyed.
    QStringList gone;
    TabViews recording = views.views();
    // Replaces just the SQL factory; the other kinds keep their labelled views. Each object
    // reports its own destruction, so the list shows the order in which they really went.
    recording.sqlTab = [&](ConnectionWorkspace *, SQLEditorStore *store, const QUuid &, SavedQueriesModel *,
                           const AppSeams &, QWidget *parent) {
        auto *view = new QLabel(QStringLiteral("sql"), parent);
        QObject::connect(view, &QObject::destroyed, [&] { gone.append(QStringLiteral("view")); });
        QObject::connect(store, &QObject::destroyed, [&] { gone.append(QStringLiteral("store")); });
        return view;
    };
    workspace->openSQLTab();
    WorkspaceView view(
        workspace.get(), nullptr, [](QWidget *parent) { return new QWidget(parent); }, recording, seams.seams());
    ASSERT_EQ(view.tabContent()->content()->objectName(), QString());
    // The workspace goes while the WorkspaceView is still alive. The view has to drop its tab
    // content during this call, before the stores are destroyed, since that content may still
    // point at its store.
    workspace.reset();
    // Comparing the whole list also proves that each went exactly once.
    EXPECT_EQ(gone, (QStringList{"view", "store"}));
    // The view itself outlives the workspace and must be left without a strip.
    EXPECT_EQ(view.strip(), nullptr);
}
