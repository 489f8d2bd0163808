// The table tab over a real store: its content states, toolbar, footer and read-only banner, the
// staged-changes question and the production confirmations, and the commands it publishes.

#include "TableTabTestSupport.h"

#include "app/kit/ContentUnavailableView.h"
#include "app/base/DialogAlertAsker.h"
#include "app/grid/DataGridView.h"
#include "app/grid/GridModel.h"
#include "app/kit/BusyIndicator.h"
#include "app/tabletab/TableDataToolbar.h"
#include "app/tabletab/TableFooterView.h"
#include "core/workspace/ExportStore.h"
#include "support/app/AccessibleToggle.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <utility>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Puts a 250-row table named items into the fixture's schema; with the fixture's page size of 100
// that makes three pages, 1–100, 101–200 and 201–250. The tests act through the widgets, the
// published commands or the store itself, then compare what the widgets show with the store and,
// for persists, with the server. Loads and persists end while the event loop runs, so a test waits
// for a store state or a text before checking a result.
class TableTabViewTest : public TableTabTest
{
protected:
    // The base set-up comes first because run() needs its connection and schema. Its return does
    // not end the test body, so every test checks serverReady() again.
    void SetUp() override
    {
        TableTabTest::SetUp();
        if (!serverReady())
            return;
        // Names are "item 1" to "item 250". The CASE has no ELSE, so note is 'even' for even ids
        // and null for odd ones. ANALYZE refreshes the server's row estimate; the "~250" expected
        // in the footer relies on it.
        run({"CREATE TABLE %1.items (id int PRIMARY KEY, name text NOT NULL, note text)",
             "INSERT INTO %1.items SELECT g, 'item ' || g, CASE WHEN g % 2 = 0 THEN 'even' END "
             "FROM generate_series(1, 250) g",
             "ANALYZE %1.items"});
    }

    // The text of the first server row's name, after any staging.
    QString shownName(int row) const { return store->displayCell(row, QStringLiteral("name"))->value.displayString(); }
};

TEST_F(TableTabViewTest, DataModeShowsLoadingThenTheGridAndFollowsStagedEditsInToolbarAndFooter)
{
    if (!serverReady())
        return;
    // Not waiting for the page leaves the loading state to be checked. Even so, open() runs the
    // event loop until the window is active, and the page may land by then; that is why
    // contentAtStart is compared below instead of the current content.
    open(QStringLiteral("items"), false);
    EXPECT_EQ(header->titleLabel()->text(), schema + QStringLiteral(".items"));
    EXPECT_TRUE(header->dataSegment()->isChecked());
    EXPECT_EQ(header->kindLabel(), nullptr);
    EXPECT_EQ(contentAtStart, pane->loadingView());
    // findChildren also returns hidden labels, so the text can be read even if the grid has
    // already replaced the loading view. The assertion after it keeps last() from being called on
    // an empty list.
    const QList<QLabel *> loadingLabels = pane->loadingView()->findChildren<QLabel *>();
    ASSERT_FALSE(loadingLabels.isEmpty());
    EXPECT_EQ(loadingLabels.last()->text(), QStringLiteral("Loading ") + schema + QStringLiteral(".items…"));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(pane->currentContent(), pane->gridArea());
    EXPECT_FALSE(pane->readOnlyBanner()->isVisible());

    TableDataToolbar *toolbar = header->dataToolbar();
    TableFooterView *footer = pane->footer();
    EXPECT_TRUE(toolbar->addRowButton()->isVisible());
    EXPECT_FALSE(toolbar->stagedLabel()->isVisible());
    EXPECT_FALSE(toolbar->persistButton()->isVisible());
    EXPECT_EQ(footer->rowTextButton()->text(), QStringLiteral("1–100 of ~250"));
    EXPECT_FALSE(footer->previousButton()->isEnabled());
    EXPECT_TRUE(footer->nextButton()->isEnabled());
    EXPECT_FALSE(footer->selectionLabel()->isVisible());
    // Hidden buttons are found too, so the staged-changes buttons are covered before anything is
    // staged. Only buttons with an icon and no text are held to the rule: a non-empty accessible
    // name, repeated as the tooltip.
    for (QToolButton *button : view->findChildren<QToolButton *>()) {
        if (button->icon().isNull() || !button->text().isEmpty())
            continue;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << "an icon-only button without a name";
        EXPECT_EQ(button->toolTip(), button->accessibleName());
    }
    EXPECT_EQ(toolbar->persistButton()->toolTip(),
              QStringLiteral("Persist staged changes in one transaction (Ctrl+S)"));

    // stageEdit() returns a refusal, so nullopt means the edit was taken. No page is loaded
    // between here and the checks: toolbar and footer must follow the store's changes by
    // themselves.
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("name"), QStringLiteral("renamed")), std::nullopt);
    EXPECT_TRUE(toolbar->stagedLabel()->isVisible());
    EXPECT_EQ(toolbar->stagedLabel()->text(), QStringLiteral("1 staged"));
    for (QToolButton *button : {toolbar->previewButton(), toolbar->discardButton(), toolbar->persistButton()})
        EXPECT_TRUE(button->isVisible());
    store->setSelectedRows({0, 1});
    EXPECT_TRUE(footer->selectionLabel()->isVisible());
    EXPECT_EQ(footer->selectionLabel()->text(), QStringLiteral("2 selected"));
    screenshot(QStringLiteral("table-tab-staged"));

    // This also clears the way for the page step below, which would otherwise stop to ask about
    // the staged edit.
    toolbar->discardButton()->click();
    EXPECT_FALSE(store->hasPendingEdits());
    EXPECT_TRUE(seams.alertAsker->questions.isEmpty()) << "Discard asks nothing";

    footer->nextButton()->click();
    // The phase may still be Loaded from the first page right after the click, so the new range is
    // awaited first and the end of the load second.
    ASSERT_TRUE(waitUntil([&] { return footer->rowTextButton()->text() == QStringLiteral("101–200 of ~250"); }));
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(footer->previousButton()->isEnabled());
    // Clicking the row text asks for an exact count. The "~" then goes, "101–200 of ~250" becoming
    // "101–200 of 250", and the button is disabled because there is nothing left to count.
    footer->rowTextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store->exactCount().has_value() && !store->isCountingExactly(); }));
    EXPECT_EQ(footer->rowTextButton()->text(), QStringLiteral("101–200 of 250"));
    EXPECT_FALSE(footer->rowTextButton()->isEnabled()) << "counted already";
}

TEST_F(TableTabViewTest, ReadOnlyTablesShowTheReasonAndOfferNoEditing)
{
    if (!serverReady())
        return;
    run({"CREATE TABLE %1.nokey (a int, b text)", "INSERT INTO %1.nokey VALUES (1, 'x')"});
    // A null hiddenColumn means the table is read-only as soon as it opens; otherwise hiding that
    // column is what makes it so.
    struct Case {
        const char *table;
        const char *hiddenColumn;
        const char *reason;
    };
    for (const Case &c :
         {Case{"nokey", nullptr, "table has no primary key"}, Case{"items", "id", "a primary-key column is hidden"}}) {
        SCOPED_TRACE(c.table);
        open(QString::fromUtf8(c.table));
        if (c.hiddenColumn) {
            // The table starts out editable here, so the reason has to appear after the column is
            // hidden. Both the reason and the load are awaited before the banner and columns are
            // checked.
            store->setColumnHidden(QString::fromUtf8(c.hiddenColumn), true);
            ASSERT_TRUE(waitUntil([&] { return store->readOnlyReason().has_value(); }));
            ASSERT_TRUE(waitForLoad());
        }
        EXPECT_TRUE(pane->readOnlyBanner()->isVisible());
        EXPECT_EQ(pane->readOnlyText()->text(), QStringLiteral("Read-only: ") + QString::fromUtf8(c.reason));
        EXPECT_FALSE(header->dataToolbar()->addRowButton()->isVisible());
        for (const GridColumn &column : pane->grid()->gridModel()->columns())
            EXPECT_FALSE(column.isEditable) << column.name.toStdString();
        EXPECT_FALSE(pane->tableEditActions().canEdit);
        if (!c.hiddenColumn)
            screenshot(QStringLiteral("table-tab-read-only"));
        // The window, and the view in it, go before the tab is closed, because the view works on
        // the tab's store through a plain pointer. The next case then opens its own tab and
        // window.
        window.reset();
        workspace->closeTab(tabID);
    }
}

TEST_F(TableTabViewTest, AFailedLoadShowsTheMessageAndRetryLoadsAgain)
{
    if (!serverReady())
        return;
    // The table does not exist yet, so the first load fails. open() still returns, since
    // waitForLoad() takes Failed as an end as well as Loaded.
    open(QStringLiteral("later"));
    ASSERT_EQ(store->phase().kind, LoadPhase::Kind::Failed);
    ASSERT_EQ(pane->currentContent(), pane->failedView());
    auto *unavailable = pane->failedView()->findChild<ContentUnavailableView *>();
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->title(), QStringLiteral("Cannot Load Table"));
    EXPECT_EQ(unavailable->description(), store->phase().message);
    EXPECT_FALSE(pane->footer()->rowTextButton()->isEnabled());
    screenshot(QStringLiteral("table-tab-failed"));

    // Creating the table now removes the cause of the failure, so the same tab can load on Retry
    // without being opened again.
    run({"CREATE TABLE %1.later (id int PRIMARY KEY)", "INSERT INTO %1.later VALUES (7)"});
    QPushButton *retry = nullptr;
    for (QPushButton *button : pane->failedView()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Retry"))
            retry = button;
    ASSERT_NE(retry, nullptr);
    retry->click();
    // waitForLoad() would not do here: the Failed phase left from the first attempt could satisfy
    // it before the retry has begun. Only Loaded proves that the second load worked.
    ASSERT_TRUE(waitUntil([&] { return store->phase().kind == LoadPhase::Kind::Loaded; }));
    EXPECT_EQ(pane->currentContent(), pane->gridArea());
    EXPECT_EQ(store->displayRows().size(), 1);
}

TEST_F(TableTabViewTest, StagedChangesQuestionDefersTheReloadUntilPersistedOrDiscarded)
{
    if (!serverReady())
        return;
    open(QStringLiteral("items"));
    // Row 0 is the first row of the page on show: id 1 on the first page, id 101 on the second.
    // The later server check for id 101 depends on this.
    const auto stage = [&] {
        ASSERT_EQ(store->stageEdit({0}, QStringLiteral("note"), QStringLiteral("staged")), std::nullopt);
    };

    // Cancel (and Escape, which answers the same) keeps the page and the edits.
    stage();
    // An answer is the index of a button in the question: 0 persists, 1 discards, 2 cancels. -1
    // stands for Escape, which picks no button.
    seams.alertAsker->answers = {2};
    store->nextPage();
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    // This refers into the recorder's list, so it is read only before the next command adds
    // another question.
    const AlertQuestion &question = seams.alertAsker->questions.last();
    EXPECT_EQ(question.title, QStringLiteral("You have 1 staged change(s)"));
    EXPECT_EQ(question.text, QStringLiteral("Persist or discard them before this view reloads — staged work is never "
                                            "dropped silently."));
    ASSERT_EQ(question.buttons.size(), 3);
    EXPECT_EQ(question.buttons[0].text, QStringLiteral("Persist and Continue"));
    EXPECT_EQ(question.buttons[1].text, QStringLiteral("Discard and Continue"));
    EXPECT_EQ(question.buttons[1].role, AlertButton::Role::Destructive);
    EXPECT_EQ(question.buttons[2].role, AlertButton::Role::Cancel);
    seams.alertAsker->answers = {-1};
    // A sort reloads the view just as a page step does, so it has to pass the same question.
    // Cancelled, it must leave the sort unset as well as the page unmoved.
    store->cycleSort(QStringLiteral("name"));
    QCoreApplication::processEvents();
    EXPECT_EQ(store->pageIndex(), 0);
    EXPECT_EQ(store->sort(), std::nullopt);
    EXPECT_TRUE(store->hasPendingEdits());

    // Discard and Continue drops the edits, then runs the operation.
    seams.alertAsker->answers = {1};
    store->nextPage();
    // The page index and the phase are awaited together, since either one alone could hold before
    // the second page has arrived.
    ASSERT_TRUE(waitUntil([&] { return store->pageIndex() == 1 && store->phase().kind == LoadPhase::Kind::Loaded; }));
    EXPECT_FALSE(store->hasPendingEdits());

    // Persist and Continue writes the edits first.
    stage();
    seams.alertAsker->answers = {0};
    store->previousPage();
    ASSERT_TRUE(waitUntil([&] { return store->pageIndex() == 0 && store->phase().kind == LoadPhase::Kind::Loaded; }));
    // The edit was staged on row 0 of the second page, which is id 101. Reading it from the server
    // shows that it was written and not merely dropped from the store before the page changed.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT note FROM %T(items) WHERE id = 101")).displayString(),
              QStringLiteral("staged"));
    EXPECT_FALSE(store->hasPendingEdits());

    // A persist that fails drops the operation and shows why.
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("note"), QStringLiteral("lost")), std::nullopt);
    // The row is deleted on the server without the store knowing, so the staged update of id 1
    // finds no row to change and the persist fails.
    await(connection->execute(expandTables(QStringLiteral("DELETE FROM %T(items) WHERE id = 1"))));
    const qsizetype asked = seams.alertAsker->questions.size();
    // The first answer is Persist and Continue; the second dismisses the "Staged Edits" alert that
    // reports the failure. Hence the wait for two more questions.
    seams.alertAsker->answers = {0, 0};
    store->nextPage();
    ASSERT_TRUE(waitUntil([&] { return seams.alertAsker->questions.size() == asked + 2; }));
    EXPECT_EQ(seams.alertAsker->questions.last().title, QStringLiteral("Staged Edits"));
    EXPECT_FALSE(seams.alertAsker->questions.last().text.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !store->persistError(); })) << "dismissing the alert clears the error";
    EXPECT_EQ(store->pageIndex(), 0);
    EXPECT_TRUE(store->hasPendingEdits());
    screenshot(QStringLiteral("table-tab-after-failed-persist"));
}

TEST_F(TableTabViewTest, TheStagedChangesQuestionIsARealAlertThatEscapeCancels)
{
    if (!serverReady())
        return;
    // Must be set before open(), which copies it into the seams the view is built with. From then
    // on a real message box appears and nothing is recorded.
    alertAsker = std::make_shared<DialogAlertAsker>();
    open(QStringLiteral("items"));
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("note"), QStringLiteral("kept")), std::nullopt);
    store->nextPage();
    QMessageBox *box = nullptr;
    // The box may be created only once the event loop runs, so it is looked up again on each try
    // until it is there and visible.
    ASSERT_TRUE(waitUntil([&] {
        box = window->findChild<QMessageBox *>();
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->text(), QStringLiteral("You have 1 staged change(s)"));
    EXPECT_TRUE(saveScreenshot(box, QStringLiteral("table-tab-staged-changes-dialog")));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !box->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(store->pageIndex(), 0);
    EXPECT_TRUE(store->hasPendingEdits());

    // Once the view is gone nobody is asked, and the page never moves over the staged edits.
    delete std::exchange(view, nullptr);
    store->nextPage();
    QCoreApplication::processEvents();
    // A dialog with a parent still counts as a top-level widget, so this finds a message box over
    // any window, not just the fixture's.
    EXPECT_TRUE(std::ranges::none_of(QApplication::topLevelWidgets(),
                                     [](QWidget *w) { return qobject_cast<QMessageBox *>(w) && w->isVisible(); }));
    EXPECT_EQ(store->pageIndex(), 0);
    EXPECT_TRUE(store->hasPendingEdits());
}

// The tab in a second window (New Window): the staged-changes question of a page step or a
// reload shows over the window it was given in, asked by that window's view, whichever view set
// the store's question last (the second) and after that view is gone. A reload the workspace
// asks for has no window: the view that set the question asks it.
TEST_F(TableTabViewTest, TheStagedChangesQuestionShowsOverTheWindowItsCommandWasGivenIn)
{
    if (!serverReady())
        return;
    open(QStringLiteral("items"));
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("note"), QStringLiteral("staged")), std::nullopt);
    // Both windows show the same store and tab. The window owns its central widget, so resetting
    // secondWindow later also destroys the second view.
    auto secondWindow = std::make_unique<MainWindow>();
    auto *second = new TableTabView(workspace.get(), store, tabID, seams.seams(), structureEditorStub(), nullptr);
    secondWindow->setCentralWidget(second);
    FocusedValues::of(second)->setActiveTab(second);
    secondWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(secondWindow.get()));

    // The window each question was asked over; every answer cancels.
    const auto askedOver = [&](const std::function<void()> &command) {
        // Clearing the list first ties the result to this one command. A parent destroyed in the
        // meantime is listed as null, so it fails the comparison and is never dereferenced. As
        // each question is cancelled, the staged edit survives and the next command asks again.
        seams.alertAsker->parents.clear();
        command();
        QCoreApplication::processEvents();
        QList<QWidget *> windows;
        for (const QPointer<QWidget> &parent : std::as_const(seams.alertAsker->parents))
            windows.append(parent ? parent->window() : nullptr);
        return windows;
    };
    using Windows = QList<QWidget *>;
    for (TableTabView *from : {view, second}) {
        SCOPED_TRACE(from == view ? "first window" : "second window");
        // A list of exactly one window checks two things: the question came once, and it came over
        // the window whose button was clicked.
        EXPECT_EQ(askedOver([&] { from->dataPane()->footer()->nextButton()->click(); }), Windows{from->window()});
        EXPECT_EQ(askedOver([&] { from->header()->dataToolbar()->reloadButton()->click(); }), Windows{from->window()});
    }
    // refresh() is called on the store without a window, so the question goes to the view that
    // registered last, the second one.
    EXPECT_EQ(askedOver([&] { store->refresh(); }), Windows{secondWindow.get()});

    secondWindow.reset();
    // The first view can still ask for its own commands although the store's question belonged to
    // the view just destroyed. The plain refresh() that follows relies on that question and so
    // asks nobody.
    EXPECT_EQ(askedOver([&] { pane->footer()->nextButton()->click(); }), Windows{window.get()});
    EXPECT_EQ(askedOver([&] { store->refresh(); }), Windows{}); // nobody left to ask: dropped
    EXPECT_EQ(store->pageIndex(), 0);
    EXPECT_TRUE(store->hasPendingEdits());
}

TEST_F(TableTabViewTest, ProductionPersistAsksWithTheCurrentTagAndCancelRunsNothing)
{
    if (!serverReady())
        return;
    open(QStringLiteral("items"));
    // Three rows with one edited column make three changes, the number expected in the question's
    // text.
    ASSERT_EQ(store->stageEdit({0, 1, 2}, QStringLiteral("note"), QStringLiteral("prod")), std::nullopt);

    // The tag changes after the tab was opened, so the question appears only if the tag is read at
    // the time of the persist.
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    seams.alertAsker->answers = {1};
    header->dataToolbar()->persistButton()->click();
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    const AlertQuestion &question = seams.alertAsker->questions.last();
    EXPECT_EQ(question.title, QStringLiteral("Persist to a production database?"));
    EXPECT_EQ(question.text,
              QStringLiteral("This connection is tagged Production. 3 staged change(s) will be written to ") + schema
                  + QStringLiteral(".items."));
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.buttons[0].text, QStringLiteral("Persist"));
    EXPECT_EQ(question.buttons[1].text, QStringLiteral("Cancel"));
    // Gives a persist that was wrongly started the chance to show itself before the store and the
    // server are checked for no change.
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->isPersisting());
    EXPECT_TRUE(store->hasPendingEdits());
    EXPECT_TRUE(serverValue(QStringLiteral("SELECT count(*) FILTER (WHERE note = 'prod') FROM %T(items)"))
                == DBValue::integer(0));

    // The menu's persist takes the same steps.
    seams.alertAsker->answers = {0};
    pane->tableEditActions().persist();
    // Checked before the event loop is run again, to catch the persist while it is under way:
    // button disabled, progress visible and spinning.
    ASSERT_TRUE(store->isPersisting());
    EXPECT_FALSE(header->dataToolbar()->persistButton()->isEnabled()) << "no second persist while one runs";
    EXPECT_TRUE(header->dataToolbar()->persistProgress()->isVisible());
    EXPECT_TRUE(header->dataToolbar()->persistProgress()->isSpinning());
    ASSERT_TRUE(waitUntil([&] { return !store->hasPendingEdits() && !store->isPersisting(); }));
    // Two in all: the cancelled question and the confirmed one. The count must still be two after
    // the persist under Staging.
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);
    EXPECT_EQ(serverValue(QStringLiteral("SELECT count(*) FROM %T(items) WHERE note = 'prod'")), DBValue::integer(3));

    // Another tag asks nothing.
    workspace->setEnvironmentTag(EnvironmentTag::Staging);
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("note"), QStringLiteral("staging")), std::nullopt);
    questions->persist();
    ASSERT_TRUE(waitUntil([&] { return !store->hasPendingEdits() && !store->isPersisting(); }));
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);
}

TEST_F(TableTabViewTest, MenuCommandsActOnTheTabAndArePublishedWhileItShowsData)
{
    if (!serverReady())
        return;
    open(QStringLiteral("items"));
    FocusedValues *focused = FocusedValues::of(view);
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(focused->records().tableEdit);
    EXPECT_TRUE(focused->records().tableEdit->canEdit);

    // Paste: an empty clipboard beeps; a refusal shows in "Staged Edits".
    TableEditActions actions = pane->tableEditActions();
    actions.pasteRows();
    EXPECT_EQ(seams.beeper->beeps, 1);
    EXPECT_FALSE(store->hasPendingEdits());
    // The first field goes to id, an int column, so this row is refused and nothing is staged.
    seams.clipboard->contents = QStringLiteral("not-a-number\tname\tnote");
    seams.alertAsker->answers = {0};
    actions.pasteRows();
    ASSERT_TRUE(waitUntil([&] { return !seams.alertAsker->questions.isEmpty(); }));
    EXPECT_EQ(seams.alertAsker->questions.last().title, QStringLiteral("Staged Edits"));
    EXPECT_FALSE(store->hasPendingEdits());
    seams.clipboard->contents = QStringLiteral("900\tpasted\t");
    actions.pasteRows();
    // The pasted row counts as one change, however many fields it fills.
    EXPECT_EQ(store->edits().changeCount(), 1);

    actions.addRow();
    store->setSelectedRows({3, 4});
    // The flags and the count are values taken when the actions were fetched, so they are fetched
    // again after the store has changed. The count of 2 is the pasted row and the added one.
    actions = pane->tableEditActions();
    EXPECT_TRUE(actions.hasPendingEdits);
    EXPECT_EQ(actions.stagedChangeCount, 2);
    EXPECT_TRUE(actions.hasSelection);
    actions.deleteRows();
    EXPECT_EQ(store->rowStates()[3], RowEditState::Deleted);
    EXPECT_EQ(store->rowStates()[4], RowEditState::Deleted);
    store->setSelectedRows({3});
    pane->tableEditActions().duplicateRows(); // a row staged for delete is copied as shown
    // The pasted row, the added row, two deletions and the duplicate make 5.
    EXPECT_EQ(store->edits().changeCount(), 5);
    pane->tableEditActions().previewSQL();
    ASSERT_NE(questions->previewSheet(), nullptr);
    questions->previewSheet()->reject();
    // The sheet need not be gone as soon as reject() returns, so its pointer is awaited until it
    // is null.
    ASSERT_TRUE(waitUntil([&] { return questions->previewSheet() == nullptr; }));
    pane->tableEditActions().discardAll();
    EXPECT_FALSE(store->hasPendingEdits());

    // Structure mode withdraws the data's commands.
    header->structureSegment()->click();
    ASSERT_TRUE(view->showsStructureMode());
    EXPECT_FALSE(focused->records().tableEdit);
}

TEST_F(TableTabViewTest, AContextMenuLeftOpenWhileTheNextPageLandsActsOnNoOtherRow)
{
    if (!serverReady())
        return;
    open(QStringLiteral("items"));
    DataGridView *grid = pane->grid();
    const QPoint cell = grid->visualRect(grid->gridModel()->index(4, 1)).center();
    // The event is sent straight to the viewport, with the cell's position in viewport and in
    // global coordinates. sendEvent() returns once it is handled, so the menu has to open without
    // blocking for the test to go on.
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell, grid->viewport()->mapToGlobal(cell));
    QCoreApplication::sendEvent(grid->viewport(), &event);
    ASSERT_NE(grid->openMenu(), nullptr);
    // The actions may be destroyed along with the menu; a QPointer then turns null and does not
    // dangle.
    QList<QPointer<QAction>> items;
    for (QAction *action : grid->openMenu()->actions()) {
        // An entry with a submenu is replaced by the submenu's own actions, one level deep, so the
        // commands inside it are triggered later too.
        for (QAction *item : action->menu() ? action->menu()->actions() : QList<QAction *>{action}) {
            if (!item->isSeparator())
                items.append(item);
        }
    }
    ASSERT_EQ(shownName(4), QStringLiteral("item 5"));

    store->nextPage();
    ASSERT_TRUE(waitUntil([&] {
        // The cell is checked first because shownName() dereferences it, and there may be none
        // while the page is changing.
        return store->displayCell(0, QStringLiteral("name")).has_value() && shownName(0) == QStringLiteral("item 101");
    }));
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(!grid->openMenu() || !grid->openMenu()->isVisible()) << "the menu closes with its page";
    // A click that still reaches an item of the old menu copies, stages and filters nothing.
    for (const QPointer<QAction> &item : std::as_const(items)) {
        if (item)
            item->trigger();
    }
    // Writes are counted because the clipboard's text alone would not show a copy of an empty
    // cell.
    EXPECT_EQ(seams.clipboard->writes, 0) << seams.clipboard->contents.toStdString();
    EXPECT_FALSE(store->hasPendingEdits());
    EXPECT_TRUE(store->predicates().isEmpty());
    EXPECT_FALSE(grid->isEditing());
    EXPECT_EQ(grid->inspectorPopup(), nullptr);
}

TEST_F(TableTabViewTest, ModeSegmentsToggledByAssistiveTechnologySwitchTheMode)
{
    if (!serverReady())
        return;
    open(QStringLiteral("items"));
    ASSERT_TRUE(toggleAccessibly(header->structureSegment()));
    EXPECT_TRUE(store->showsStructure());
    // Being unchecked has to be tested on a visible button: the segment stays on offer as the way
    // back to the data.
    EXPECT_TRUE(header->dataSegment()->isVisible() && !header->dataSegment()->isChecked());
    ASSERT_TRUE(toggleAccessibly(header->dataSegment()));
    EXPECT_FALSE(store->showsStructure());
    EXPECT_TRUE(header->dataSegment()->isChecked());
}

TEST_F(TableTabViewTest, ExportCarriesTheTabsFiltersAndSortAsTheyAreNow)
{
    if (!serverReady())
        return;
    open(QStringLiteral("items"));
    std::unique_ptr<ExportStore> plain = workspace->makeTabExport(tabID);
    EXPECT_FALSE(plain->target().hasFilters());
    EXPECT_EQ(plain->target().request().table, table(QStringLiteral("items")));

    // One cycleSort() on an unsorted tab gives the descriptor {name, true} expected in the request
    // below.
    store->cycleSort(QStringLiteral("name"));
    store->setPredicates({FilterPredicate{QStringLiteral("note"), FilterOperator::IsNull, QString(), true}},
                         QStringLiteral("id < 50"));
    ASSERT_TRUE(waitForLoad());
    // A new export is made because each is built from the tab as it stands: the plain one had no
    // filters, this one must carry the predicates, the raw condition and the sort.
    std::unique_ptr<ExportStore> filtered = workspace->makeTabExport(tabID);
    EXPECT_TRUE(filtered->target().hasFilters());
    EXPECT_EQ(filtered->target().request(),
              (TableExportRequest{table(QStringLiteral("items")), store->predicates(), QStringLiteral("id < 50"),
                                  SortDescriptor{QStringLiteral("name"), true}}));

    header->dataToolbar()->exportButton()->click();
    auto *sheet = window->findChild<QDialog *>(QStringLiteral("exportSheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
}

TEST_F(TableTabViewTest, ColumnsMenuHidesAndShowsButKeepsTheLastVisibleColumn)
{
    if (!serverReady())
        return;
    open(QStringLiteral("items"));
    TableDataToolbar *toolbar = header->dataToolbar();
    // The menu is rebuilt before every read, so no step uses actions or check marks from before
    // the last change.
    const auto entries = [&] {
        toolbar->rebuildColumnsMenu();
        return toolbar->columnsMenu()->actions();
    };
    ASSERT_EQ(entries().size(), 3);
    entries()[2]->trigger(); // note
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(store->hiddenColumns().contains(QStringLiteral("note")));
    EXPECT_FALSE(entries()[2]->isChecked());
    // With note and name hidden, id is the only column left. Triggering id must then change
    // nothing, which leaves one visible column.
    entries()[1]->trigger();
    ASSERT_TRUE(waitForLoad());
    entries()[0]->trigger(); // the last visible one stays
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(store->visibleColumns().size(), 1);
    // Showing a column again has to work even when just one is left visible; the rule only stops
    // the last one from being hidden.
    entries()[2]->trigger();
    ASSERT_TRUE(waitUntil([&] { return !store->hiddenColumns().contains(QStringLiteral("note")); }));
}

} // namespace
