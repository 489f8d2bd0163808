/*
 * Drives the history and saved-query lists the way a user does, through row menus, double clicks
 * and the name prompt, and reads the results from list models, files and recorded seams. The
 * fixture builds an offline workspace and a harness over it for one test; the harness brings a
 * temporary saved-query folder and records clipboard text, beeps, alerts and revealed paths.
 * History entries go in through the workspace's recorder and show at once, while saved queries are
 * files that appear only after a reload. File work finishes later, so tests wait for its visible
 * result before they go on.
 */
#include "ObjectBrowserTestSupport.h"

#include "app/base/SavedQueryNameDialog.h"
#include "app/base/SystemSymbol.h"
#include "app/sidebar/HistoryListModel.h"
#include "app/sidebar/SavedQueriesListModel.h"
#include "app/sidebar/SavedQueriesSectionView.h"
#include "core/workspace/SQLEditorStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace pelidor::test {
namespace {

// A fresh id for each call keeps entries with equal SQL apart. The error flag is the only status a
// caller chooses, and the history list is expected to pick its symbol from it.
QueryHistoryEntry entry(const QString &sql, bool isError = false)
{
    return QueryHistoryEntry{QUuid::createUuid(), sql, QStringLiteral("app"), {}, 1, std::nullopt, isError};
}

// False when the file cannot be opened or takes fewer bytes than given. The local QFile closes on
// return, so the contents are on disk before a caller reloads the saved queries.
bool writeFile(const QString &path, const QByteArray &contents)
{
    // QFile does not create folders, so nested paths such as reports/old/daily.sql need their
    // parents first. A failure here shows up as a failed open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The name prompt that "Save as Query…" opened.
SavedQueryNameDialog *openPrompt()
{
    // Stays null when no prompt shows before waitUntil gives up, so callers assert on the result.
    SavedQueryNameDialog *prompt = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *candidate = qobject_cast<SavedQueryNameDialog *>(widget);
            // A prompt that was just closed may still be among the top-level widgets; counting
            // only visible ones keeps repeated saves from picking up the previous dialog.
            if (candidate && candidate->isVisible())
                prompt = candidate;
        }
        return prompt != nullptr;
    });
    return prompt;
}

// Bare names of the files directly in the folder, sorted with capitals first, so a test can
// compare the whole list at once.
QStringList sqlFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
}

class BrowserListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        workspace = offlineWorkspace();
        browser = std::make_unique<BrowserHarness>(workspace.get());
    }

    void TearDown() override
    {
        // The browser goes first because its view was given a plain pointer to the workspace,
        // which must still be alive while the view is destroyed.
        browser.reset();
        workspace->teardown();
    }

    // Hands the entry straight to the workspace's recorder, so history can be filled without
    // running a statement on a server.
    void record(const QueryHistoryEntry &entry) { ConnectionWorkspaceTestAccess::historyRecorder (*workspace)(entry); }

    HistorySectionView &history() const { return *browser->view->historyView(); }
    SavedQueriesSectionView &saved() const { return *browser->view->savedQueriesView(); }
    QString activeSQL() const
    {
        // Without an active tab the null id finds no store, and a table tab has none here either.
        // Both yield the marker text, which cannot be mistaken for an empty editor.
        const SQLEditorStore *store = workspace->sqlStores().value(workspace->tabs().activeTabID().value_or(QUuid()));
        return store ? store->text() : QStringLiteral("<no SQL tab>");
    }

    std::unique_ptr<ConnectionWorkspace> workspace;
    std::unique_ptr<BrowserHarness> browser;
};

TEST_F(BrowserListsTest, ModesShowTheirListsAndTheSearchFieldOnlyWithObjects)
{
    // Set before the modes change, so the last check of the text proves that hiding the field kept
    // its contents.
    browser->view->searchField()->setText(QStringLiteral("abc"));
    browser->browserTab.setTab(BrowserTab::History);
    EXPECT_FALSE(browser->view->searchField()->isVisible());
    EXPECT_EQ(browser->view->currentContent(), &history());
    browser->browserTab.setTab(BrowserTab::Saved);
    EXPECT_EQ(browser->view->currentContent(), &saved());
    browser->browserTab.setTab(BrowserTab::Objects);
    EXPECT_TRUE(browser->view->searchField()->isVisible());
    EXPECT_EQ(browser->view->searchField()->text(), QStringLiteral("abc"));

    // A workspace whose load fails: refresh stays possible.
    workspace->activate();
    // waitForLoad() ends on any phase but Loading, a failed one included, which is what an offline
    // workspace reaches.
    ASSERT_TRUE(browser->waitForLoad());
    EXPECT_EQ(browser->view->currentContent()->objectName(), QStringLiteral("objectsUnavailable"));
    EXPECT_EQ(browser->view->currentContent()->findChild<QLabel *>()->text(), QStringLiteral("Objects unavailable"));
    EXPECT_TRUE(browser->view->refreshButton()->isEnabled());
    EXPECT_EQ(browser->view->refreshButton()->accessibleName(), QStringLiteral("Refresh objects"));

    // Every request moves the focus to the picker, also after it went elsewhere.
    browser->view->activateWindow();
    // A widget has the keyboard focus only in the active window, so the focus checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser->view.get()));
    for (int i = 0; i < 2; ++i) {
        browser->view->searchField()->setFocus();
        browser->view->focusDatabasePicker();
        EXPECT_TRUE(waitUntil([&] { return browser->view->databasePicker()->hasFocus(); }));
    }
}

TEST_F(BrowserListsTest, HistoryListsEntriesNewestFirstAndPutsThemBack)
{
    browser->browserTab.setTab(BrowserTab::History);
    SectionListView *list = history().listView();
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text(), QStringLiteral("No history yet"));

    record(entry(QStringLiteral("SELECT 1")));
    record(entry(QStringLiteral("SELECT *\nFROM missing\nWHERE x"), true));
    // No wait is needed: recording updates the model before it returns. Row 0 is now the failed
    // statement, recorded last, and row 1 is SELECT 1.
    EXPECT_FALSE(list->emptyLabel()->isVisible());
    const QAbstractItemModel *model = list->list()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("SELECT * FROM missing WHERE x"));
    EXPECT_EQ(model->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("SELECT *\nFROM missing\nWHERE x"));
    EXPECT_EQ(model->index(0, 0).data(HistoryListModel::SymbolRole).toString(),
              QStringLiteral("exclamationmark.circle"));
    EXPECT_EQ(model->index(1, 0).data(HistoryListModel::SymbolRole).toString(), QStringLiteral("clock"));
    // A misspelt symbol name would pass the text checks above but give a null icon here.
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(systemSymbol(model->index(row, 0).data(HistoryListModel::SymbolRole).toString()).isNull()) << row;
    EXPECT_TRUE(saveScreenshot(browser->view.get(), QStringLiteral("object-browser-history")));

    // With no SQL tab a new one holds the statement; a non-empty SQL tab gets it on a new line.
    doubleClickRow(list->list(), 1);
    EXPECT_EQ(activeSQL(), QStringLiteral("SELECT 1"));
    ASSERT_TRUE(trigger(history().makeContextMenu(1), QStringLiteral("Insert into Editor")));
    // Row 1 was already in the editor from the double click, so the same statement now stands
    // there twice with a line break between.
    EXPECT_EQ(activeSQL(), QStringLiteral("SELECT 1\nSELECT 1"));
    // With a table tab in front, inserting opens another SQL tab instead of adding a third line to
    // the earlier one.
    workspace->openTable({QStringLiteral("public"), QStringLiteral("t")});
    ASSERT_TRUE(trigger(history().makeContextMenu(1), QStringLiteral("Insert into Editor")));
    EXPECT_EQ(activeSQL(), QStringLiteral("SELECT 1"));

    // Copying takes the statement with its line breaks, not the one-line text that the row shows.
    ASSERT_TRUE(trigger(history().makeContextMenu(0), QStringLiteral("Copy")));
    EXPECT_EQ(browser->seams.clipboard->contents, QStringLiteral("SELECT *\nFROM missing\nWHERE x"));
}

// A statement of megabytes (a script pasted by mistake) is cut in its row, its accessible name
// and its tooltip, and still copied and put back whole; a saved query's long name is cut alike.
TEST_F(BrowserListsTest, ALongStatementOrNameIsCutInItsRowAndKeptWhole)
{
    // 8 characters before the x's and 2 after them make 2,000,010, the count the tooltip reports.
    const QString statement = QStringLiteral("SELECT '") + QStringLiteral("x").repeated(2'000'000)
                              + QStringLiteral("';");
    record(entry(statement));
    browser->browserTab.setTab(BrowserTab::History);
    const QModelIndex row = history().listView()->list()->model()->index(0, 0);
    // 8 + 191 characters and the ellipsis make 200. The accessible name has the same limit as the
    // visible text.
    for (const int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)})
        EXPECT_EQ(row.data(role).toString(), QStringLiteral("SELECT '") + QStringLiteral("x").repeated(191) + QChar(0x2026))
            << role;
    // The tooltip keeps more, 8 + 1992 = 2000 characters, before the ellipsis and the full count.
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), QStringLiteral("SELECT '") + QStringLiteral("x").repeated(1992)
                                                        + QStringLiteral("… (2,000,010 characters in all)"));
    EXPECT_EQ(row.data(HistoryListModel::SQLRole).toString(), statement);
    ASSERT_TRUE(trigger(history().makeContextMenu(0), QStringLiteral("Copy")));
    EXPECT_EQ(browser->seams.clipboard->contents, statement);
    doubleClickRow(history().listView()->list(), 0);
    EXPECT_EQ(activeSQL(), statement);

    const QString name = QStringLiteral("n").repeated(250);
    // With its extension the name has 254 bytes, just below the 255 that common file systems
    // allow.
    ASSERT_TRUE(writeFile(browser->folder.path() + QLatin1Char('/') + name + QStringLiteral(".sql"), "SELECT 1"));
    browser->savedQueries->reload();
    browser->browserTab.setTab(BrowserTab::Saved);
    // The local variable hides the fixture's saved() from its own declaration on, so the call
    // needs this->.
    const QAbstractItemModel *saved = this->saved().listView()->list()->model();
    ASSERT_TRUE(waitUntil([&] { return saved->rowCount() == 1; }));
    EXPECT_EQ(saved->index(0, 0).data().toString(), QStringLiteral("n").repeated(199) + QChar(0x2026));
}

TEST_F(BrowserListsTest, SaveAsQueryNamesTheFilesAsTheStoreDoes)
{
    record(entry(QStringLiteral("SELECT 42")));
    const QString folder = browser->folder.path();
    // Saves the only history entry under the given name, or under the suggested one for nullopt.
    // An ASSERT in here leaves only the lambda, so the file list at the end also guards against a
    // save that stopped early.
    const auto save = [&](std::optional<QString> name, bool accept = true) {
        ASSERT_TRUE(trigger(history().makeContextMenu(0), QStringLiteral("Save as Query…")));
        SavedQueryNameDialog *prompt = openPrompt();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->nameField()->text(), QStringLiteral("query"));
        if (name)
            prompt->nameField()->setText(*name);
        // Counted before the click, since the file is written later. Waiting for one more file
        // lets the next save find the name taken.
        const qsizetype before = sqlFiles(folder).size();
        (accept ? prompt->saveButton() : prompt->cancelButton())->click();
        if (accept)
            ASSERT_TRUE(waitUntil([&] { return sqlFiles(folder).size() > before; }));
    };
    // The two saves under the suggested name give query.sql and then query 2.sql. Blanks alone
    // become Untitled, the slash in a/b becomes a hyphen, and the cancelled prompt leaves nothing
    // behind.
    save(std::nullopt);
    save(std::nullopt);
    save(QStringLiteral("  "));
    save(QStringLiteral("a/b"));
    save(QStringLiteral("never"), false);
    ASSERT_TRUE(waitUntil([&] { return browser->savedQueries->tree().size() == 4; }));
    // Four names, none of them "never", show that cancelling wrote no file. A space sorts before a
    // dot, so query 2.sql precedes query.sql.
    EXPECT_EQ(sqlFiles(folder), (QStringList{"Untitled.sql", "a-b.sql", "query 2.sql", "query.sql"}));
    QFile saved(folder + QStringLiteral("/query.sql"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("SELECT 42"));
    EXPECT_EQ(browser->seams.beeper->beeps, 0);
}

TEST_F(BrowserListsTest, SaveAsQueryBeepsAndSaysWhyWhenItCannotWrite)
{
    // A file where the saved-query folder should be.
    const QTemporaryDir home;
    const QString blocked = home.path() + QStringLiteral("/blocked");
    ASSERT_TRUE(writeFile(blocked, "not a folder"));
    // Dropped before the new harness is built, so that two browsers are not attached to one
    // workspace at the same time.
    browser.reset();
    browser = std::make_unique<BrowserHarness>(workspace.get(), blocked);
    record(entry(QStringLiteral("SELECT 42")));
    ASSERT_TRUE(trigger(history().makeContextMenu(0), QStringLiteral("Save as Query…")));
    SavedQueryNameDialog *prompt = openPrompt();
    ASSERT_TRUE(prompt);
    prompt->saveButton()->click();
    EXPECT_TRUE(waitUntil([&] { return browser->seams.beeper->beeps == 1; }));
    // Must hold before the next line takes the first question. The count also shows that one
    // failure asks once.
    ASSERT_EQ(browser->seams.alertAsker->questions.size(), 1);
    const AlertQuestion &failure = browser->seams.alertAsker->questions[0];
    EXPECT_EQ(failure.title, QStringLiteral("Could Not Save Query"));
    EXPECT_TRUE(failure.text.startsWith(QStringLiteral("Could not ")) && failure.text.contains(blocked))
        << failure.text.toStdString();
}

TEST_F(BrowserListsTest, SavedQueriesListEveryFileFlatAndOpenRevealOrDeleteIt)
{
    const QString root = browser->folder.path();
    browser->browserTab.setTab(BrowserTab::Saved);
    EXPECT_EQ(saved().listView()->emptyLabel()->text(), QStringLiteral("No saved queries"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/empty/deeper")));
    browser->savedQueries->reload();
    // The model's tree counts the folder as a node, but the list shows queries only and therefore
    // stays empty.
    ASSERT_TRUE(waitUntil([&] { return browser->savedQueries->tree().size() == 1; })); // the folder alone
    EXPECT_TRUE(saved().listView()->emptyLabel()->isVisible());

    ASSERT_TRUE(writeFile(root + QStringLiteral("/reports/daily.sql"), "SELECT 'daily'"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/reports/old/daily.sql"), "SELECT 'old'"));
    // The byte 0xFF occurs nowhere in valid UTF-8, so decoding this file has to fail.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/zz.sql"), "\xff\xfe not UTF-8"));
    browser->savedQueries->reload();
    const QAbstractItemModel *model = saved().listView()->list()->model();
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 3; }));
    QStringList names, paths;
    for (int row = 0; row < 3; ++row) {
        names.append(model->index(row, 0).data().toString());
        paths.append(model->index(row, 0).data(SavedQueriesListModel::PathRole).toString().mid(root.size()));
    }
    EXPECT_EQ(names, (QStringList{"daily", "daily", "zz"}));
    // Inside reports the folder old precedes daily.sql although d sorts before o: folders come
    // first, and their queries stand where the folder stands. The two equal names can be told
    // apart only by path.
    EXPECT_EQ(paths, (QStringList{"/reports/old/daily.sql", "/reports/daily.sql", "/zz.sql"}));
    EXPECT_FALSE(saved().listView()->emptyLabel()->isVisible());
    EXPECT_TRUE(saveScreenshot(browser->view.get(), QStringLiteral("object-browser-saved-queries")));

    // Each row opens its own file, a new tab each time.
    QMenu *menu = saved().makeContextMenu(1);
    // The titles are read first because trigger() takes ownership of the menu and deletes it.
    EXPECT_EQ(menuTitles(*menu), (QStringList{"Open", "Show in Folder", "—", "Delete"}));
    ASSERT_TRUE(trigger(menu, QStringLiteral("Open")));
    doubleClickRow(saved().listView()->list(), 1);
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 2; }));
    EXPECT_EQ(browser->opened[0],
              std::make_pair(root + QStringLiteral("/reports/daily.sql"), QString("SELECT 'daily'")));
    EXPECT_EQ(browser->opened[1], browser->opened[0]);
    // Opening the same file twice gives two tabs; the first is not reused. Their title keeps the
    // extension that the row leaves out.
    EXPECT_EQ(workspace->tabs().tabs().size(), 2);
    EXPECT_EQ(workspace->tabs().activeTab()->title, QStringLiteral("daily.sql"));

    // A file that is not UTF-8 beeps and opens nothing.
    ASSERT_TRUE(trigger(saved().makeContextMenu(2), QStringLiteral("Open")));
    ASSERT_TRUE(waitUntil([&] { return browser->seams.beeper->beeps == 1; }));
    EXPECT_EQ(browser->opened.size(), 2);

    ASSERT_TRUE(trigger(saved().makeContextMenu(0), QStringLiteral("Show in Folder")));
    EXPECT_EQ(browser->seams.folderRevealer->revealed, QStringList{root + QStringLiteral("/reports/old/daily.sql")});

    ASSERT_TRUE(trigger(saved().makeContextMenu(0), QStringLiteral("Delete")));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 2; }));
    // Looks on the disk as well, because a row could vanish while its file remained.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/reports/old/daily.sql")));
}

} // namespace
} // namespace pelidor::test
