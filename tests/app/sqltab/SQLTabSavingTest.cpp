// Save and Save As… of a SQL tab: saved queries named in the "Save Query" dialog, files chosen in
// the save panel, the tab's title and bullet afterwards, and failed writes: a line in the tab's
// messages for a file, the warning alert for a saved query.

#include "SQLTabTestSupport.h"

#include "app/base/AlertQuestion.h"
#include "app/base/SavedQueryNameDialog.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace pelidor::test {
namespace {

// Drives saves through the view as a user would, then compares what must agree afterwards: the
// file on disk, the store's bound path, the tab's title and the toolbar label. Saves end
// asynchronously, so the helpers wait for saveEnded before a test looks at any of these.
class SQLTabSavingTest : public SQLTabTest
{
protected:
    // Looks the title up in the workspace by the current tabID on each call, so it follows a test
    // that switches tabs. An id the workspace does not hold gives an empty string.
    QString title() const
    {
        for (const WorkspaceTab &tab : workspace->tabs().tabs()) {
            if (tab.id == tabID)
                return tab.title;
        }
        return {};
    }

    // A file that cannot be opened reads as empty, the same as an empty file, so compare only with
    // text that is not empty.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Saves, answers the name dialog with `name` (none: Cancel) and waits for the save to end.
    void saveNamed(const std::optional<QString> &name, const QString &expectedProposal)
    {
        // The spy has to exist before save() is called, or an early signal would be missed.
        QSignalSpy ended(view.get(), &SQLTabView::saveEnded);
        view->save();
        SavedQueryNameDialog *dialog = nullptr;
        // The dialog turns up some time after save(), so it is polled for, and the condition also
        // stores the pointer used below. A failed ASSERT leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(waitUntil([&] { return (dialog = view->findChild<SavedQueryNameDialog *>()) != nullptr; }));
        EXPECT_EQ(dialog->nameField()->text(), expectedProposal);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Query"));
        // Cancelling returns without waiting for saveEnded, so a caller that checks that nothing
        // was saved has to let events run first.
        if (!name) {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            return;
        }
        dialog->nameField()->setText(*name);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    }

    // Runs a command that writes and waits for the write to end.
    void waitForSave(const std::function<void()> &command)
    {
        QSignalSpy ended(view.get(), &SQLTabView::saveEnded);
        command();
        ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    }

    // Made anew for each test and deleted with its contents afterwards. It holds the files chosen
    // in the save panel, apart from the saved queries' own folder.
    QTemporaryDir folder;
};

TEST_F(SQLTabSavingTest, SaveNamesASavedQueryOnceAndThenWritesItsFileWithoutAsking)
{
    ASSERT_TRUE(serverReady());
    store->setText(QStringLiteral("SELECT 1"));
    saveNamed(std::nullopt, QStringLiteral("Query 1"));
    // Gives a save that wrongly went on after Cancel the time to bind a file before the check.
    spin();
    EXPECT_EQ(store->boundFileURL(), std::nullopt);

    // The slash cannot be part of a file name and becomes a hyphen. The title then shows the name
    // without its extension, while the toolbar label keeps it.
    saveNamed(QStringLiteral("Monthly / totals"), QStringLiteral("Query 1"));
    const QString path = savedQueriesRoot.filePath(QStringLiteral("Monthly - totals.sql"));
    EXPECT_EQ(contents(path), QByteArray("SELECT 1"));
    EXPECT_EQ(store->boundFileURL(), path);
    EXPECT_EQ(title(), QStringLiteral("Monthly - totals"));
    EXPECT_EQ(toolbar()->fileLabel()->text(), QStringLiteral("Monthly - totals.sql"));
    EXPECT_EQ(toolbar()->fileLabel()->toolTip(), path);

    // Typing marks the file; Save writes it without a dialog and retitles with the extension.
    store->syncText(QStringLiteral("SELECT 2"));
    EXPECT_EQ(toolbar()->fileLabel()->text(), QStringLiteral("Monthly - totals.sql \u2022"));
    EXPECT_TRUE(saveScreenshot(view.get(), QStringLiteral("sqltab-unsaved-file")));
    waitForSave([&] { view->actions().save(); });
    EXPECT_EQ(view->findChild<SavedQueryNameDialog *>(), nullptr);
    EXPECT_EQ(contents(path), QByteArray("SELECT 2"));
    EXPECT_EQ(title(), QStringLiteral("Monthly - totals.sql"));
    EXPECT_EQ(toolbar()->fileLabel()->text(), QStringLiteral("Monthly - totals.sql"));

    // Another tab taking the same name gets the first free counter.
    view.reset();
    // The new id and store are set before open(), so that the new view and the helpers all work on
    // the second tab.
    tabID = workspace->openSQLTab();
    store = workspace->ensureSQLStore(tabID);
    open();
    store->setText(QStringLiteral("SELECT 4"));
    saveNamed(QStringLiteral("Monthly - totals"), QStringLiteral("Query 2"));
    // "Monthly - totals.sql" is taken by the first tab's file, so the counter starts at 2 and goes
    // before the extension.
    EXPECT_EQ(store->boundFileURL(), savedQueriesRoot.filePath(QStringLiteral("Monthly - totals 2.sql")));
}

TEST_F(SQLTabSavingTest, SaveAsProposesTheTitleOrTheFilesNameAndBindsTheTabToTheFile)
{
    ASSERT_TRUE(serverReady());
    store->setText(QStringLiteral("SELECT 'saved'"));
    const QString path = folder.filePath(QStringLiteral("report.sql"));
    // The answers are used in order: the first saveAs is cancelled, the second gets the path.
    seams.fileChooser->answers = {std::nullopt, path};
    view->actions().saveAs();
    ASSERT_TRUE(waitUntil([&] { return seams.fileChooser->requests.size() == 1; }));
    spin();
    EXPECT_EQ(store->boundFileURL(), std::nullopt);
    waitForSave([&] { view->saveAs(); });
    // This reference points into the request list, so it must not be used after the next saveAs,
    // which appends to that list.
    const FileChooserRequest &request = seams.fileChooser->requests.last();
    EXPECT_EQ(request.mode, FileChooserRequest::Mode::SaveFile);
    EXPECT_EQ(request.suggestedName, QStringLiteral("Query 1.sql"));
    EXPECT_EQ(request.nameFilters, QStringList{QStringLiteral("SQL files (*.sql)")});
    EXPECT_EQ(contents(path), QByteArray("SELECT 'saved'"));
    EXPECT_EQ(store->boundFileURL(), path);
    EXPECT_FALSE(store->hasUnsavedFileChanges());
    EXPECT_EQ(title(), QStringLiteral("report.sql"));
    EXPECT_TRUE(view->actions().hasBoundFile);

    // Bound: the file's own name is proposed.
    view->saveAs();
    // The third request follows the cancelled and the completed one. Only its proposed name
    // matters, so no answer was queued for it.
    ASSERT_TRUE(waitUntil([&] { return seams.fileChooser->requests.size() == 3; }));
    EXPECT_EQ(seams.fileChooser->requests.last().suggestedName, QStringLiteral("report.sql"));
}

TEST_F(SQLTabSavingTest, FailedWritesAddALineAndChangeNothingElse)
{
    ASSERT_TRUE(serverReady());
    store->setText(QStringLiteral("SELECT 1"));
    // The folder "missing" does not exist and saving does not create it, so the write fails.
    seams.fileChooser->answers = {folder.filePath(QStringLiteral("missing/q.sql"))};
    // saveEnded arrives for a failed write too, which is why the same helper serves here.
    waitForSave([&] { view->saveAs(); });
    EXPECT_EQ(store->boundFileURL(), std::nullopt);
    EXPECT_EQ(title(), QStringLiteral("Query 1"));
    ASSERT_EQ(store->messages().size(), 1);
    EXPECT_TRUE(store->messages().first().text().startsWith(QStringLiteral("save failed: ")))
        << store->messages().first().text().toStdString();

    EXPECT_EQ(seams.alertAsker->questions.size(), 0);
}

TEST_F(SQLTabSavingTest, AFailedSavedQueryIsTheWarningAlertAndNoMessageLine)
{
    ASSERT_TRUE(serverReady());
    store->setText(QStringLiteral("SELECT 1"));
    const auto expectAlert = [&](const QString &reasonStart) {
        ASSERT_EQ(seams.alertAsker->questions.size(), 1);
        // The expected alert is built with the question's own text, so this compares everything
        // but the wording, whose start is checked separately. The ASSERT above keeps the index in
        // range.
        EXPECT_EQ(seams.alertAsker->questions[0],
                  AlertQuestion::failure(QStringLiteral("Could Not Save Query"), seams.alertAsker->questions[0].text));
        EXPECT_TRUE(seams.alertAsker->questions[0].text.startsWith(reasonStart))
            << seams.alertAsker->questions[0].text.toStdString();
        EXPECT_EQ(seams.beeper->beeps, 1);
        // Nothing else changes, and the Messages pane has no line of it.
        EXPECT_TRUE(store->messages().isEmpty());
        EXPECT_EQ(store->boundFileURL(), std::nullopt);
        EXPECT_EQ(title(), QStringLiteral("Query 1"));
        // Cleared so that the next call can again expect exactly one question and one beep.
        seams.alertAsker->questions.clear();
        seams.beeper->beeps = 0;
    };

    // 300 one-byte characters plus the 4 of ".sql" make the 304 bytes named in the alert.
    saveNamed(QString(300, QLatin1Char('x')), QStringLiteral("Query 1"));
    expectAlert(QStringLiteral("The name is too long: its file name would take 304 bytes"));

    // A saved-queries folder that cannot be made.
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    // A plain file takes the name "blocker", so no folder can be made beneath it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    savedQueries = std::make_unique<SavedQueriesModel>(folder.filePath(QStringLiteral("blocker/queries")));
    // The view is opened anew so that it works with the replaced model.
    view.reset();
    open();
    saveNamed(QStringLiteral("anything"), QStringLiteral("Query 1"));
    expectAlert(QStringLiteral("Could not create the folder"));
}

TEST_F(SQLTabSavingTest, SaveOnADefinitionTabRunsItsBufferAndAnUnknownTabIsCalledQuery)
{
    ASSERT_TRUE(serverReady());
    // With a definition bound, Save runs the buffer instead of writing a file, so neither the name
    // dialog nor the save panel may appear.
    store->bindDefinition(QStringLiteral("public.v"));
    EXPECT_TRUE(shows(toolbar()->definitionLabel()));
    EXPECT_TRUE(view->actions().hasBoundDefinition);
    store->setText(QStringLiteral("SELECT 41 + 1 AS answer"));
    view->save();
    // Both conditions are needed: isRunning() alone could still be false before the run has begun.
    ASSERT_TRUE(waitUntil([&] { return !store->isRunning() && !store->results().isEmpty(); }));
    EXPECT_EQ(store->results().first().rows.first().first().value, DBValue::integer(42));
    EXPECT_EQ(view->findChild<SavedQueryNameDialog *>(), nullptr);
    EXPECT_TRUE(seams.fileChooser->requests.isEmpty());

    view.reset();
    // A fresh id belongs to no tab in the workspace, so there is no title to propose and the name
    // falls back to "query.sql".
    tabID = QUuid::createUuid();
    open();
    view->saveAs();
    ASSERT_TRUE(waitUntil([&] { return seams.fileChooser->requests.size() == 1; }));
    EXPECT_EQ(seams.fileChooser->requests.first().suggestedName, QStringLiteral("query.sql"));
}

} // namespace
} // namespace pelidor::test
