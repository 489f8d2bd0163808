// The close guard without a server: new-table drafts are the staged work here (the grid and
// result counts are covered against the test server).

#include "app/tabs/TabCloseGuard.h"
#include "TabsTestSupport.h"
#include "support/QtPrinters.h"
#include "support/app/RecordingSeams.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Drives the close guard with scripted answers. A test stages edits in tabs of the shared
// workspace, puts the index of the button to press into the recording seams, calls the guard, then
// compares the recorded questions with the tabs and stores that are left. Answers have to be set
// before the call that asks, and recorded questions add up over a test, so later checks count from
// the test's start.
class TabCloseGuardTest : public ::testing::Test
{
protected:
    std::unique_ptr<ConnectionWorkspace> workspace = offlineWorkspace();
    RecordingSeams seams;

    // The title makes the tab recognisable in title lists and in the question's text. The returned
    // id also keys the tab's store in structureStores(). Retitling the tab stages nothing in its
    // draft.
    QUuid newTableTab(const QString &title)
    {
        const QUuid id = workspace->openNewTable(QStringLiteral("public"));
        workspace->retitleTab(id, title);
        return id;
    }
};

} // namespace

TEST_F(TabCloseGuardTest, AsksWithTheCountOnlyWhenSomethingIsStaged)
{
    EXPECT_EQ(TabCloseGuard::question(3).title, QStringLiteral("Discard 3 staged change(s)?"));
    EXPECT_EQ(TabCloseGuard::question(3).text,
              QStringLiteral("Closing this tab discards its staged, unpersisted edits."));
    // The order matters beyond this check: scripted answers are indexes into this list, so 0
    // discards and 1 cancels.
    const QList<AlertButton> buttons{{QStringLiteral("Discard and Close"), AlertButton::Role::Default},
                                     {QStringLiteral("Cancel"), AlertButton::Role::Cancel}};
    EXPECT_EQ(TabCloseGuard::question(1).buttons, buttons);
    EXPECT_EQ(TabCloseGuard::question(1).icon, AlertQuestion::Icon::Warning);

    // Staged changes alone ask as above; an open transaction names what the tab holds in the
    // quit question's words, with the same buttons.
    UnsavedWork dropped{.stagedChanges = 2};
    // Compares whole questions, so a tab with 2 staged changes and nothing else must get exactly
    // the wording of the plain count.
    EXPECT_EQ(TabCloseGuard::question(dropped), TabCloseGuard::question(2));
    dropped.hasOpenTransaction = true;
    const AlertQuestion withTransaction = TabCloseGuard::question(dropped);
    EXPECT_EQ(withTransaction.title, QStringLiteral("Discard unsaved work in this tab?"));
    EXPECT_EQ(withTransaction.text, QStringLiteral("Closing this tab discards what it has not persisted: 2 staged "
                                                   "change(s), an open transaction."));
    EXPECT_EQ(withTransaction.buttons, buttons);

    // A tab without a store, and an id naming no tab: nothing to lose.
    TabStrip strip;
    // Opening the tab on a separate strip and handing that over with setTabs leaves it without an
    // SQL store. The ASSERT below confirms this, as the zero count would otherwise not cover the
    // storeless case.
    const QUuid storeless = strip.openSQLTab(QStringLiteral("app"));
    workspace->setTabs(strip);
    ASSERT_FALSE(workspace->sqlStores().contains(storeless));
    EXPECT_EQ(UnsavedWork::stagedChangeCount(*workspace, storeless), 0);
    EXPECT_EQ(UnsavedWork::stagedChangeCount(*workspace, QUuid::createUuid()), 0);
    // No answer is scripted: the tab has to go without the guard asking.
    TabCloseGuard::closeTab(workspace.get(), storeless, seams.seams(), nullptr);
    EXPECT_TRUE(workspace->tabs().tabs().isEmpty());
    EXPECT_TRUE(seams.alertAsker->questions.isEmpty());

    // An untouched new-table draft holds nothing either.
    const QUuid fresh = newTableTab(QStringLiteral("fresh"));
    EXPECT_EQ(UnsavedWork::stagedChangeCount(*workspace, fresh), 0);
    stageRename(*workspace, fresh);
    // The expected count is read from the draft, so the test does not depend on how many changes a
    // rename makes. The lower bound keeps the next comparison from passing as 0 == 0.
    const int draftCount = workspace->structureStores().value(fresh)->draft().changeCount();
    EXPECT_GE(draftCount, 1);
    EXPECT_EQ(UnsavedWork::stagedChangeCount(*workspace, fresh), draftCount);
}

TEST_F(TabCloseGuardTest, CancelKeepsTheTabAndItsDraftAndDiscardCloses)
{
    const QUuid id = newTableTab(QStringLiteral("dirty"));
    stageRename(*workspace, id, QStringLiteral("orders"));
    // Held to show that Cancel keeps this very store and not a rebuilt one. After the discard only
    // the map is checked, and the pointer is no longer read.
    StructureEditorStore *store = workspace->structureStores().value(id);

    seams.alertAsker->answers = {1};
    TabCloseGuard::closeTab(workspace.get(), id, seams.seams(), nullptr);
    // Fatal, because the next line indexes the first question.
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    EXPECT_EQ(seams.alertAsker->questions[0], TabCloseGuard::question(store->draft().changeCount()));
    EXPECT_EQ(titles(*workspace), QStringList{QStringLiteral("dirty")});
    EXPECT_EQ(workspace->structureStores().value(id), store);
    EXPECT_EQ(store->draft().name, QStringLiteral("orders"));

    // The store has to go together with its tab, or a draft would stay behind that no tab shows.
    seams.alertAsker->answers = {0};
    TabCloseGuard::closeTab(workspace.get(), id, seams.seams(), nullptr);
    EXPECT_TRUE(workspace->tabs().tabs().isEmpty());
    EXPECT_FALSE(workspace->structureStores().contains(id));
}

// One question names every other tab that holds something: Cancel keeps them all, discarding
// closes them all; tabs that hold nothing close without a question.
TEST_F(TabCloseGuardTest, CloseOtherTabsAsksOnceNamingEveryTabThatHoldsSomething)
{
    // The kept tab is dirty too. Three tabs hold changes, yet the question must speak of 2, since
    // this one is not closing.
    const QUuid kept = newTableTab(QStringLiteral("kept"));
    stageRename(*workspace, kept);
    const QUuid first = newTableTab(QStringLiteral("first"));
    stageRename(*workspace, first);
    newTableTab(QStringLiteral("clean"));
    const QUuid second = newTableTab(QStringLiteral("second"));
    stageRename(*workspace, second);
    // Both drafts are staged by the same call, so one count serves for both; arg() below fills
    // every %1 with it.
    const int changes = workspace->structureStores().value(first)->draft().changeCount();
    const QStringList all{QStringLiteral("kept"), QStringLiteral("first"), QStringLiteral("clean"),
                          QStringLiteral("second")};

    seams.alertAsker->answers = {1};
    TabCloseGuard::closeOtherTabs(workspace.get(), kept, seams.seams(), nullptr);
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    // A reference into the recorded list, to be read only before the next call that asks, because
    // appending a question can move the elements.
    const AlertQuestion &asked = seams.alertAsker->questions[0];
    EXPECT_EQ(asked.title, QStringLiteral("Discard unsaved work in 2 tab(s)?"));
    EXPECT_EQ(asked.text, QStringLiteral("Closing the other tabs discards what these tabs have not persisted:\n"
                                         "• first: %1 staged change(s)\n• second: %1 staged change(s)")
                              .arg(changes));
    EXPECT_EQ(asked.buttons, TabCloseGuard::question(1).buttons);
    // Cancel holds back the clean tab as well, although it has nothing to lose.
    EXPECT_EQ(titles(*workspace), all);
    EXPECT_TRUE(workspace->structureStores().contains(first));

    seams.alertAsker->answers = {0};
    TabCloseGuard::closeOtherTabs(workspace.get(), kept, seams.seams(), nullptr);
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);
    EXPECT_EQ(titles(*workspace), QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(workspace->structureStores().contains(first));
    EXPECT_FALSE(workspace->structureStores().contains(second));

    // The kept tab still has its staged rename, but only the tabs being closed count, so the total
    // stays at 2 questions.
    newTableTab(QStringLiteral("clean again"));
    TabCloseGuard::closeOtherTabs(workspace.get(), kept, seams.seams(), nullptr);
    EXPECT_EQ(titles(*workspace), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);
}
