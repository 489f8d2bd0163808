// The SQL tab over the test PostgreSQL: its toolbar during runs and transactions, the results
// panel, the questions asked before runs and persists, and the menus' record of the tab.

#include "SQLTabTestSupport.h"

#include "app/base/FocusedValues.h"
#include "app/kit/NoticeBar.h"
#include "app/base/ProductionAlert.h"
#include "app/base/TabViews.h"
#include "app/grid/GridModel.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/StandardViews.h"
#include "app/sqleditor/ResultCellInspectorView.h"
#include "app/sqleditor/ResultMessagesModel.h"
#include "app/sqleditor/SQLTabConfirmations.h"
#include "core/persistence/SessionBuffers.h"
#include "support/TestFiles.h"
#include "support/app/AccessibleToggle.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStatusBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

namespace pelidor::test {
namespace {

using SQLTabViewTest = SQLTabTest;

// Collects the button texts in the order the panel returns its entries. The Messages entry has an
// accessor of its own and is not among them, so a panel with no result sets gives an empty list.
QStringList entryTitles(const ResultsPanelView *panel)
{
    QStringList titles;
    for (const QToolButton *entry : panel->resultEntries())
        titles.append(entry->text());
    return titles;
}

// Follows one run from the idle toolbar through a start, a cancel and the server's answer. The two
// hops are checked apart: the run stops being shown first, and the single "cancelled" line may
// arrive later.
TEST_F(SQLTabViewTest, ToolbarShowsARunWhileItLastsAndTheMenusCancelItWithOneLine)
{
    ASSERT_TRUE(serverReady());
    // The record is read afresh at every call, so a wait built on this lambda sees changes the
    // view publishes later. The check that it has a value comes first because the waits below
    // dereference it.
    const auto published = [&] { return FocusedValues::of(view.get())->records().sqlEditor; };
    ASSERT_TRUE(published().has_value());

    // The state before any run. The hidden groups and labels exist as widgets, so their visibility
    // is asked relative to the view, which gives the same answer whether or not the window itself
    // is on screen.
    EXPECT_TRUE(toolbar()->runCurrentButton()->isEnabled());
    EXPECT_FALSE(shows(toolbar()->runGroup()));
    EXPECT_FALSE(shows(toolbar()->transactionGroup()));
    EXPECT_FALSE(shows(toolbar()->fileLabel()));
    EXPECT_FALSE(shows(toolbar()->definitionLabel()));
    EXPECT_EQ(toolbar()->databaseLabel()->text(), store->database());
    EXPECT_FALSE(toolbar()->isElapsedTimerRunning());
    EXPECT_EQ(toolbar()->runCurrentButton()->toolTip(), QStringLiteral("Run current statement (Ctrl+Return)"));
    EXPECT_EQ(toolbar()->runCurrentButton()->accessibleName(), toolbar()->runCurrentButton()->toolTip());
    EXPECT_EQ(toolbar()->runAllButton()->toolTip(), QStringLiteral("Run all (Ctrl+Shift+Return)"));

    // A sleep of thirty seconds keeps the run going while the toolbar is inspected, so that its
    // end comes from the cancel and not from the statement finishing.
    store->setText(QStringLiteral("SELECT pg_sleep(30)"));
    QTest::mouseClick(toolbar()->runAllButton(), Qt::LeftButton);
    // The wait is on the published record, while the checks after it look at the toolbar without
    // waiting. The toolbar therefore has to be up to date by the time the record says a run is
    // going.
    ASSERT_TRUE(waitUntil([&] { return published()->isRunning; }));
    EXPECT_TRUE(shows(toolbar()->runGroup()));
    EXPECT_FALSE(toolbar()->runCurrentButton()->isEnabled());
    EXPECT_FALSE(toolbar()->runAllButton()->isEnabled());
    // A run blocks just the two run buttons. Saving, cancelling and beautifying must stay
    // available during it.
    for (QToolButton *never : {toolbar()->saveButton(), toolbar()->cancelButton(), toolbar()->beautifyButton()})
        EXPECT_TRUE(never->isEnabled());
    EXPECT_TRUE(toolbar()->isElapsedTimerRunning());
    const QString first = toolbar()->elapsedLabel()->text();
    // The pattern accepts minutes, two-digit seconds and tenths below ten seconds, such as 0:00.3.
    // It is matched against a stored copy, which the next wait compares with the live label to
    // show that the timer really repaints it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0:0\\d\\.\\d$")).match(first).hasMatch()) << first.toStdString();
    ASSERT_TRUE(waitUntil([&] { return toolbar()->elapsedLabel()->text() != first; }));
    EXPECT_TRUE(saveScreenshot(view.get(), QStringLiteral("sqltab-running")));

    // Clicking cancel has to clear the running record, and by then the run group and its timer
    // must be gone too, even if the server has not yet answered.
    QTest::mouseClick(toolbar()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !published()->isRunning; }));
    EXPECT_FALSE(shows(toolbar()->runGroup()));
    EXPECT_FALSE(toolbar()->isElapsedTimerRunning());
    // Once the server answered the cancel.
    EXPECT_TRUE(waitUntil([&] { return messageTexts(*store) == QStringList{QStringLiteral("cancelled")}; }));
    // The line has already been seen once. Letting the event loop turn a little longer gives a
    // second line, for instance the server's own error for the cancelled statement, time to show
    // up before the list is compared again.
    spin(200ms);
    EXPECT_EQ(messageTexts(*store), QStringList{QStringLiteral("cancelled")});
    EXPECT_FALSE(shows(panel()->warningSymbol()));

    // The program's factory makes this view for SQL tabs.
    std::unique_ptr<QWidget> made(
        StandardViews::tabViews().sqlTab(workspace.get(), store, tabID, savedQueries.get(), seams.seams(), nullptr));
    // The cast gives null if the factory made another kind of widget. The view made here is owned
    // by the test body, so it is gone before the fixture tears down the workspace and store it
    // points to.
    EXPECT_NE(qobject_cast<SQLTabView *>(made.get()), nullptr);
}

// A restored tab whose buffer could not be read says, in one line above its editor, where the
// bytes were kept, until the user dismisses the line.
TEST_F(SQLTabViewTest, ATabWhoseBufferCouldNotBeReadSaysWhereItWasKept)
{
    ASSERT_TRUE(serverReady());
    QTemporaryDir buffers;
    ASSERT_TRUE(buffers.isValid());
    // The tab's id links the buffer file to the session state. The file name has to be the UUID
    // without braces in upper case plus ".sql", or the restore would not find it for this tab.
    const QUuid restoredTab = QUuid::createUuid();
    const QString bufferFile = buffers.filePath(restoredTab.toString(QUuid::WithoutBraces).toUpper()
                                                + QStringLiteral(".sql"));
    // The byte 0xE9 announces a three-byte sequence in UTF-8, but a quote follows it, so the
    // content cannot be decoded as UTF-8. It stands in for a file written in a one-byte encoding.
    writeAll(bufferFile, "select 'caf\xe9'");
    // The saved session holds a single SQL tab, which is also the active one. It uses the same id
    // as the buffer file, so the restore pairs the two.
    const ConnectionSessionState state{.tabs = {SessionTabState{.id = restoredTab,
                                                                .kind = SessionTabState::Kind::sql(),
                                                                .database = QStringLiteral("app"),
                                                                .title = QStringLiteral("Query 1")}},
                                       .activeTabID = restoredTab};
    ConnectionWorkspace restored(
        QUuid::createUuid(), QStringLiteral("app"), std::make_shared<PostgresSQLDialect>(), EnvironmentTag::Dev,
        [] { return AppPreferences(); }, buffers.path(), providerOf(connection), 8);
    // The buffers are read, and the undecodable one set aside, before the workspace restores its
    // tabs. What that reading returns is passed straight on, which is how the restored store
    // learns about its notice.
    restored.restoreSession(state, readBuffersAndKeepOrphansAside(SessionSnapshot{{{QStringLiteral("K"), state}}},
                                                                  buffers.path()));
    // A lookup with an unknown id gives null here, so the assertion also proves that the tab was
    // restored under its saved id.
    SQLEditorStore *restoredStore = restored.sqlStores().value(restoredTab);
    ASSERT_NE(restoredStore, nullptr);
    auto tabView = std::make_unique<SQLTabView>(&restored, restoredStore, restoredTab, savedQueries.get(),
                                                seams.seams(), nullptr, &preferences);
    // This view is a top-level widget and not part of the fixture's window, so the test waits for
    // it to be exposed and does not need it to be active.
    tabView->resize(900, 560);
    tabView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tabView.get()));

    NoticeBar *notice = tabView->bufferNotice();
    ASSERT_TRUE(notice->isVisibleTo(tabView.get()));
    // The optional is asserted before the next line dereferences it. The bar must then show
    // exactly the store's text.
    ASSERT_TRUE(restoredStore->bufferNotice());
    EXPECT_EQ(notice->text(), *restoredStore->bufferNotice());
    // The kept copy has the original path with ".unreadable" added, and the user has to be able to
    // read that full path in the notice.
    EXPECT_TRUE(notice->text().contains(bufferFile + QStringLiteral(".unreadable"))) << notice->text().toStdString();
    EXPECT_FALSE(notice->text().contains(QLatin1Char('\n')));
    EXPECT_EQ(notice->dismissButton()->accessibleName(), notice->dismissButton()->toolTip());
    EXPECT_FALSE(shows(view->bufferNotice())) << "a tab with a readable buffer has nothing to say";
    saveScreenshot(tabView.get(), QStringLiteral("sqltab-unreadable-buffer"));

    // Dismissing must clear the store's notice as well as hide the bar. The text belongs to the
    // store, so hiding the widget alone would leave the notice in place for another view of the
    // same tab.
    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisibleTo(tabView.get()));
    EXPECT_EQ(restoredStore->bufferNotice(), std::nullopt);
    // The view holds a pointer to the restored store, so it goes before its workspace is torn
    // down, in the same order as the fixture's own TearDown.
    tabView.reset();
    restored.teardown();
}

// The tab's keys reach it wherever the focus is in the window; Ctrl+Return and Ctrl+. do what
// the Query menu says, over the editor's own bindings.
TEST_F(SQLTabViewTest, QueryMenuKeysRunAndCancelThroughTheActiveTab)
{
    ASSERT_TRUE(serverReady());
    QWidget *text = view->editor()->textView();
    text->setFocus();
    // The menu actions follow the active tab with some delay, so the test waits for Run to become
    // enabled before it sends any key. With nothing running, Cancel must still be disabled.
    ASSERT_TRUE(waitUntil([&] { return commands()->action(MenuCommands::Command::RunStatement)->isEnabled(); }));
    EXPECT_FALSE(commands()->action(MenuCommands::Command::CancelQuery)->isEnabled());

    store->setText(QStringLiteral("SELECT pg_sleep(30)"));
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return store->isRunning(); }));
    // The store and the menu are waited for one after the other, because the action may be updated
    // later than the store. The cancel key below does its work through an enabled action.
    ASSERT_TRUE(waitUntil([&] { return commands()->action(MenuCommands::Command::CancelQuery)->isEnabled(); }));
    EXPECT_FALSE(commands()->action(MenuCommands::Command::RunAll)->isEnabled());
    // The focus out of the editor, in a field of no tab: the key still reaches the tab.
    auto *elsewhere = new QLineEdit;
    // The status bar takes ownership of the field. It lies in the same window but outside the
    // tab's view, which is what makes the key depend on the window's active tab and not on the
    // focused widget.
    window->statusBar()->addWidget(elsewhere);
    elsewhere->setFocus();
    ASSERT_TRUE(waitUntil([&] { return elsewhere->hasFocus(); }));
    QTest::keyClick(elsewhere, Qt::Key_Period, Qt::ControlModifier);
    // There is no wait here: the store must stop reporting a run as soon as the key has been
    // handled. The server's answer is given its time by the spin that follows.
    EXPECT_FALSE(store->isRunning());
    spin(200ms);
    EXPECT_EQ(messageTexts(*store), QStringList{QStringLiteral("cancelled")});
    // The unchanged text shows that Ctrl+Return was taken as a command and did not also insert a
    // line break in the editor.
    EXPECT_EQ(store->text(), QStringLiteral("SELECT pg_sleep(30)"));
}

// The tab in a second window (New Window): text typed and not run in one window is what the
// other shows and runs, and each window runs the statement its own caret is in.
TEST_F(SQLTabViewTest, TwoWindowsShowTheTabsOneTextAndEachRunsTheStatementAtItsOwnCaret)
{
    ASSERT_TRUE(serverReady());
    // Completion is turned off so that the typed characters and the Return key go into the text
    // exactly as sent.
    preferences.update([](AppPreferences &p) { p.autocompleteEnabled = false; });
    MainWindow secondWindow;
    // The window takes ownership of this view as its central widget. The window is a local
    // variable, so both are destroyed when the test body ends, before the fixture removes the
    // store they use.
    auto *second = new SQLTabView(workspace.get(), store, tabID, savedQueries.get(), seams.seams(), nullptr,
                                  &preferences);
    secondWindow.setCentralWidget(second);
    FocusedValues::of(&secondWindow)->setActiveTab(second);
    secondWindow.resize(900, 600);
    secondWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&secondWindow));
    SQLTextView *first = view->editor()->textView();
    SQLTextView *other = second->editor()->textView();

    QTest::keyClicks(first, QStringLiteral("select 1 as one;"));
    EXPECT_EQ(other->text(), QStringLiteral("select 1 as one;"));
    // Text typed in the first view need not move this view's caret, so it is put at the end
    // explicitly. The Return and the second statement then follow the first semicolon.
    other->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClick(other, Qt::Key_Return);
    QTest::keyClicks(other, QStringLiteral("select 2 as two"));
    EXPECT_EQ(first->text(), QStringLiteral("select 1 as one;\nselect 2 as two"));
    // Offset 3 lies inside the first statement, which takes up offsets 0 to 15, while the other
    // view's caret is at 32, the end of the second. Moving this caret last shows that the most
    // recently moved caret does not decide what a different window runs.
    first->setPrimarySelection({3, 3}); // moved after the other window's caret

    // Triggers Run in the given window and tells by the result's column name which statement ran.
    // Waiting for the name, and not just for the run to end, keeps an earlier result from passing:
    // "two" is still there when "one" is expected. False means that the action stayed disabled or
    // the expected result did not arrive.
    const auto runFrom = [&](MainWindow &window, const char *column) {
        QAction *run = window.menuCommands()->action(MenuCommands::Command::RunStatement);
        if (!waitUntil([&] { return run->isEnabled(); }))
            return false;
        run->trigger();
        return waitUntil([&] {
            return !store->isRunning() && store->results().size() == 1
                   && store->results().first().columns.first().name == QLatin1String(column);
        });
    };
    EXPECT_TRUE(runFrom(secondWindow, "two"));
    EXPECT_TRUE(runFrom(*window, "one"));
    EXPECT_EQ(store->text(), other->text());

    // A run's question shows over the window its command was given in, whichever view set the
    // store's questions last (the second, here).
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    // Creating a table counts as a change, so under the production tag the run has to ask first.
    // No answer has been prepared, and the recording seam then behaves as if the question was
    // cancelled.
    store->setText(QStringLiteral("CREATE TEMP TABLE asked (id int)"));
    for (MainWindow *from : {window.get(), &secondWindow}) {
        for (MenuCommands::Command command : {MenuCommands::Command::RunStatement, MenuCommands::Command::RunAll}) {
            // The recorded parents are cleared before each command, so that the first entry
            // belongs to this command and not to the previous round.
            seams.alertAsker->parents.clear();
            from->menuCommands()->action(command)->trigger();
            ASSERT_TRUE(waitUntil([&] { return !seams.alertAsker->parents.isEmpty(); }));
            EXPECT_EQ(seams.alertAsker->parents.value(0).data(), from);
        }
    }
    EXPECT_FALSE(store->isRunning()); // the questions were cancelled

    // So does the question before result edits are persisted.
    seams.alertAsker->answers = {0};
    // The one prepared answer, 0, lets this run through. Both persist questions further down then
    // find no answer left and are cancelled. The primary key is there so that the selected rows
    // can be edited.
    store->setText(QStringLiteral("CREATE TEMP TABLE kept (id int PRIMARY KEY, name text);\n"
                                  "INSERT INTO kept VALUES (1, 'a');\nSELECT * FROM kept"));
    window->menuCommands()->action(MenuCommands::Command::RunAll)->trigger();
    // Editability is worked out separately from the rows, so an ended run is not enough: the
    // result must also have a verdict, and the verdict must be editable. On a timeout the messages
    // are printed to show why.
    ASSERT_TRUE(waitUntil([&] {
        return !store->isRunning() && store->results().size() == 1 && store->results().first().editability
               && store->results().first().editability->isEditable();
    })) << messageTexts(*store).join('|').toStdString();
    const qint64 resultID = store->results().first().id;
    // An empty optional means that the edit was accepted; a refusal would carry its text.
    ASSERT_EQ(store->stageResultEdit(resultID, 0, QStringLiteral("name"), QStringLiteral("b")), std::nullopt);
    for (MainWindow *from : {window.get(), &secondWindow}) {
        seams.alertAsker->parents.clear();
        QAction *persist = from->menuCommands()->action(MenuCommands::Command::PersistResultEdits);
        ASSERT_TRUE(waitUntil([&] { return persist->isEnabled(); }));
        persist->trigger();
        ASSERT_TRUE(waitUntil([&] { return !seams.alertAsker->parents.isEmpty(); }));
        EXPECT_EQ(seams.alertAsker->parents.value(0).data(), from);
    }
    // Gives a persist that started in spite of the cancelled question time to finish, which would
    // bring the count below 1.
    spin();
    EXPECT_EQ(store->resultEditCount(resultID), 1); // cancelled
}

// Walks the transaction group through open, failed, rolled back and lost. Each run leaves the
// session in the state that the next step starts from, so the order of the steps matters.
TEST_F(SQLTabViewTest, TransactionGroupShowsTheStateAndCommitWaitsForARollbackAfterAFailure)
{
    ASSERT_TRUE(serverReady());
    // The run ends here but the transaction stays open on the tab's session, which is what keeps
    // the group visible.
    runAll(QStringLiteral("BEGIN"));
    EXPECT_TRUE(shows(toolbar()->transactionGroup()));
    EXPECT_EQ(toolbar()->transactionLabel()->text(), QStringLiteral("Transaction"));
    EXPECT_TRUE(toolbar()->commitButton()->isEnabled());
    EXPECT_EQ(view->actions().transactionState, TransactionState::Active);
    EXPECT_TRUE(saveScreenshot(view.get(), QStringLiteral("sqltab-transaction")));

    // An error inside a block makes PostgreSQL reject further statements until a rollback. Commit
    // is therefore disabled and Rollback is the way out.
    runAll(QStringLiteral("SELECT 1/0"));
    EXPECT_EQ(toolbar()->transactionLabel()->text(), QStringLiteral("Transaction (failed)"));
    EXPECT_FALSE(toolbar()->commitButton()->isEnabled());
    EXPECT_TRUE(toolbar()->rollbackButton()->isEnabled());
    EXPECT_TRUE(saveScreenshot(view.get(), QStringLiteral("sqltab-transaction-failed")));

    QTest::mouseClick(toolbar()->rollbackButton(), Qt::LeftButton);
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_FALSE(shows(toolbar()->transactionGroup()));

    // A transaction the server ended shows until the next run, which is refused once.
    runAll(QStringLiteral("BEGIN; SELECT pg_backend_pid()"));
    // The last result holds the process id of the tab's own session, because the function ran
    // there. It is taken as a database value so that it can be passed on as a parameter.
    const DBValue pid = store->results().constLast().rows.at(0).at(0).value;
    // The terminating statement goes over the test's connection, so the session that is ended is
    // the tab's and not the one giving the order.
    rowsOf(connection, QStringLiteral("SELECT pg_terminate_backend($1::int)"), {pid});
    // No statement is sent from the tab meanwhile, so the store has to notice the broken session
    // by itself.
    ASSERT_TRUE(waitUntil([&] { return store->transactionLost(); }));
    EXPECT_TRUE(shows(toolbar()->transactionGroup()));
    EXPECT_EQ(toolbar()->transactionLabel()->text(), QStringLiteral("Transaction lost"));
    EXPECT_EQ(toolbar()->transactionLabel()->toolTip(),
              QStringLiteral("The server rolled the transaction back when the connection was lost; the next run is "
                             "refused once"));
    // After a loss the button is hidden, unlike after a failure, where it stays visible but
    // disabled: there is no transaction left to commit.
    EXPECT_FALSE(shows(toolbar()->commitButton()));
    // This run is the one that is refused. It brings no result although SELECT 1 would return a
    // row, and it clears the lost state, so the group disappears.
    runAll(QStringLiteral("SELECT 1"));
    EXPECT_TRUE(store->results().isEmpty());
    EXPECT_FALSE(shows(toolbar()->transactionGroup()));
}

// Goes through the accessibility toggle and not through mouse clicks, because switching the
// content must work on both paths. The store's selection has to follow the entry as well.
TEST_F(SQLTabViewTest, ResultEntriesToggledByAssistiveTechnologyShowTheirContent)
{
    ASSERT_TRUE(serverReady());
    runAll(QStringLiteral("SELECT 1 AS a; SELECT 2 AS b;"));
    ASSERT_EQ(panel()->resultEntries().size(), 2);
    // Messages is chosen first so that going back to a result is a real change of content.
    ASSERT_TRUE(toggleAccessibly(panel()->messagesEntry()));
    EXPECT_EQ(panel()->currentContent(), panel()->messagesView());
    ASSERT_TRUE(toggleAccessibly(panel()->resultEntries().first()));
    EXPECT_EQ(panel()->currentContent(), panel()->grid());
    EXPECT_EQ(store->selectedResultID(), store->results().first().id);
    EXPECT_TRUE(panel()->resultEntries().first()->isChecked());
    EXPECT_FALSE(panel()->messagesEntry()->isChecked());
    // Toggling the active entry leaves it active.
    ASSERT_TRUE(toggleAccessibly(panel()->resultEntries().first()));
    EXPECT_TRUE(panel()->resultEntries().first()->isChecked());
    ASSERT_TRUE(toggleAccessibly(panel()->resultEntries().last()));
    EXPECT_EQ(store->selectedResultID(), store->results().last().id);
    // The cell's value shows that the grid was filled again for the second result and that more
    // than the checked entry changed.
    EXPECT_EQ(panel()->grid()->gridModel()->index(0, 0).data().toString(), QStringLiteral("2"));
}

TEST_F(SQLTabViewTest, PanelShowsResultSetsTheirFooterAndMessagesThatRevealTheirStatement)
{
    ASSERT_TRUE(serverReady());
    // Before any run there are no result entries, Messages is selected and the footer, which
    // describes a result, is hidden.
    EXPECT_TRUE(entryTitles(panel()).isEmpty());
    EXPECT_TRUE(panel()->messagesEntry()->isChecked());
    EXPECT_EQ(panel()->currentContent(), panel()->messagesView());
    EXPECT_FALSE(shows(footer()));

    // The first statement gives 600 rows, more than the 500 kept at first, and the second fails.
    // The first result must survive that failure, with a warning as the hint that the messages
    // hold an error.
    const QString sql = QStringLiteral("SELECT generate_series(1, 600) AS n;\nSELECT 1/0;");
    runAll(sql);
    EXPECT_EQ(entryTitles(panel()), QStringList{QStringLiteral("Result 1")});
    EXPECT_TRUE(panel()->resultEntries().first()->isChecked());
    EXPECT_FALSE(panel()->messagesEntry()->isChecked());
    EXPECT_TRUE(shows(panel()->warningSymbol()));
    EXPECT_EQ(panel()->currentContent(), panel()->grid());
    EXPECT_EQ(panel()->grid()->gridModel()->rowCount(), 500);
    EXPECT_TRUE(shows(footer()));
    // The plus sign says that there are more rows than were fetched, while their total is not yet
    // known.
    EXPECT_EQ(footer()->rowCountLabel()->text(), QStringLiteral("500+ rows fetched"));
    EXPECT_TRUE(shows(footer()->loadMoreButton()));
    EXPECT_TRUE(footer()->loadMoreButton()->isEnabled());
    EXPECT_FALSE(shows(footer()->rowsShownLabel()));
    EXPECT_TRUE(shows(footer()->exportButton()));
    EXPECT_FALSE(shows(footer()->stagedLabel()));
    // The expected text is the literal prefix followed by the description without its first 11
    // characters, the length of that prefix. The label therefore has to carry the prefix once, not
    // twice.
    EXPECT_EQ(footer()->readOnlyLabel()->text(), QStringLiteral("read-only: ")
                                                     + store->selectedResult()->editability->readOnlyDescription()->mid(
                                                         QStringLiteral("read-only: ").size()));
    EXPECT_TRUE(saveScreenshot(view.get(), QStringLiteral("sqltab-capped-result")));

    QTest::mouseClick(footer()->loadMoreButton(), Qt::LeftButton);
    // Both conditions are needed: not loading is also true before the load has begun. Once the
    // remaining 100 rows are in, the count is final and the button has nothing more to fetch.
    ASSERT_TRUE(waitUntil([&] { return !store->isLoadingMore() && store->selectedResult()->rows.size() == 600; }));
    EXPECT_EQ(footer()->rowCountLabel()->text(), QStringLiteral("600 rows fetched"));
    EXPECT_FALSE(shows(footer()->loadMoreButton()));
    EXPECT_EQ(panel()->grid()->gridModel()->rowCount(), 600);

    // The messages, and a click on the error selects its statement in the editor.
    QTest::mouseClick(panel()->messagesEntry(), Qt::LeftButton);
    EXPECT_EQ(panel()->currentContent(), panel()->messagesView());
    EXPECT_FALSE(shows(footer()));
    EXPECT_FALSE(panel()->resultEntries().first()->isChecked());
    ResultMessagesModel *messages = panel()->messagesModel();
    ASSERT_EQ(messages->rowCount(), 2);
    ASSERT_TRUE(messages->isError(1));
    EXPECT_TRUE(saveScreenshot(view.get(), QStringLiteral("sqltab-messages")));
    QListView *list = panel()->messagesView();
    // The item's rectangle is given in the viewport's coordinates, so the click has to go to the
    // viewport and not to the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(messages->index(1)).center());
    // The first line has 36 characters and a line break, so the failing statement starts at offset
    // 37. Its 10 characters without the semicolon give the range from 37 to 47.
    const qsizetype second = sql.indexOf(QStringLiteral("SELECT 1/0"));
    EXPECT_EQ(view->editor()->textView()->primarySelection(), (UTF16Range{second, second + 10}));

    // Puts the grid back in front, so that the later switch to the messages is caused by a run and
    // not left over from the click above.
    QTest::mouseClick(panel()->resultEntries().first(), Qt::LeftButton);
    EXPECT_EQ(panel()->currentContent(), panel()->grid());

    // A run without rows shows the messages whatever was chosen.
    runAll(QStringLiteral("SELECT 1 WHERE false; SET search_path TO public"));
    // A SELECT that finds no rows still has columns and so gets an entry. The SET run alone in the
    // next step has none, and then the panel falls back to the messages.
    EXPECT_EQ(entryTitles(panel()), QStringList{QStringLiteral("Result 1")});
    runAll(QStringLiteral("SET search_path TO public"));
    EXPECT_TRUE(entryTitles(panel()).isEmpty());
    EXPECT_EQ(panel()->currentContent(), panel()->messagesView());
    EXPECT_FALSE(shows(panel()->warningSymbol()));
}

TEST_F(SQLTabViewTest, TheMessagesTellWhatTheServerDidItsCountAndTheStatementsWholeTime)
{
    // A statement without columns tells the server's count of its rows. One that changes data
    // runs on past the cap to its end: the tab tells all its rows and its whole time, or the
    // error it ended with. A read cut at the cap tells only that there was more.
    ASSERT_TRUE(serverReady());
    await(connection->execute(sqlIn(QStringLiteral("CREATE TABLE %T(calls) (g int, at timestamptz)"))));
    // A row per call; slow past the cap's rows, so that most of the statement's time comes after.
    await(connection->execute(
        sqlIn(QStringLiteral("CREATE FUNCTION %T(noted)(g int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN INSERT INTO "
                             "%T(calls) VALUES (g, clock_timestamp()); IF g > 500 THEN PERFORM pg_sleep(0.002); END "
                             "IF; RETURN g; END $$"))));
    // One row per kind of statement. In the failing case the division fails at g = 700, which
    // undoes the inserts and drops the rows already fetched, so neither a result nor a recorded
    // call remains. The last case is a plain read and stops at the cap.
    const struct {
        const char *sql;
        // Wraps the statement in BEGIN and COMMIT, each sent as a separate run, to show that an
        // open transaction makes no difference to what the tab tells.
        bool inBlock;
        // The expected start of the last message. Where a time follows it is left out, since it
        // differs from run to run.
        const char *line;
        qint64 kept; // none: no result
        // How many calls must be recorded after the statement has ended: 800 shows that it ran on
        // past the 500 rows kept. It is 0 both for statements that do not call the function and
        // for the one that was rolled back.
        qint64 calls;
    } cases[] = {
        {"SELECT g INTO %T(selected) FROM generate_series(1, 1000) g", false, "SELECT 1000 \u2014 ", -1, 0},
        {"CREATE TABLE %T(made) AS SELECT g FROM generate_series(1, 1000) g", true, "SELECT 1000 \u2014 ", -1, 0},
        {"SELECT %T(noted)(g) FROM generate_series(1, 800) g", false, "500 of 800 rows \u2014 ", 500, 800},
        {"SELECT %T(noted)(g) FROM generate_series(1, 800) g", true, "500 of 800 rows \u2014 ", 500, 800},
        {"SELECT %T(noted)(g), 1 / (g - 700) FROM generate_series(1, 800) g", false, "SQL error: division by zero", -1,
         0},
        {"SELECT g FROM generate_series(1, 100000) g", false, "500+ rows \u2014 ", 500, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sql) + (c.inBlock ? " in a block" : ""));
        // Empties the log, so that the count and the time span below belong to this case alone.
        await(connection->execute(sqlIn(QStringLiteral("TRUNCATE %T(calls)"))));
        if (c.inBlock)
            runAll(QStringLiteral("BEGIN"));
        runAll(sqlIn(QString::fromUtf8(c.sql)));
        ResultMessagesModel *messages = panel()->messagesModel();
        // The last message is the one for the statement under test, since it is the latest run at
        // this point; the COMMIT comes further down.
        const QString line = messages->data(messages->index(messages->rowCount() - 1)).toString();
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.line))) << line.toStdString();
        EXPECT_EQ(entryTitles(panel()).size(), c.kept < 0 ? 0 : 1);
        if (c.kept >= 0)
            EXPECT_EQ(panel()->grid()->gridModel()->rowCount(), c.kept);
        // The commit has to come before the count: the count is read over another session, which
        // cannot see rows that are still uncommitted.
        if (c.inBlock)
            runAll(QStringLiteral("COMMIT"));
        EXPECT_EQ(scalar(connection, sqlIn(QStringLiteral("SELECT count(*) FROM %T(calls)"))).intValue(), c.calls);
        // Without calls there is no earliest or latest time to subtract, so the comparison is left
        // out.
        if (c.calls > 0) {
            // The line's time holds the statement's, first call to last.
            const qint64 span = scalar(connection, sqlIn(QStringLiteral("SELECT floor(extract(epoch FROM max(at) - "
                                                                        "min(at)) * 1000)::int8 FROM %T(calls)")))
                                    .intValue();
            // Takes the part after the dash and cuts its last three characters, the unit, to get
            // milliseconds. The sleeps of calls 501 to 799 lie between the first and the last
            // recorded time, so the span is at least 299 times 2 ms, about 598 ms. Text that is
            // not a number would read as 0 and fail.
            EXPECT_GE(line.section(QStringLiteral(" \u2014 "), 1).chopped(3).toLongLong(), span) << line.toStdString();
        }
    }
    // Both statements must have run to their end and not to the cap: each table holds the full
    // 1000 rows, seen from another session.
    for (const char *made : {"SELECT count(*) FROM %T(selected)", "SELECT count(*) FROM %T(made)"})
        EXPECT_EQ(scalar(connection, sqlIn(QString::fromUtf8(made))).intValue(), 1000);
}

// Adds a three-row table and an editable result over it that is already selected when a test
// begins. Tests stage edits through the grid and check the outcome over a session other than the
// tab's.
class SQLTabEditTest : public SQLTabTest
{
protected:
    void SetUp() override
    {
        SQLTabTest::SetUp();
        // Without a server the base leaves the store and the view unset, so nothing below may
        // touch them. The tests assert the same condition again before they start.
        if (!serverReady())
            return;
        await(connection->execute(sqlIn(QStringLiteral("CREATE TABLE %T(items) (id int PRIMARY KEY, name text)"))));
        // The third name is 3000 characters long, enough for the fetched cell to be cut, which the
        // inspector test relies on.
        await(connection->execute(
            sqlIn(QStringLiteral("INSERT INTO %T(items) VALUES (1, 'one'), (2, 'two'), (3, repeat('x', 3000))"))));
        runAll(sqlIn(QStringLiteral("SELECT id, name FROM %T(items) ORDER BY id")));
        // The verdict on editability may come after the run has ended, and edits cannot be staged
        // before it. The selected result is tested for null first, since the wait polls from the
        // start.
        ASSERT_TRUE(waitUntil([&] { return store->selectedResult() && store->selectedResult()->editability; }));
        resultID = *store->selectedResultID();
    }

    // Stages a new name the way the grid does when a cell edit is committed. The row counts from
    // zero in the displayed order, so row 0 is id 1. An empty optional means accepted, otherwise
    // it holds the refusal.
    std::optional<QString> stage(int row, const QString &text)
    {
        return panel()->grid()->actions().commitCellEdit(row, QStringLiteral("name"), text);
    }

    // Reads over the test's connection and so sees what has been committed, not what is staged in
    // the tab. The table name is expanded before the id is filled in.
    QString nameOnServer(int id) const
    {
        return scalar(connection, sqlIn(QStringLiteral("SELECT name FROM %T(items) WHERE id = %1")).arg(id))
            .displayString();
    }

    // The result opened by SetUp. Later runs give results with other ids, after which this one no
    // longer names anything in the store.
    qint64 resultID = 0;
};

TEST_F(SQLTabEditTest, StagedEditsShowInTheFooterAndPersistAsksOnlyOnProduction)
{
    ASSERT_TRUE(serverReady());
    const QList<GridColumn> &columns = panel()->grid()->gridModel()->columns();
    ASSERT_EQ(columns.size(), 2);
    EXPECT_TRUE(columns[0].isEditable && columns[1].isEditable);
    EXPECT_FALSE(shows(footer()->readOnlyLabel()));
    EXPECT_FALSE(shows(footer()->stagedLabel()));

    // The footer is read right after staging without a wait, so it has to follow the store within
    // the same call.
    EXPECT_EQ(stage(0, QStringLiteral("uno")), std::nullopt);
    EXPECT_EQ(footer()->stagedLabel()->text(), QStringLiteral("1 staged"));
    for (QWidget *control :
         {static_cast<QWidget *>(footer()->stagedLabel()), static_cast<QWidget *>(footer()->previewButton()),
          static_cast<QWidget *>(footer()->discardButton()), static_cast<QWidget *>(footer()->persistButton())})
        EXPECT_TRUE(shows(control));
    EXPECT_EQ(panel()->grid()->gridModel()->rowState(0), RowEditState::Updated);
    EXPECT_TRUE(view->actions().hasResultEdits);
    // Copies show staged values; a refused NULL only beeps.
    panel()->grid()->actions().copyCell(0, QStringLiteral("name"));
    EXPECT_EQ(seams.clipboard->contents, QStringLiteral("uno"));
    // The id is the primary key and cannot be NULL. The refusal must leave the earlier edit as the
    // only one staged.
    panel()->grid()->actions().setCellsNull({1}, QStringLiteral("id"));
    EXPECT_EQ(seams.beeper->beeps, 1);
    EXPECT_EQ(store->resultEditCount(resultID), 1);

    // Not production: persisted without a question; no run or second persist starts meanwhile
    // (seen when the persist starts: a local server may have answered by the click's end).
    QList<bool> enabledWhilePersisting;
    // The signal fires at the start and at the end of a persist, and the end is skipped. The
    // lambda writes to a local list, so the connection is cut once the wait is over.
    const QMetaObject::Connection watch = QObject::connect(store, &SQLEditorStore::persistingResultChanged, [&] {
        if (!store->isPersistingResult())
            return;
        for (QWidget *blocked :
             {static_cast<QWidget *>(toolbar()->runCurrentButton()), static_cast<QWidget *>(toolbar()->runAllButton()),
              static_cast<QWidget *>(footer()->persistButton())})
            enabledWhilePersisting.append(blocked->isEnabled());
    });
    QTest::mouseClick(footer()->persistButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return store->resultEditCount(resultID) == 0 && !store->isPersistingResult(); }));
    QObject::disconnect(watch);
    // Exactly three entries prove that the start was signalled once and that all three buttons
    // were already disabled at that moment.
    EXPECT_EQ(enabledWhilePersisting, QList<bool>(3, false));
    EXPECT_TRUE(seams.alertAsker->questions.isEmpty());
    EXPECT_EQ(nameOnServer(1), QStringLiteral("uno"));

    // Production: asked with the count; Cancel writes nothing, Persist writes.
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    // This edit is asked about twice. Answer 1 cancels and answer 0 confirms, and the same edit
    // stays staged between the two.
    EXPECT_EQ(stage(1, QStringLiteral("dos")), std::nullopt);
    seams.alertAsker->answers = {1};
    view->actions().persistResultEdits();
    EXPECT_EQ(seams.alertAsker->questions,
              QList<AlertQuestion>{productionAlert(ProductionConfirmation::resultPersistQuestion(1))});
    // A persist started by mistake would need the event loop to reach the server, so the loop gets
    // to turn before the unchanged values are checked.
    spin();
    EXPECT_EQ(store->resultEditCount(resultID), 1);
    EXPECT_EQ(nameOnServer(2), QStringLiteral("two"));
    seams.alertAsker->answers = {0};
    // True means that the shortcut was taken. It leads to the same question as the menu action
    // above, and this time the answer is to go ahead.
    EXPECT_TRUE(panel()->grid()->actions().persistShortcut());
    ASSERT_TRUE(waitUntil([&] { return store->resultEditCount(resultID) == 0 && !store->isPersistingResult(); }));
    EXPECT_EQ(nameOnServer(2), QStringLiteral("dos"));
    // Nothing staged: the shortcut is not taken and nothing is asked.
    EXPECT_FALSE(panel()->grid()->actions().persistShortcut());
    view->actions().persistResultEdits();
    // The list keeps growing through the test: one question was cancelled and one confirmed. A
    // third would mean that something asked with nothing staged.
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);

    // Discard drops the set's edits without asking.
    EXPECT_EQ(stage(0, QStringLiteral("again")), std::nullopt);
    QTest::mouseClick(footer()->discardButton(), Qt::LeftButton);
    EXPECT_EQ(store->resultEditCount(resultID), 0);
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);
}

TEST_F(SQLTabEditTest, RunsAskToDropStagedEditsFirstThenOnProductionAboutChangingData)
{
    ASSERT_TRUE(serverReady());
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    // Returns the current list at every call, so the comparisons see questions recorded after this
    // point.
    const auto questions = [&] { return seams.alertAsker->questions; };
    ASSERT_EQ(stage(0, QStringLiteral("uno")), std::nullopt);
    ASSERT_EQ(stage(1, QStringLiteral("dos")), std::nullopt);
    const QString update = sqlIn(QStringLiteral("UPDATE %T(items) SET name = 'changed'"));
    store->setText(update);

    // Cancel in the first question, then in the second: editor, results and edits stay.
    seams.alertAsker->answers = {1, 0, 1};
    // The answers are used up in order. The first run takes 1 and stops at the discard question;
    // the second takes 0 there and then 1 at the production question. That makes three questions
    // for two runs.
    view->actions().runAll();
    view->actions().runAll();
    spin();
    // The discard question counts the two staged edits, while the production question counts the
    // one changing statement, not the three rows it would touch.
    EXPECT_EQ(questions(),
              (QList<AlertQuestion>{SQLTabConfirmations::discardQuestion(2), SQLTabConfirmations::discardQuestion(2),
                                    productionAlert(ProductionConfirmation::runQuestion(1))}));
    EXPECT_FALSE(store->isRunning());
    EXPECT_EQ(store->text(), update);
    EXPECT_EQ(store->selectedResultID(), resultID);
    // Agreeing to drop the edits is not enough to lose them. They may go only when the run really
    // starts, and here the second question stopped it.
    EXPECT_EQ(store->resultEditCount(resultID), 2);
    EXPECT_EQ(nameOnServer(1), QStringLiteral("one"));

    // A read-only run asks only about the edits.
    seams.alertAsker->questions.clear();
    seams.alertAsker->answers = {0};
    runAll(QStringLiteral("SELECT 1"));
    EXPECT_EQ(questions(), QList<AlertQuestion>{SQLTabConfirmations::discardQuestion(2)});
    EXPECT_FALSE(store->hasResultEdits());

    // With the view gone the store still asks, over the window.
    runAll(sqlIn(QStringLiteral("SELECT id, name FROM %T(items) ORDER BY id")));
    ASSERT_TRUE(waitUntil([&] { return store->selectedResult()->editability.has_value(); }));
    // The previous run replaced the result, so the edit is staged on the new one, directly in the
    // store, and does not depend on the view that is about to go.
    ASSERT_EQ(store->stageResultEdit(*store->selectedResultID(), 0, QStringLiteral("name"), QStringLiteral("x")),
              std::nullopt);
    // The view is deleted while the window and the store live on. The store must not call into the
    // deleted view when it asks.
    view.reset();
    seams.alertAsker->questions.clear();
    seams.alertAsker->answers = {0, 1};
    store->setText(update);
    store->runAll();
    spin();
    EXPECT_EQ(questions(), (QList<AlertQuestion>{SQLTabConfirmations::discardQuestion(1),
                                                 productionAlert(ProductionConfirmation::runQuestion(1))}));
    EXPECT_EQ(nameOnServer(1), QStringLiteral("one"));
    // Puts a new view into the same window, since the view was deleted above.
    open();

    // Other tags ask nothing.
    workspace->setEnvironmentTag(EnvironmentTag::Staging);
    seams.alertAsker->questions.clear();
    seams.alertAsker->answers = {0};
    runAll(update);
    // The count is still 1, because the run cancelled without a view kept its edit. With the
    // staging tag the UPDATE itself is not asked about.
    EXPECT_EQ(questions(), QList<AlertQuestion>{SQLTabConfirmations::discardQuestion(1)});
    EXPECT_EQ(nameOnServer(1), QStringLiteral("changed"));
}

TEST_F(SQLTabEditTest, InspectorShowsTheFetchedValueAndFetchesACutCellWhole)
{
    ASSERT_TRUE(serverReady());
    ASSERT_EQ(stage(0, QStringLiteral("staged")), std::nullopt);
    // Builds an inspector for one cell, named by result id, row and column, as a window of its
    // own. The caller owns it and keeps it alive while its value loads.
    const auto inspect = [&](qint64 id, int row, const QString &column) {
        auto inspector = std::make_unique<ResultCellInspectorView>(store, id, row, column, seams.seams());
        inspector->resize(460, 320);
        inspector->show();
        return inspector;
    };

    // A short cell at once, as fetched rather than as staged.
    auto shortCell = inspect(resultID, 0, QStringLiteral("name"));
    // The state is checked without a wait because the value is already in the store. The rendered
    // text may follow later and is waited for.
    EXPECT_EQ(shortCell->state(), InspectorPanel::State::Loaded);
    ASSERT_TRUE(waitUntil([&] { return !shortCell->rendered().isEmpty(); }));
    EXPECT_EQ(shortCell->rendered(), QStringLiteral("one"));
    EXPECT_EQ(shortCell->note(), QString());

    // A cut cell of a wrappable result: fetched again whole.
    ASSERT_TRUE(store->selectedResult()->rows[2][1].isTruncated);
    auto cutCell = inspect(resultID, 2, QStringLiteral("name"));
    // A length of 3000 is reached only by the full value, so the wait cannot end on the cut
    // preview.
    ASSERT_TRUE(waitUntil([&] { return cutCell->rendered().size() == 3000; }));
    EXPECT_EQ(cutCell->state(), InspectorPanel::State::Loaded);
    EXPECT_EQ(cutCell->note(), QString());
    EXPECT_TRUE(saveScreenshot(cutCell.get(), QStringLiteral("sqltab-inspector")));

    // A cut cell of a statement that cannot be wrapped: the preview and the note.
    seams.alertAsker->answers = {0};
    // The prepared answer agrees to drop the edit staged at the start. An UPDATE with RETURNING
    // gives rows but cannot be used as a subquery, so its cut cell cannot be fetched whole that
    // way.
    runAll(sqlIn(QStringLiteral("UPDATE %T(items) SET name = name WHERE id = 3 RETURNING name, '{\"a\": 1}'::jsonb "
                                "AS j")));
    const qint64 updated = *store->selectedResultID();
    auto preview = inspect(updated, 0, QStringLiteral("name"));
    EXPECT_EQ(preview->state(), InspectorPanel::State::Loaded);
    EXPECT_EQ(preview->note(), ResultCellInspectorView::truncatedNote);
    ASSERT_TRUE(waitUntil([&] { return !preview->rendered().isEmpty(); }));
    // Shorter than the stored 3000 characters, so what is shown is the fetched preview that the
    // note speaks of.
    EXPECT_LT(preview->rendered().size(), 3000);
    auto json = inspect(updated, 0, QStringLiteral("j"));
    EXPECT_EQ(json->mode(), CellInspectorMode::Json);
    // One whose statement may change data when run: it is not run again.
    runAll(QStringLiteral("SELECT repeat('v', 3000) AS name, random() AS r"));
    auto notRunAgain = inspect(*store->selectedResultID(), 0, QStringLiteral("name"));
    EXPECT_EQ(notRunAgain->note(), ResultCellInspectorView::notRunAgainNote);

    // After a new run the old cell is gone.
    runAll(QStringLiteral("SELECT 2 AS other"));
    auto stale = inspect(resultID, 5, QStringLiteral("name"));
    EXPECT_EQ(stale->failureText(), ResultCellInspectorView::unavailableText);
    // Here the result exists but has no column of that name. It has to end in the same text as a
    // result that is gone.
    auto missingColumn = inspect(*store->selectedResultID(), 0, QStringLiteral("name"));
    EXPECT_EQ(missingColumn->failureText(), ResultCellInspectorView::unavailableText);
}

// The result grid's save shares the table tab's: in a list whose deletions move the later rows up
// one place, each change lands on the row chosen, where the change before it moved it.
TEST_F(SQLTabEditTest, ResultEditsLandOnTheRowsChosenWhereAnEarlierEditsTriggerMovedThem)
{
    ASSERT_TRUE(serverReady());
    // The trigger closes the gap one row at a time in ascending order. Deleting position 2 moves 3
    // to 2 and then 4 to 3, so each target is free when it is needed and the primary key is not
    // violated on the way.
    for (const char *sql :
         {"CREATE TABLE %T(list) (list int, pos int, v text, PRIMARY KEY (list, pos))",
          "INSERT INTO %T(list) VALUES (1, 1, 'a'), (1, 2, 'b'), (1, 3, 'c'), (1, 4, 'd')",
          "CREATE FUNCTION %T(close_up)() RETURNS trigger LANGUAGE plpgsql AS $$DECLARE r record; BEGIN FOR r IN "
          "SELECT pos FROM %T(list) WHERE list = OLD.list AND pos > OLD.pos ORDER BY pos LOOP UPDATE %T(list) SET "
          "pos = pos - 1 WHERE list = OLD.list AND pos = r.pos; END LOOP; RETURN NULL; END$$",
          "CREATE TRIGGER close_up AFTER DELETE ON %T(list) FOR EACH ROW EXECUTE FUNCTION %T(close_up)()"})
        await(connection->execute(sqlIn(QString::fromUtf8(sql))));
    runAll(sqlIn(QStringLiteral("SELECT list, pos, v FROM %T(list) ORDER BY pos")));
    ASSERT_TRUE(waitUntil([&] { return store->selectedResult() && store->selectedResult()->editability; }));
    const qint64 list = *store->selectedResultID();

    // Row 1 is b at position 2, and the next line changes row 2, which is c at position 3. After
    // the deletion c has moved to 2 and d to 3, so a save that went by the old key would overwrite
    // d.
    panel()->grid()->actions().toggleDeleteRows({1});
    EXPECT_EQ(panel()->grid()->actions().commitCellEdit(2, QStringLiteral("v"), QStringLiteral("C")), std::nullopt);
    EXPECT_TRUE(panel()->grid()->actions().persistShortcut());
    ASSERT_TRUE(waitUntil([&] { return store->resultEditCount(list) == 0 && !store->isPersistingResult(); }))
        << store->messages().back().text().toStdString();
    // Two changes are counted, the deletion and the edit. The rows that the trigger moved are not
    // part of the count.
    EXPECT_EQ(store->messages().back().text(), QStringLiteral("persisted 2 change(s)"));
    QStringList rows;
    for (const auto &row : rowsOf(connection, sqlIn(QStringLiteral("SELECT t::text FROM %T(list) t ORDER BY pos"))))
        rows.append(row[0].displayString());
    // The new text is at position 2, where c was moved, and d has come to position 3 with its
    // value untouched.
    EXPECT_EQ(rows, (QStringList{"(1,1,a)", "(1,2,C)", "(1,3,d)"}));
}

// A deletion whose row an earlier deletion's trigger deleted and inserted again under another
// key, renumbering the table, is not taken for done: the save is refused, nothing changed.
TEST_F(SQLTabEditTest, AResultDeletionWhoseRowATriggerInsertedAgainIsRefused)
{
    ASSERT_TRUE(serverReady());
    // After a deletion the trigger takes out every remaining row and inserts it again with ids
    // counted from 1. The depth test keeps the trigger's own DELETE from starting it again. The
    // rid column keeps the first number, so a row can still be recognised when its id has changed.
    for (const char *sql :
         {"CREATE TABLE %T(rw) (id int PRIMARY KEY, rid int NOT NULL, v text)",
          "INSERT INTO %T(rw) SELECT i, i, 'v' || i FROM generate_series(1, 6) AS i",
          "CREATE FUNCTION %T(renumber_all)() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF pg_trigger_depth() = 1 "
          "THEN WITH old AS (DELETE FROM %T(rw) RETURNING id, rid, v) INSERT INTO %T(rw) SELECT row_number() OVER "
          "(ORDER BY id), rid, v FROM old; END IF; RETURN NULL; END$$",
          "CREATE TRIGGER renumber_all AFTER DELETE ON %T(rw) FOR EACH STATEMENT EXECUTE FUNCTION "
          "%T(renumber_all)()"})
        await(connection->execute(sqlIn(QString::fromUtf8(sql))));
    runAll(sqlIn(QStringLiteral("SELECT id, rid, v FROM %T(rw) ORDER BY id")));
    ASSERT_TRUE(waitUntil([&] { return store->selectedResult() && store->selectedResult()->editability; }));
    const qint64 rw = *store->selectedResultID();

    // These are the rows with ids 2 and 6. Once 2 is deleted, the other five are numbered 1 to 5,
    // so the second deletion finds no id 6, although that row lives on as id 5 with rid 6.
    panel()->grid()->actions().toggleDeleteRows({1});
    panel()->grid()->actions().toggleDeleteRows({5});
    // A refused save keeps its edits, so their count cannot show that it has ended. The wait looks
    // for a message beyond this number instead.
    const qsizetype said = store->messages().size();
    EXPECT_TRUE(panel()->grid()->actions().persistShortcut());
    ASSERT_TRUE(waitUntil([&] { return !store->isPersistingResult() && store->messages().size() > said; }));
    EXPECT_EQ(store->messages().back().text(),
              QStringLiteral("Nothing was saved: deleting the row with id \"6\" failed (change 2 of 2).\nSQL error: "
                             "change 1 (deleting the row with id \"2\") had already removed that row, but a trigger "
                             "or a rule inserted rows into the table meanwhile, one of which may be that row again "
                             "\u2014 nothing was persisted"));
    // Both deletions stay staged, including the first, which had succeeded before the save was
    // given up.
    EXPECT_EQ(store->resultEditCount(rw), 2);
    EXPECT_EQ(footer()->stagedLabel()->text(), QStringLiteral("2 staged"));
    // All six rid values are present, so the first deletion and the trigger's renumbering were
    // rolled back together with the failed one.
    EXPECT_EQ(scalar(connection, sqlIn(QStringLiteral("SELECT string_agg(rid::text, ' ' ORDER BY rid) FROM %T(rw)")))
                  .displayString(),
              QStringLiteral("1 2 3 4 5 6"));
}

} // namespace
} // namespace pelidor::test
