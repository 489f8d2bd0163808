/*
 * Drives the whole connection list, from saved records through the model to the drawn rows, and
 * checks selection, menus, questions, dragging and deletion. Tests act on the model or by mouse on
 * the view, then read the outcome from m_root, the manager, the stored names or the widgets.
 * Selection changes are mostly checked at once, while saving, connecting and deleting finish later
 * and are awaited with waitUntil. Alerts go to m_seams.alertAsker: answers holds the button
 * indexes to reply with, and questions keeps what was asked, so its size is a running total within
 * a test.
 */
#include "ConnectionsSidebarTestSupport.h"

#include "app/base/DisconnectGuard.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/connections/ConnectionSheet.h"
#include "app/connections/ConnectionSheetModel.h"
#include "app/shell/MainWindowContent.h"
#include "app/shell/ShellViews.h"
#include "app/sidebar/BrowserModeButton.h"
#include "app/sidebar/RowTitleLabel.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "support/app/ShellPlaceholders.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace pelidor::test {
namespace {

using MenuAction = ConnectionsSidebarModel::MenuAction;
using Band = ConnectionsSidebarModel::Band;

// Flattens a row's menu into one list that shows order and grouping together: an entry that begins
// a new group gets a "| " prefix, so Edit… with separatorBefore set reads "| Edit…".
QStringList rowMenuTitles(ConnectionsSidebarModel &model, const QUuid &id)
{
    QStringList titles;
    for (const ConnectionsSidebarModel::MenuItem &item : model.menuItems(id))
        titles.append((item.separatorBefore ? QStringLiteral("| ") : QString()) + item.title);
    return titles;
}

TEST_F(ConnectionsSidebarTest, EmptyListInvitesToAddAConnection)
{
    ConnectionsSidebarView &view = sidebar();
    auto *header = view.findChild<QLabel *>(QStringLiteral("connectionsHeader"));
    EXPECT_EQ(header->text(), "Connections");
    EXPECT_TRUE(header->isVisible());
    auto *empty = view.findChild<ContentUnavailableView *>(QStringLiteral("noConnections"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), "No Connections");
    EXPECT_EQ(empty->description(), "Click + in the toolbar to add your first connection.");
    EXPECT_FALSE(view.findChild<QWidget *>(QStringLiteral("browserSwitcher"))->isVisible());
    saveScreenshot(&view, QStringLiteral("sidebar-empty"));

    auto *add = view.findChild<QToolButton *>(QStringLiteral("newConnection"));
    EXPECT_EQ(add->toolTip(), "New connection");
    EXPECT_EQ(add->accessibleName(), "New Connection");
    QTest::mouseClick(add, Qt::LeftButton);
    auto *sheet = qobject_cast<ConnectionSheet *>(view.sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    // The view must stop reporting the sheet and the dialog itself must be destroyed; a rejected
    // sheet that was merely hidden would leave this pointer set and the wait below would fail.
    const QPointer<QDialog> open = view.sheet();
    sheet->reject();
    EXPECT_TRUE(waitUntil([&] { return !view.sheet() && open.isNull(); }));

    // The view already exists at this point, so the invitation has to go in response to the saved
    // record, not because the view is built anew.
    save(record("First"));
    EXPECT_TRUE(waitUntil([&] { return !empty->isVisible(); }));
}

TEST_F(ConnectionsSidebarTest, PinnedRunComesFirstAndEachRunKeepsTheStoredOrder)
{
    save(record("Uno"));
    save(record("Alpha", true, EnvironmentTag::Production));
    ConnectionConfig unnamed = record(QString(), false, EnvironmentTag::Dev);
    unnamed.host = QStringLiteral("db.internal");
    save(unnamed);
    save(record("Beta", true, EnvironmentTag::Staging));
    ConnectionsSidebarView &view = sidebar();
    // The four records were saved with pinned and unpinned ones alternating, and each run filters
    // them without sorting: Uno stays ahead of the unnamed record, although an alphabetical order
    // would put the empty name first.
    EXPECT_EQ(names(SectionID::Pinned), QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(names(SectionID::Ungrouped), QStringList({"Uno", QString()}));
    EXPECT_EQ(drawnNames(view.pinnedRun()), QStringList({"Alpha", "Beta"}));
    // names() gives the stored name, which is empty for this record, while the row's label falls
    // back to the host. The two are therefore compared with different strings.
    EXPECT_EQ(view.ungroupedRun()->row(unnamed.id)->findChild<QLabel *>(QStringLiteral("connectionTitle"))->text(),
              "db.internal");
    EXPECT_GT(model().rowHeight(), 0);
    // QRect::bottom() is the last pixel row inside the rectangle, one less than top plus height,
    // so runs that touch each other pass.
    EXPECT_LT(view.pinnedRun()->geometry().bottom(), view.ungroupedRun()->geometry().top() + 1);
    saveScreenshot(&view, QStringLiteral("sidebar-runs"));

    // Pinning moves a row to the other run.
    model().trigger(unnamed.id, MenuAction::Pin);
    EXPECT_TRUE(waitUntil([&] { return names(SectionID::Pinned).size() == 3; }));
    EXPECT_EQ(names(SectionID::Ungrouped), QStringList({"Uno"}));
    // The lookup by id has to change sides: the run that lost the record must drop its row, not
    // just stop showing it, or the same connection would be found in both.
    EXPECT_NE(view.pinnedRun()->row(unnamed.id), nullptr);
    EXPECT_EQ(view.ungroupedRun()->row(unnamed.id), nullptr);
}

TEST_F(ConnectionsSidebarTest, ClickSelectsAndTheSwitcherChoosesTheBrowserMode)
{
    const ConnectionConfig first = save(record("First"));
    save(record("Second"));
    ConnectionsSidebarView &view = sidebar();
    auto *switcher = view.findChild<QWidget *>(QStringLiteral("browserSwitcher"));
    EXPECT_FALSE(switcher->isVisible());

    // The click is sent to the run, not to the band. The band's geometry is in the run's
    // coordinates, so its centre can be used as the position without mapping.
    SidebarRowBand *band = view.ungroupedRun()->band(first.id);
    QTest::mouseClick(view.ungroupedRun(), Qt::LeftButton, {}, band->geometry().center());
    EXPECT_EQ(m_root->selectedConnectionID(), first.id);
    EXPECT_EQ(model().band(first.id), Band::Selected);
    EXPECT_TRUE(switcher->isVisible());

    QList<BrowserModeButton *> modes = switcher->findChildren<BrowserModeButton *>();
    // The indexes below depend on the order of the buttons among the switcher's children, so
    // inserting a mode or reordering them changes what each line checks.
    ASSERT_EQ(modes.size(), 3);
    EXPECT_EQ(modes[0]->text(), "Objects");
    EXPECT_EQ(modes[1]->text(), "Saved Queries");
    EXPECT_EQ(modes[2]->text(), "History");
    EXPECT_TRUE(modes[0]->isCurrent());
    // One click has to change the shared browser tab and the look of two buttons: the new mode
    // gets a filled band and the highlight colour, the old one a fully transparent band with alpha
    // 0.
    QTest::mouseClick(modes[2], Qt::LeftButton);
    EXPECT_EQ(m_browserTab->tab(), BrowserTab::History);
    EXPECT_FALSE(modes[0]->isCurrent());
    EXPECT_TRUE(modes[2]->isCurrent());
    EXPECT_EQ(modes[2]->foreground(), view.palette().color(QPalette::Highlight));
    EXPECT_EQ(modes[0]->bandFill().alpha(), 0);
    EXPECT_GT(modes[2]->bandFill().alpha(), 0);
    saveScreenshot(&view, QStringLiteral("sidebar-selected"));

    m_root->setSelectedConnectionID(std::nullopt);
    EXPECT_FALSE(switcher->isVisible());
}

TEST_F(ConnectionsSidebarTest, HoverNeverHidesTheSelectionAndOnlyItsOwnRowClearsIt)
{
    const ConnectionConfig a = save(record("A"));
    const ConnectionConfig b = save(record("B"));
    ConnectionsSidebarModel &m = model();
    // There is one hovered id, and entering a row overwrites it. After A and then B it holds B, so
    // the late leave of A does not match and must be ignored; clearing it regardless would leave B
    // without its band while the pointer is over it.
    m.hoverEntered(a.id);
    m.hoverEntered(b.id);
    m.hoverLeft(a.id); // A's leave arrives after B's enter
    EXPECT_EQ(m.band(b.id), Band::Hovered);
    EXPECT_EQ(m.band(a.id), Band::None);
    // B is now both hovered and selected, and Selected wins. The hover is still remembered
    // underneath, which is why the leave below has something to clear.
    m.select(b.id);
    EXPECT_EQ(m.band(b.id), Band::Selected);
    m.hoverLeft(b.id);
    EXPECT_EQ(m.hoveredID(), std::nullopt);
}

TEST_F(ConnectionsSidebarTest, MenuFollowsStateAndPinning)
{
    const ConnectionConfig plain = save(record("Plain"));
    const ConnectionConfig pinned = save(record("Pinned", true));
    ConnectionsSidebarModel &m = model();
    EXPECT_EQ(rowMenuTitles(m, plain.id),
              QStringList({"Connect", "| Edit…", "Duplicate", "Pin", "| Back Up…", "Restore…", "| Delete…"}));
    // Index 3 counts Connect, Edit… and Duplicate before it. The separators are flags on the
    // entries, so they take no index of their own.
    EXPECT_EQ(rowMenuTitles(m, pinned.id)[3], "Unpin");
    EXPECT_TRUE(m.menuItems(plain.id).constLast().destructive);

    // "Connect" leaves the selection alone; the closed port fails and the menu offers it again.
    m.select(pinned.id);
    m.trigger(plain.id, MenuAction::Connect);
    EXPECT_EQ(m_root->selectedConnectionID(), pinned.id);
    // No event loop turn lies between the trigger and this line, so the state must already have
    // changed when trigger() returns. A menu opened straight after Connect then offers Disconnect
    // and not a second Connect.
    EXPECT_EQ(rowMenuTitles(m, plain.id)[0], "Disconnect"); // connecting
    ASSERT_TRUE(waitUntil([&] { return manager()->state(plain.id).kind() == StateKind::Failed; }));
    EXPECT_EQ(rowMenuTitles(m, plain.id)[0], "Connect");

    // The failed row's dot explains the failure.
    ConnectionRowView *row = sidebar().ungroupedRun()->row(plain.id);
    EXPECT_EQ(row->state().kind(), StateKind::Failed);
    saveScreenshot(&sidebar(), QStringLiteral("sidebar-failed-row"));

    // The menu the row shows is the model's.
    std::unique_ptr<QMenu> menu(sidebar().ungroupedRun()->makeMenu(plain.id, nullptr));
    // In a QMenu a separator is an action of its own, unlike the model's flag, so seven entries
    // and three separators give ten strings. The menu was made without a parent, so the unique_ptr
    // is what deletes it.
    QStringList shown;
    for (QAction *action : menu->actions())
        shown.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(shown,
              QStringList({"Connect", "-", "Edit…", "Duplicate", "Pin", "-", "Back Up…", "Restore…", "-", "Delete…"}));
}

TEST_F(ConnectionsSidebarTest, DisconnectClearsOnlyItsOwnSelection)
{
    // Being connected and holding an open transaction both take a real server; the records used
    // elsewhere in this file get no further than a failed connection.
    PELIDOR_REQUIRE_POSTGRES(pg);
    ConnectionConfig live = configFor(pg, pg.tlsPort, TLSMode::Require);
    live.name = QStringLiteral("Live");
    save(live, pg.password);
    const ConnectionConfig other = save(record("Other"));
    ConnectionsSidebarModel &m = model();
    m.trigger(live.id, MenuAction::Connect);
    ASSERT_TRUE(waitUntil([&] { return manager()->state(live.id).kind() == StateKind::Connected; }));
    EXPECT_EQ(rowMenuTitles(m, live.id)[0], "Disconnect");
    EXPECT_EQ(sidebar().ungroupedRun()->row(live.id)->state().kind(), StateKind::Connected);

    // A transaction open in one of its SQL tabs: the disconnect asks first, and Cancel keeps the
    // connection and the transaction.
    ConnectionWorkspace *workspace = manager()->workspace(live.id);
    // openSQLTab() returns the tab's id, and ensureSQLStore() turns that id into the store that
    // runs its text.
    SQLEditorStore *tab = workspace->ensureSQLStore(workspace->openSQLTab());
    tab->setText(QStringLiteral("BEGIN"));
    tab->runAll();
    // The transaction counts as open once the server has answered BEGIN. Disconnecting earlier
    // could find nothing to lose and ask no question.
    ASSERT_TRUE(waitUntil([&] { return tab->transactionState() == TransactionState::Active; }));
    // The number is the index of the button to press: 1 is the one that cancels, 0 is "Discard and
    // Disconnect".
    m_seams.alertAsker->answers = {1};
    m.trigger(live.id, MenuAction::Disconnect);
    ASSERT_EQ(m_seams.alertAsker->questions.size(), 1);
    // This refers to an element inside the asker's list, so it is read before the next question is
    // appended, which may move the elements.
    const AlertQuestion &asked = m_seams.alertAsker->questions.constFirst();
    EXPECT_EQ(asked.title, "Discard unsaved work in 1 tab(s)?");
    EXPECT_EQ(asked.text, "Disconnecting discards what these tabs have not persisted:\n• Live › Query 1: an open "
                          "transaction");
    EXPECT_EQ(asked.buttons[0], (AlertButton{"Discard and Disconnect", AlertButton::Role::Default}));
    // The wording is checked twice: literally above, and here against the question built from the
    // work that this disconnect would drop. The second form also covers the fields that are not
    // spelled out.
    EXPECT_EQ(asked, DisconnectGuard::question(UnsavedWork::droppedByDisconnecting(*manager(), live.id)));
    // Disconnecting would have made the state disconnected at once.
    EXPECT_EQ(manager()->state(live.id).kind(), StateKind::Connected);
    EXPECT_EQ(tab->transactionState(), TransactionState::Active);

    // Saving the connection from its sheet disconnects it: asked the same way.
    {
        ConnectionSheet sheet(manager(), live, m_seams.seams());
        // Inside this block the name save is the button and hides the fixture's save() function.
        QPushButton *save = nullptr;
        for (QPushButton *button : sheet.findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Save"))
                save = button;
        }
        ASSERT_NE(save, nullptr);
        sheet.model()->loadStoredSecrets(); // as showing the sheet does
        // The button stays disabled until the stored secrets have arrived, and click() on a
        // disabled button does nothing, so clicking without this wait would ask no question.
        ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
        m_seams.alertAsker->answers = {1};
        save->click();
        ASSERT_EQ(m_seams.alertAsker->questions.size(), 2);
        // The same unsaved work is listed, but Route::Save selects the question for this way in.
        // The total is now 2, since the question of the menu's Disconnect is still in the list.
        EXPECT_EQ(m_seams.alertAsker->questions.constLast(),
                  DisconnectGuard::question(UnsavedWork::droppedByDisconnecting(*manager(), live.id),
                                            DisconnectGuard::Route::Save));
        // Cancel has to end the save as well as keep the session; a model left in its saving state
        // would not let the sheet be used further.
        EXPECT_FALSE(sheet.model()->isSaving());
        EXPECT_EQ(manager()->state(live.id).kind(), StateKind::Connected);
        EXPECT_EQ(tab->transactionState(), TransactionState::Active);
    }

    // Discarded: it disconnects, and the tab's transaction is over with its session.
    m_seams.alertAsker->answers = {0};
    // Another row is selected before the disconnect, so this round shows that a foreign selection
    // survives. The round after it selects the connection itself and expects the selection to be
    // cleared.
    m.select(other.id);
    m.trigger(live.id, MenuAction::Disconnect);
    EXPECT_EQ(m_root->selectedConnectionID(), other.id);
    ASSERT_TRUE(waitUntil([&] { return manager()->state(live.id).kind() == StateKind::Disconnected; }));
    EXPECT_EQ(tab->transactionState(), TransactionState::Idle);
    EXPECT_EQ(m_seams.alertAsker->questions.size(), 3);

    m.trigger(live.id, MenuAction::Connect);
    ASSERT_TRUE(waitUntil([&] { return manager()->state(live.id).kind() == StateKind::Connected; }));
    m.select(live.id);
    m.trigger(live.id, MenuAction::Disconnect);
    EXPECT_EQ(m_root->selectedConnectionID(), std::nullopt); // at once, before the disconnect ends
    ASSERT_TRUE(waitUntil([&] { return manager()->state(live.id).kind() == StateKind::Disconnected; }));
    EXPECT_EQ(m_seams.alertAsker->questions.size(), 3); // nothing open: nothing asked
}

TEST_F(ConnectionsSidebarTest, DeleteAsksByNameAndRemovesRecordAndSecretsOnlyWhenConfirmed)
{
    // Without a name the question has to fall back to the host, which is the text expected in its
    // title.
    ConnectionConfig unnamed = record(QString());
    unnamed.host = QStringLiteral("db.internal");
    save(unnamed, QStringLiteral("secret"));
    ConnectionsSidebarModel &m = model();
    m.select(unnamed.id);
    // A second store object reads the keyring directly, so the checks before and after the
    // deletion do not go through the manager that is being tested.
    KeychainSecretsStore keyring;
    ASSERT_EQ(await(keyring.readSecretAsync(SecretKind::DbPassword, unnamed.id)), QStringLiteral("secret"));

    // Cancelled: nothing changes.
    m.trigger(unnamed.id, MenuAction::Delete);
    // deleteCandidate is set while a deletion waits for its answer, so its clearing tells that the
    // answer was handled. No answer is queued here, and the asker then counts as cancelled.
    ASSERT_TRUE(waitUntil([&] { return !m.deleteCandidate(); }));
    ASSERT_EQ(m_seams.alertAsker->questions.size(), 1);
    const AlertQuestion &question = m_seams.alertAsker->questions.constFirst();
    EXPECT_EQ(question.title, "Delete “db.internal”?");
    EXPECT_EQ(question.text, "Its saved password is removed from the keyring. This cannot be undone.");
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.buttons[0], (AlertButton{"Delete", AlertButton::Role::Destructive}));
    EXPECT_EQ(question.buttons[1].role, AlertButton::Role::Cancel);
    EXPECT_TRUE(manager()->connection(unnamed.id));
    EXPECT_EQ(m_root->selectedConnectionID(), unnamed.id);

    // Confirmed: the selection goes with the answer, the record and its secret once the manager
    // is done.
    m_seams.alertAsker->answers.push_back(0);
    m.trigger(unnamed.id, MenuAction::Delete);
    // Two separate waits, because the steps end at different times: the selection is dropped
    // first, while the record is still being removed. Checking the record right after the first
    // wait could be too early.
    ASSERT_TRUE(waitUntil([&] { return !m_root->selectedConnectionID(); }));
    ASSERT_TRUE(waitUntil([&] { return !manager()->connection(unnamed.id); }));
    EXPECT_EQ(sidebar().ungroupedRun()->row(unnamed.id), nullptr);
    EXPECT_EQ(await(keyring.readSecretAsync(SecretKind::DbPassword, unnamed.id)), std::nullopt);
}

TEST_F(ConnectionsSidebarTest, DeleteNamesTheOpenSQLTabsWhoseTextsGoWithIt)
{
    const ConnectionConfig doomed = save(record("Doomed"));
    ConnectionsSidebarModel &m = model();
    ConnectionWorkspace *workspace = manager()->workspace(doomed.id);
    const QUuid newTable = workspace->openNewTable(QStringLiteral("public")); // not an SQL tab
    // Saved without a password: the question names none.
    const QString lines[] = {
        QStringLiteral("This cannot be undone."),
        QStringLiteral("Its open SQL tab is closed and the text in it deleted. This cannot be undone."),
        QStringLiteral("Its 2 open SQL tabs are closed and the text in them deleted. This cannot be undone."),
    };
    QStringList buffers;
    // The counter is the number of SQL tabs open when the question is asked. Round 0 asks with
    // none and then opens one, round 1 asks about one and opens the second, round 2 asks about two
    // and leaves before a third is opened. Each round is cancelled for want of an answer, so the
    // connection lives on and buffers ends with two paths.
    for (qsizetype open = 0; open < 3; ++open) {
        SCOPED_TRACE(open);
        m.trigger(doomed.id, MenuAction::Delete);
        ASSERT_TRUE(waitUntil([&] { return !m.deleteCandidate(); }));
        EXPECT_EQ(m_seams.alertAsker->questions.constLast().text, lines[open]);
        if (open == 2)
            break;
        SQLEditorStore *store = workspace->ensureSQLStore(workspace->openSQLTab());
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->bufferFileURL());
        store->setText(QStringLiteral("select %1").arg(open));
        // Writes the text out now instead of whenever the store would do it by itself, so that
        // each tab has a file whose survival or removal can be checked later.
        store->flushBufferNow();
        buffers.append(*store->bufferFileURL());
    }
    // A tab's staged changes are named too, a line per tab.
    StructureEditorStore *draft = workspace->ensureStructureStore(newTable);
    // Naming the table gives the new-table tab something staged, so it now appears in the question
    // on a line of its own. It still does not count as an SQL tab, and the sentence keeps saying
    // 2. The number of changes is taken from the draft, not fixed here.
    draft->setTableName(QStringLiteral("drafted"));
    m.trigger(doomed.id, MenuAction::Delete);
    ASSERT_TRUE(waitUntil([&] { return !m.deleteCandidate(); }));
    EXPECT_EQ(m_seams.alertAsker->questions.constLast().text,
              QStringLiteral("Its 2 open SQL tabs are closed and the text in them deleted. What its tabs "
                             "have not persisted is discarded with them:\n• New Table: %1 staged change(s)\n"
                             "This cannot be undone.")
                  .arg(draft->draft().changeCount()));

    // Cancelled: the tabs and their texts stay, on disk too.
    EXPECT_EQ(manager()->openSQLTabCount(doomed.id), 2);
    for (const QString &buffer : buffers)
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(buffer); })) << buffer.toStdString();

    // Deleted: what the question named is gone.
    m_seams.alertAsker->answers.push_back(0);
    m.trigger(doomed.id, MenuAction::Delete);
    ASSERT_TRUE(waitUntil([&] { return !manager()->connection(doomed.id); }));
    EXPECT_EQ(manager()->openSQLTabCount(doomed.id), 0);
    // The files may disappear later than the record, so each one is waited for. The same paths
    // were seen to exist after the cancelled round, so their absence here comes from the deletion.
    for (const QString &buffer : buffers)
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(buffer); })) << buffer.toStdString();
}

TEST_F(ConnectionsSidebarTest, DuplicateEditBackUpAndRestoreReachTheirTargets)
{
    const ConnectionConfig source = save(record("Source"));
    ConnectionsSidebarModel &m = model();
    m.trigger(source.id, MenuAction::Duplicate);
    // The copy gets " copy" after the source's name and stands after it. It is stored
    // asynchronously, so the list is polled until both are there.
    ASSERT_TRUE(waitUntil([&] { return names(SectionID::Ungrouped) == QStringList({"Source", "Source copy"}); }));

    m.trigger(source.id, MenuAction::Edit);
    auto *sheet = qobject_cast<ConnectionSheet *>(sidebar().sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->model()->draft().name, "Source");
    sheet->reject();
    EXPECT_TRUE(waitUntil([&] { return !sidebar().sheet(); }));

    m.trigger(source.id, MenuAction::BackUp);
    EXPECT_NE(m_root->backupStore(), nullptr);
    // This test never selects a row itself, so the selection found here was made by a menu action:
    // the backup is opened with its connection selected.
    EXPECT_EQ(m_root->selectedConnectionID(), source.id);
    // The backup's sheet is dismissed before Restore is triggered, so that the restore does not
    // start with another tool open.
    m_root->dismissToolSheets();
    m.trigger(source.id, MenuAction::Restore);
    EXPECT_NE(m_root->restoreStore(), nullptr);
    m_root->dismissToolSheets();
}

TEST_F(ConnectionsSidebarTest, DraggingReordersWithinTheRunAndTheOrderOutlivesTheProgram)
{
    const ConnectionConfig first = save(record("First"));
    const ConnectionConfig second = save(record("Second"));
    const ConnectionConfig third = save(record("Third"));
    const ConnectionConfig pinned = save(record("Pinned", true));
    ConnectionsSidebarView &view = sidebar();
    ConnectionRunView *run = view.ungroupedRun();
    // All the longer distances below are multiples of the slot height, so the test holds for any
    // font size.
    const int height = run->slotHeight();
    ASSERT_GT(height, 0);
    const QPoint start = run->band(first.id)->geometry().center();

    // Less than 8 pixels is a click.
    QTest::mousePress(run, Qt::LeftButton, {}, start);
    QTest::mouseMove(run, start + QPoint(0, 7));
    EXPECT_FALSE(model().session(SectionID::Ungrouped));
    QTest::mouseRelease(run, Qt::LeftButton, {}, start + QPoint(0, 7));
    EXPECT_EQ(m_root->selectedConnectionID(), first.id);
    // The click has just selected the first row. Clearing that lets the check after the drag
    // notice a drag that selects.
    m_root->setSelectedConnectionID(std::nullopt);

    // Two rows down: the others slide up while the row follows the pointer.
    QTest::mousePress(run, Qt::LeftButton, {}, start);
    // Nine pixels pass the threshold and open the session; the long move that follows then works
    // on a drag already under way.
    QTest::mouseMove(run, start + QPoint(0, 9));
    ASSERT_TRUE(model().session(SectionID::Ungrouped));
    QTest::mouseMove(run, start + QPoint(0, 2 * height + 4));
    // The row started at y 0 in slot 0. Moved by two slots and 4 pixels it is nearest to slot 2,
    // the last of three, yet its band is drawn at the exact offset: with slots of 30 pixels that
    // is y 64, not 60. The 4 pixels tell following the pointer apart from snapping to a slot.
    EXPECT_EQ(model().session(SectionID::Ungrouped)->currentIndex, 2);
    EXPECT_EQ(run->drawnOrder().constLast(), first.id);
    EXPECT_EQ(run->band(first.id)->y(), 2 * height + 4);
    // The others have slid into their new slots.
    EXPECT_TRUE(waitUntil([&] { return run->band(second.id)->y() == 0 && run->band(third.id)->y() == height; }));
    saveScreenshot(&view, QStringLiteral("sidebar-drag"));
    QTest::mouseRelease(run, Qt::LeftButton, {}, start + QPoint(0, 2 * height + 4));
    // The session ends with the release, but the new order is stored later. The model's names are
    // awaited first and the drawn rows after them.
    EXPECT_FALSE(model().session(SectionID::Ungrouped));
    EXPECT_EQ(m_root->selectedConnectionID(), std::nullopt); // a drag never selects
    ASSERT_TRUE(waitUntil([&] { return names(SectionID::Ungrouped) == QStringList({"Second", "Third", "First"}); }));
    EXPECT_TRUE(waitUntil([&] { return drawnNames(run) == QStringList({"Second", "Third", "First"}); }));

    // A pinned row dragged far below its run stays in it.
    ConnectionRunView *pinnedRun = view.pinnedRun();
    const QPoint pinnedStart = pinnedRun->band(pinned.id)->geometry().center();
    QTest::mousePress(pinnedRun, Qt::LeftButton, {}, pinnedStart);
    QTest::mouseMove(pinnedRun, pinnedStart + QPoint(0, 10 * height));
    // The pinned run has a single row, so slot 0 is the only target and ten slots of movement are
    // clamped to it. The index counts within the run, so a drag cannot carry a row into the other
    // one.
    EXPECT_EQ(model().session(SectionID::Pinned)->currentIndex, 0);
    QTest::mouseRelease(pinnedRun, Qt::LeftButton, {}, pinnedStart + QPoint(0, 10 * height));
    EXPECT_EQ(names(SectionID::Pinned), QStringList({"Pinned"}));

    // What was stored is what the next start reads.
    m_sidebar.reset();
    // A new store is opened on the same directory, so the order is read from what was written and
    // not from the manager's memory.
    const QString directory = m_data.path() + QStringLiteral("/pelidor");
    const std::unique_ptr<ConnectionsStore> reopened = await(
        ConnectionsStore::open(directory, std::make_shared<KeychainSecretsStore>()));
    QStringList stored;
    for (const ConnectionConfig &config : await(reopened->connections()))
        stored.append(config.name);
    // Both runs share one stored list. The drag rearranged the three unpinned records, and Pinned,
    // which was saved fourth, is still the fourth.
    EXPECT_EQ(stored, QStringList({"Second", "Third", "First", "Pinned"}));
}

// What the list's actions could not do is told in an alert over the list, in the store's
// words: here connections.json cannot be written, a folder standing in its place. The
// connections stay as they were.
TEST_F(ConnectionsSidebarTest, AnActionThatFailsSaysWhatFailed)
{
    const ConnectionConfig source = save(record("Source"));
    const ConnectionConfig other = save(record("Other"));
    ConnectionsSidebarModel &m = model();
    const QString file = m_data.path() + QStringLiteral("/pelidor/connections.json");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    const QString unwritable = QStringLiteral("Could not save \"%1\": it is a folder").arg(file);

    const struct {
        std::optional<MenuAction> action; // Delete: confirmed; none: a drag of "Other" above "Source"
        QString title;
        QString text;
    } cases[] = {
        {MenuAction::Duplicate, "Could Not Duplicate “Source”",
         "persistence error: " + unwritable + ". Nothing was saved."},
        {MenuAction::Pin, "Could Not Pin “Source”", unwritable},
        {MenuAction::Delete, "Could Not Delete “Source”", "persistence error: " + unwritable + ". Nothing was deleted."},
        {std::nullopt, "Could Not Move “Other”", unwritable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // The number of questions expected before the failure is told. Deleting first asks for
        // confirmation, which adds one: Duplicate goes from 0 to 1 and Pin from 1 to 2, while
        // Delete starts at 2, expects 3 with its confirmation and waits for 4.
        const qsizetype asked = m_seams.alertAsker->questions.size() + (c.action == MenuAction::Delete ? 1 : 0);
        if (c.action == MenuAction::Delete)
            m_seams.alertAsker->answers = {0};
        if (c.action) {
            m.trigger(source.id, *c.action);
        } else {
            // Other is at index 1, so an offset of minus one and a half rows puts it above the top
            // slot and the move goes to index 0. Nothing is stored until the release, which is
            // where the write fails.
            m.dragMoved(SectionID::Ungrouped, other.id, -1.5 * m.rowHeight());
            m.dragReleased(SectionID::Ungrouped);
        }
        ASSERT_TRUE(waitUntil([&] { return m_seams.alertAsker->questions.size() == asked + 1; }));
        const AlertQuestion told = m_seams.alertAsker->questions.constLast();
        EXPECT_EQ(told, AlertQuestion::failure(c.title, c.text));
        // A change that could not be written must not stay visible: there is no copy, no pinned
        // row, no gap from the deletion and no new order. Each case therefore starts from the same
        // two rows.
        EXPECT_EQ(names(SectionID::Ungrouped), QStringList({"Source", "Other"}));
        EXPECT_EQ(names(SectionID::Pinned), QStringList());
    }
    // rmdir() removes only an empty folder, so this also shows that none of the failed writes left
    // something inside it.
    ASSERT_TRUE(QDir().rmdir(file));
}

// A run longer than a screen gets its rows over several turns, and ends with every connection's
// row in stored order.
TEST_F(ConnectionsSidebarTest, ALongRunEndsWithEveryRowInStoredOrder)
{
    // The number is padded to two digits, so 7 gives "Row 07".
    for (int i = 0; i < 60; ++i)
        save(record(QStringLiteral("Row %1").arg(i, 2, 10, QLatin1Char('0'))));
    ConnectionRunView *run = sidebar().ungroupedRun();
    ASSERT_TRUE(waitUntil([&] { return run->hasEveryRow(); }));
    const QStringList stored = names(SectionID::Ungrouped);
    // Guards the comparison below: two lists that were both too short could still be equal.
    ASSERT_EQ(stored.size(), 60);
    EXPECT_EQ(drawnNames(run), stored);
}

TEST_F(ConnectionsSidebarTest, TheWindowsFirstColumnLeavesATaggedRowRoomForItsName)
{
    ConnectionConfig unnamed = record(QString(), false, EnvironmentTag::Production);
    save(unnamed);
    const ConnectionConfig staging = save(record("Warehouse2", false, EnvironmentTag::Staging));
    ShellViews views = ShellPlaceholders::views();
    // The other parts of the window stay placeholders; the sidebar is the real one, so its width
    // comes from the window's own layout.
    views.sidebar = ConnectionsSidebarView::create;
    MainWindowContent window(m_root.get(), views, m_seams.seams());
    window.resize(1000, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    m_root->setSelectedConnectionID(unnamed.id); // shows the switcher

    auto *view = window.findChild<ConnectionsSidebarView *>();
    ASSERT_TRUE(view);
    EXPECT_GE(view->width(), MainWindowContent::sidebarIdealWidth);
    for (const ConnectionConfig &config : {unnamed, staging}) {
        const auto *title = view->ungroupedRun()->row(config.id)->findChild<RowTitleLabel *>();
        // horizontalAdvance() is the width the whole text needs on one line, and a narrower label
        // would have to cut it. Both rows carry a badge that takes its room from the same line.
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text())) << title->text().toStdString();
    }
    for (const BrowserModeButton *mode : view->findChildren<BrowserModeButton *>())
        EXPECT_GE(mode->width(), mode->sizeHint().width()) << mode->text().toStdString();
    saveScreenshot(view, QStringLiteral("sidebar-default-width"));
}

} // namespace
} // namespace pelidor::test
