/*
 * Drives the backup and restore sheets by clicks and keys over their stores, and where a test runs
 * a tool, that is the real pg_dump, pg_restore or psql against the test server. The usual path is
 * to queue an answer in the recording seams, click the button that asks for it, wait for the
 * review, press Run and wait for the end. The stores work asynchronously, so the tests wait for a
 * phase, an enabled button or a store value before they go on. Outcomes are checked both in what
 * the sheet says and in what the databases and files hold afterwards.
 */
#include "support/ToolTestSupport.h"

#include "app/backup/BackupSheet.h"
#include "app/backup/RestoreSheet.h"
#include "app/backup/ToolRunLogView.h"
#include "app/base/ProductionAlert.h"
#include "core/workspace/BackupStore.h"
#include "core/workspace/RestoreStore.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"
#include "support/app/AccessibleToggle.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"
#include "support/app/WindowSizeScreenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelidor;
using namespace std::chrono_literals;

namespace {

// The backup and restore sheets over real stores, with the Debian client programs against the
// test server. Panels and questions answer through recording seams.
class ToolSheetsTest : public testing::Test
{
protected:
    // The log directory exists before a test builds its first store. It lies inside the temporary
    // directory and is removed with it.
    void SetUp() override { QDir().mkpath(m_logs); }

    // The provider captures a copy of the path and not the fixture, so it stays valid wherever a
    // store keeps it.
    ToolLogDirectoryProvider logs() const
    {
        return [logs = m_logs] { return logs; };
    }

    // Looks the button up and checks that it is enabled before the click, because a mouse click on
    // a disabled button does nothing and the test would only fail later, in some wait. The
    // assertions need a function that returns void and leave only this helper: after a failure
    // here the calling test goes on with its next line.
    static void click(ToolRunSheet &sheet, const QString &text)
    {
        QAbstractButton *button = sheet.button(text);
        ASSERT_TRUE(button) << text.toStdString() << " on " << sheet.phaseText().toStdString();
        ASSERT_TRUE(button->isEnabled()) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Polls for exactly this phase and returns false once the limit is over. A run that ended in
    // "failed" while "finished" is awaited therefore uses up the whole limit before the test
    // reports it, which is why callers print the store's message with the failure. The long
    // default leaves room for the real programs.
    static bool waitForPhase(const ToolRunSheet &sheet, const QString &phase, std::chrono::milliseconds limit = 60s)
    {
        return test::waitUntil([&] { return sheet.phaseText() == phase; }, limit);
    }

    // Returns the first child whose text equals the given one exactly, switch names in parentheses
    // included, or null. Hidden widgets are found as well, so a caller that cares whether the user
    // sees the text has to check isVisible itself. The sheet keeps ownership of the result.
    template <typename Widget>
    static Widget *find(const QWidget &sheet, const QString &text)
    {
        for (Widget *widget : sheet.findChildren<Widget *>()) {
            if (widget->text() == text)
                return widget;
        }
        return nullptr;
    }

    // Declared before the log path, whose initializer reads it: members are initialized in the
    // order of their declaration.
    QTemporaryDir m_dir;
    QString m_logs = m_dir.filePath("logs");
    // Stands in for the file panel, the alert, the clipboard and the file manager. Requests and
    // questions are recorded, and answers are queued beforehand. A file panel that finds no queued
    // answer counts as cancelled.
    test::RecordingSeams m_seams;
    // Counts the calls of a sheet's close callback. The callback does nothing else in most tests,
    // so a sheet can still be inspected after it asked to be closed.
    int m_closes = 0;
};

// Follows one backup from the empty form to the finished file: the scope lists, the content
// switches, a cancelled and an answered save panel, the review, the run and the last page. The
// checks build on each other, since the form has to be back at the whole database, schema and
// data, before the review is prepared.
TEST_F(ToolSheetsTest, BackupRunsTheReviewedCommandAndEndsWithTheFileInPlace)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase source(pg, false, "pelidor_sheet_");
    test::execute(source.connect().get(), "CREATE TABLE kept (id int PRIMARY KEY)");
    // The schemas and tables on offer come from these arguments and not from the server: "audit"
    // is listed although the test creates no such schema. That is enough here, because the backup
    // that runs is of the whole database.
    BackupStore store(source.name(), {"public", "audit"}, {{"public", "kept"}},
                      test::contextSupplier(test::contextFor(pg, false, pg.password)), test::installedTools(), logs());
    BackupSheet sheet(
        &store, "Local shop", [this] { ++m_closes; }, AppFonts::defaultFonts(), m_seams.seams());
    sheet.show();
    EXPECT_EQ(sheet.phaseText(), "configuring");
    EXPECT_TRUE(find<QLabel>(sheet, "Back Up " + source.name()));
    EXPECT_TRUE(find<QLabel>(sheet, "Local shop"));
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "backup-configuring"));

    // An empty schema selection cannot continue; ticking one can.
    click(sheet, "Schemas");
    EXPECT_FALSE(sheet.button("Continue…")->isEnabled());
    QCheckBox *publicBox = find<QCheckBox>(sheet, "public");
    ASSERT_TRUE(publicBox && publicBox->isVisible());
    publicBox->click();
    EXPECT_EQ(store.selectedSchemas(), QSet<QString>{"public"});
    EXPECT_TRUE(sheet.button("Continue…")->isEnabled());
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "backup-schemas"));
    // Tables are listed by schema and name.
    click(sheet, "Tables");
    EXPECT_FALSE(sheet.button("Continue…")->isEnabled());
    QCheckBox *tableBox = find<QCheckBox>(sheet, "public.kept");
    ASSERT_TRUE(tableBox && tableBox->isVisible());
    tableBox->click();
    EXPECT_EQ(store.selectedTables(), (QSet<TableIdentifier>{{"public", "kept"}}));
    EXPECT_TRUE(sheet.button("Continue…")->isEnabled());
    click(sheet, "Whole Database");
    // The box still exists after the change of scope, it is only no longer shown, so the pointer
    // found earlier stays usable.
    EXPECT_FALSE(publicBox->isVisible());

    // Data only and schema only exclude each other.
    find<QCheckBox>(sheet, "Schema only (--schema-only)")->click();
    find<QCheckBox>(sheet, "Data only (--data-only)")->click();
    EXPECT_EQ(store.options().content, BackupOptions::Content::DataOnly);
    EXPECT_FALSE(find<QCheckBox>(sheet, "Schema only (--schema-only)")->isChecked());
    // A second click takes the choice back. With data only still set, the dump would hold no
    // CREATE TABLE statement and the check of the written file at the end would fail.
    find<QCheckBox>(sheet, "Data only (--data-only)")->click();

    // A cancelled save panel changes nothing; a chosen file prepares the review.
    click(sheet, "Continue…");
    // No answer is queued, so this first panel is cancelled. The request is waited for, which
    // makes sure that the panel was really asked before the phase is compared.
    ASSERT_TRUE(test::waitUntil([&] { return m_seams.fileChooser->requests.size() == 1; }));
    EXPECT_EQ(m_seams.fileChooser->requests[0].suggestedName, source.name() + ".sql");
    EXPECT_EQ(sheet.phaseText(), "configuring");
    const QString destination = m_dir.filePath("nightly.sql");
    // A file already stands at the destination, so the run has to put the new dump in its place.
    // The check for CREATE TABLE further down cannot be met by this old content.
    QFile previous(destination);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("-- last night's backup\n");
    previous.close();
    // The answer has to be in the queue before the click, because the panel is answered from it as
    // soon as it is asked.
    m_seams.fileChooser->answers.push_back(destination);
    click(sheet, "Continue…");
    ASSERT_TRUE(waitForPhase(sheet, "reviewing"));
    ASSERT_TRUE(store.command());

    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "backup-reviewing"));
    click(sheet, "Copy Command");
    EXPECT_EQ(m_seams.clipboard->contents, store.command()->displayString());
    // The command shown and copied must not carry the password. The test server needs a password
    // that is not empty for this check, since every string contains the empty one.
    EXPECT_FALSE(m_seams.clipboard->contents.contains(pg.password));

    // Escape is no way out of this sheet.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(m_closes, 0);

    // Return runs the command.
    QTest::keyClick(&sheet, Qt::Key_Return);
    ASSERT_TRUE(waitForPhase(sheet, "finished")) << store.phase().message.toStdString();
    QLabel *complete = find<QLabel>(sheet, "Backup complete.");
    ASSERT_TRUE(complete);
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "backup-finished"));
    // The message sits beside its check mark, however tall the run's log left the sheet.
    const auto middle = [&sheet](const QWidget *widget) { return widget->mapTo(&sheet, widget->rect().center()).y(); };
    // The check mark has no text to search for, so it is taken to be the label beside the message
    // that is not the message itself. With more labels in the same parent the last one found would
    // win.
    const QLabel *checkMark = nullptr;
    for (const QLabel *label : complete->parentWidget()->findChildren<QLabel *>()) {
        if (label != complete)
            checkMark = label;
    }
    ASSERT_TRUE(checkMark);
    // Both centres are in the sheet's coordinates, so labels of different heights can be compared.
    // Two pixels are allowed for, as the centre of an even height is rounded.
    EXPECT_LE(std::abs(middle(complete) - middle(checkMark)), 2);
    QFile written(destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // pg_dump writes names with their schema, so the table created as plain "kept" appears as
    // public.kept.
    EXPECT_TRUE(written.readAll().contains("CREATE TABLE public.kept"));
    click(sheet, "Show in Folder");
    EXPECT_EQ(m_seams.folderRevealer->revealed, QStringList{destination});
    click(sheet, "Done");
    // The count was still 0 at the review, so the one call comes from Done: a finished run does
    // not close the sheet by itself.
    EXPECT_EQ(m_closes, 1);
}

// Toggles the switches through the accessibility interface instead of the mouse and then reads the
// store, not the boxes. A switch that changed its look but did not tell the store would pass a
// check of the box and fail here. Nothing is run, so no database called "shop" has to exist.
TEST_F(ToolSheetsTest, BackupSwitchesToggledByAssistiveTechnologyWriteTheStore)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    BackupStore store("shop", {"public", "audit"}, {{"public", "kept"}},
                      test::contextSupplier(test::contextFor(pg, false, pg.password)), test::installedTools(), logs());
    BackupSheet sheet(
        &store, "Local shop", [this] { ++m_closes; }, AppFonts::defaultFonts(), m_seams.seams());
    sheet.show();
    ASSERT_TRUE(test::toggleAccessibly(sheet.button("Schemas")));
    EXPECT_EQ(store.scopeKind(), BackupStore::ScopeKind::Schemas);
    ASSERT_TRUE(test::toggleAccessibly(find<QCheckBox>(sheet, "public")));
    EXPECT_EQ(store.selectedSchemas(), QSet<QString>{"public"});
    ASSERT_TRUE(test::toggleAccessibly(find<QCheckBox>(sheet, "Skip ownership (--no-owner)")));
    EXPECT_TRUE(store.options().noOwner);
}

// Lets pg_dump fail at the login and checks what the user is left with: the exit status, the
// program's own words in a visible log, the log file and the way back to the form. It also checks
// that the password used stays out of the log file and the views.
TEST_F(ToolSheetsTest, AFailedBackupShowsTheToolsOutputAndItsLog)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // The wrong password is what makes the run fail, so the server has to ask for one. The two
    // empty lists are the catalog of a connection whose objects were not cached.
    BackupStore store(pg.database, {}, {}, test::contextSupplier(test::contextFor(pg, false, "wrong-password")),
                      test::installedTools(), logs());
    BackupSheet sheet(
        &store, QString(), [this] { ++m_closes; }, AppFonts::defaultFonts(), m_seams.seams());
    sheet.show();
    // Without a cached catalog the lists show the hint and cannot continue.
    click(sheet, "Tables");
    EXPECT_TRUE(
        find<QLabel>(sheet, "No cached objects — open the connection's sidebar first, then reopen this sheet."));
    EXPECT_FALSE(sheet.button("Continue…")->isEnabled());
    click(sheet, "Whole Database");

    m_seams.fileChooser->answers.push_back(m_dir.filePath("refused.sql"));
    click(sheet, "Continue…");
    // The review is reached with the wrong password too: it is only the run that finds out.
    ASSERT_TRUE(waitForPhase(sheet, "reviewing"));
    click(sheet, "Run");
    ASSERT_TRUE(waitForPhase(sheet, "failed"));
    EXPECT_TRUE(find<QLabel>(sheet, "pg_dump exited with status 1."));
    const QList<ToolRunLogView *> logViews = sheet.findChildren<ToolRunLogView *>();
    // The sheet can hold more than one log view, on pages that are not shown. Only a visible one
    // counts, since a reason on a hidden page would not help the user.
    const bool someLogShowsTheReason = std::any_of(logViews.begin(), logViews.end(), [](ToolRunLogView *view) {
        return view->isVisible() && view->lines().join('\n').contains("password authentication failed");
    });
    EXPECT_TRUE(someLogShowsTheReason);
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "backup-failed"));
    // The optional is dereferenced from here on, so the test has to stop if no log was kept.
    ASSERT_TRUE(store.failureLogURL());
    // The password reached the program through its environment only.
    QFile log(*store.failureLogURL());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("wrong-password"));
    // The hidden views are searched as well, since they could come into sight later.
    for (ToolRunLogView *view : logViews)
        EXPECT_FALSE(view->lines().join('\n').contains("wrong-password"));
    click(sheet, "Show Full Log");
    EXPECT_EQ(m_seams.folderRevealer->revealed, QStringList{*store.failureLogURL()});
    click(sheet, "Back");
    // From a failed run Back leads to the form and not to the review, so the options can be
    // changed before the next try.
    EXPECT_EQ(sheet.phaseText(), "configuring");
    click(sheet, "Cancel");
    EXPECT_EQ(m_closes, 1);
}

// Makes a custom-format dump of one database through the backup sheet and restores it into another
// on a connection tagged Production. Run is pressed three times: the question is cancelled, then
// the tag is gone and the sheet refuses, then the question is accepted. The target is read after
// the first and the last, to show that nothing ran before the user agreed.
TEST_F(ToolSheetsTest, RestoreOnProductionAsksBeforeEveryRun)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase source(pg, false, "pelidor_src_");
    test::ScratchDatabase target(pg, false, "pelidor_dst_");
    test::execute(source.connect().get(), "CREATE TABLE items (id int PRIMARY KEY, name text)");
    test::execute(source.connect().get(), "INSERT INTO items VALUES (1, 'one'), (2, 'two')");
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));

    // A custom-format dump of the source, made through the backup sheet with a flag of the user's.
    const QString dump = m_dir.filePath("shop.dump");
    BackupStore backup(source.name(), {}, {}, supplier, test::installedTools(), logs());
    BackupSheet backupSheet(
        &backup, "Shop", [] {}, AppFonts::defaultFonts(), m_seams.seams());
    backupSheet.show();
    auto *format = backupSheet.findChild<QComboBox *>();
    // The selection below goes by index, so the entry at index 1 has to be the custom format.
    ASSERT_EQ(format->itemText(1), "Custom (.dump)");
    format->setCurrentIndex(1);
    // QComboBox sends activated only when the user picks an entry, not when code sets the index.
    // The test sends it itself to stand for the user's choice.
    Q_EMIT format->activated(1);
    QTest::keyClicks(backupSheet.findChild<QLineEdit *>(), "--no-comments");
    m_seams.fileChooser->answers.push_back(dump);
    click(backupSheet, "Continue…");
    ASSERT_TRUE(waitForPhase(backupSheet, "reviewing"));
    // The suggested name follows the format chosen: ".dump" for a custom archive, where the plain
    // default gives ".sql".
    EXPECT_EQ(m_seams.fileChooser->requests.back().suggestedName, source.name() + ".dump");
    EXPECT_TRUE(backup.command()->arguments.contains("--format=custom"));
    EXPECT_TRUE(backup.command()->arguments.contains("--no-comments"));
    click(backupSheet, "Run");
    ASSERT_TRUE(waitForPhase(backupSheet, "finished")) << backup.phase().message.toStdString();

    RestoreStore store(target.name(), supplier, test::installedTools(), logs());
    // The sheet gets a callback that reads this variable, not a copy of its value. Changing it
    // below changes what the sheet sees at the next Run.
    std::optional<EnvironmentTag> tag = EnvironmentTag::Production;
    RestoreSheet sheet(
        &store, "Shop", [&] { return tag; }, [this] { ++m_closes; }, AppFonts::defaultFonts(), m_seams.seams());
    sheet.show();
    EXPECT_TRUE(find<QLabel>(sheet, "No dump selected"));
    EXPECT_FALSE(sheet.button("Continue…")->isEnabled());
    QCheckBox *clean = find<QCheckBox>(sheet, "Drop before recreate (--clean --if-exists)");
    // With no dump chosen the format is unknown, and the switches that only an archive can use
    // stay off. The flags tooltip names no tool for the same reason.
    EXPECT_FALSE(clean->isEnabled());
    EXPECT_EQ(sheet.findChild<QLineEdit *>()->toolTip(), "Extra tool flags, shell-style quoting supported");

    m_seams.fileChooser->answers.push_back(dump);
    click(sheet, "Choose Dump…");
    // The dump is examined asynchronously. Continue… becoming enabled is the sign that its kind is
    // known, so the texts below can be compared only after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return sheet.button("Continue…")->isEnabled(); }));
    QLabel *chosen = find<QLabel>(sheet, "shop.dump");
    ASSERT_TRUE(chosen);
    // A screen reader reads out the file chosen, not a fixed caption.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chosen)->text(QAccessible::Name), "shop.dump");
    EXPECT_TRUE(find<QLabel>(sheet, "Custom-format dump — restores with pg_restore"));
    EXPECT_TRUE(clean->isEnabled());
    EXPECT_EQ(sheet.findChild<QLineEdit *>()->toolTip(), "Extra pg_restore flags, shell-style quoting supported");
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-configuring"));

    click(sheet, "Continue…");
    ASSERT_TRUE(waitForPhase(sheet, "reviewing"));
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-reviewing"));

    // Cancel in the question stays in review; nothing ran.
    m_seams.alertAsker->answers.push_back(1);
    // The queued answer is the index of the button pressed: 1 is Cancel and 0 is Restore, as the
    // list of buttons below confirms.
    click(sheet, "Run");
    ASSERT_TRUE(test::waitUntil([&] { return m_seams.alertAsker->questions.size() == 1; }));
    // The reference points into the recorded list and is used only until the next question is
    // added, which may move the list's storage.
    const AlertQuestion &question = m_seams.alertAsker->questions[0];
    EXPECT_EQ(question.title, "Restore into a production database?");
    EXPECT_EQ(question.text,
              "This connection is tagged Production. shop.dump will be restored into " + target.name() + ".");
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.buttons[0].text, "Restore");
    EXPECT_EQ(question.buttons[1].text, "Cancel");
    // Gives a run that was started in spite of Cancel the chance to show up as another phase
    // before the phase is compared.
    QApplication::processEvents();
    EXPECT_EQ(sheet.phaseText(), "reviewing");
    EXPECT_EQ(test::queryText(target.connect().get(), "SELECT count(*) FROM pg_tables WHERE tablename = 'items'"), "0");

    // A connection gone meanwhile has no tag to read: the sheet says so and nothing runs.
    tag.reset();
    // No answer is queued for this alert. It is the refusal and not the question, so nothing in it
    // can start the restore.
    click(sheet, "Run");
    ASSERT_TRUE(test::waitUntil([&] { return m_seams.alertAsker->questions.size() == 2; }));
    EXPECT_EQ(m_seams.alertAsker->questions[1], refusalAlert(ProductionConfirmation::refusal()));
    QApplication::processEvents();
    EXPECT_EQ(sheet.phaseText(), "reviewing");

    // "Restore" goes ahead.
    tag = EnvironmentTag::Production;
    m_seams.alertAsker->answers.push_back(0);
    click(sheet, "Run");
    ASSERT_TRUE(waitForPhase(sheet, "finished")) << store.phase().message.toStdString();
    // Three alerts in all: the cancelled question, the refusal and the accepted question. The
    // earlier consent or refusal is not remembered, the sheet asks at each of these runs.
    EXPECT_EQ(m_seams.alertAsker->questions.size(), 3);
    EXPECT_TRUE(find<QLabel>(sheet, "Restore complete."));
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-finished"));
    // Joins id and name of each row in the order of the ids, so the two rows (1, 'one') and (2,
    // 'two') read "1one,2two". One string shows both the number of rows and their content.
    EXPECT_EQ(test::queryText(target.connect().get(), "SELECT string_agg(id || name, ',' ORDER BY id) FROM items"),
              "1one,2two");
    click(sheet, "Done");
    EXPECT_EQ(m_closes, 1);
}

// Restores a script written by hand, which the sheet has to recognize as plain SQL and give to
// psql. The switches that belong to pg_restore must be off for it, and a connection tagged Local
// must not lead to a question before the run.
TEST_F(ToolSheetsTest, APlainDumpRestoresWithPsqlWithoutTheArchiveSwitches)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase target(pg, false, "pelidor_plain_");
    const QString script = m_dir.filePath("notes.sql");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CREATE TABLE notes (body text);\nINSERT INTO notes VALUES ('hello');\n");
    // Closing writes out the buffered text. The sheet examines the file by its content, so it has
    // to be complete on disk before it is chosen.
    file.close();

    RestoreStore store(target.name(), test::contextSupplier(test::contextFor(pg, false, pg.password)),
                       test::installedTools(), logs());
    RestoreSheet sheet(
        &store, QString(), [] { return std::optional(EnvironmentTag::Local); }, [this] { ++m_closes; },
        AppFonts::defaultFonts(), m_seams.seams());
    sheet.show();
    m_seams.fileChooser->answers.push_back(script);
    click(sheet, "Choose Dump…");
    ASSERT_TRUE(test::waitUntil([&] { return sheet.button("Continue…")->isEnabled(); }));
    EXPECT_TRUE(find<QLabel>(sheet, "Plain SQL dump — restores with psql"));
    EXPECT_FALSE(find<QCheckBox>(sheet, "Drop before recreate (--clean --if-exists)")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>(sheet, "Skip ownership (--no-owner)")->isEnabled());
    EXPECT_EQ(sheet.findChild<QLineEdit *>()->toolTip(), "Extra psql flags, shell-style quoting supported");

    click(sheet, "Continue…");
    ASSERT_TRUE(waitForPhase(sheet, "reviewing"));
    click(sheet, "Run"); // not production: no question
    ASSERT_TRUE(waitForPhase(sheet, "finished")) << store.phase().message.toStdString();
    EXPECT_TRUE(m_seams.alertAsker->questions.isEmpty());
    // The row can only come from the second statement of the script, so psql ran it to the end.
    EXPECT_EQ(test::queryText(target.connect().get(), "SELECT body FROM notes"), "hello");
}

// The same dump restored twice without "Stop on first error": psql exits 0 and pg_restore 1
// whatever the second run met, yet it went past errors, and the sheet says how many, with the
// program's output and its log at hand.
TEST_F(ToolSheetsTest, ARestoreThatWentPastErrorsSaysHowMany)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase source(pg, false, "pelidor_twice_");
    // Two of the values look like error messages, one of them with psql's file and line prefix.
    // When they turn up in a dump or in the context of a real error, they must not be counted as
    // errors of the restore.
    for (const char *sql : {"CREATE TABLE keyed (id int PRIMARY KEY, name text)", "CREATE TABLE loose (note text)",
                            "INSERT INTO keyed VALUES (1, 'ERROR:  not an error'), (2, 'two')",
                            "INSERT INTO loose VALUES ('psql:notes.sql:1: ERROR:  nor this')"})
        test::execute(source.connect().get(), sql);
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));

    for (const BackupFormat format : {BackupFormat::Plain, BackupFormat::Custom}) {
        SCOPED_TRACE(int(format));
        // The backup is made with the store alone, without a sheet: only the dump matters here,
        // the form is covered by other tests.
        BackupStore backup(source.name(), {}, {}, supplier, test::installedTools(), logs());
        BackupOptions backupOptions;
        backupOptions.format = format;
        backup.setOptions(backupOptions);
        // The suggested name ends differently for the two formats, so the second dump does not
        // overwrite the first.
        const QString dump = m_dir.filePath(backup.suggestedFileName());
        backup.prepareReview(dump);
        ASSERT_TRUE(test::waitUntil([&] { return backup.phase().is(ToolRunPhase::Kind::Reviewing); }));
        backup.run();
        ASSERT_TRUE(test::waitUntil([&] { return backup.phase().is(ToolRunPhase::Kind::Finished); }, 60s));

        // One target for both restores of a format. It is created outside the inner loop, because
        // the second restore has to meet the tables and rows of the first.
        test::ScratchDatabase target(pg, false, "pelidor_twice_");
        // The first restore fills an empty database without errors. The second meets four: both
        // CREATE TABLE statements fail, the rows of "keyed" collide with its primary key, and
        // adding that key again is refused. The rows of "loose" go in a second time without an
        // error.
        for (const char *expected : {"Restore complete.", "Restore finished with 4 errors."}) {
            RestoreStore store(target.name(), supplier, test::installedTools(), logs());
            // Counts the store's notice of a restore. It has to come exactly once per run, also
            // when the run went past errors, since the database has changed all the same.
            int restored = 0;
            store.onRestored = [&] { ++restored; };
            RestoreSheet sheet(
                &store, QString(), [] { return std::optional(EnvironmentTag::Local); }, [] {}, AppFonts::defaultFonts(),
                m_seams.seams());
            sheet.show();
            m_seams.fileChooser->answers.push_back(dump);
            click(sheet, "Choose Dump…");
            ASSERT_TRUE(test::waitUntil([&] { return sheet.button("Continue…")->isEnabled(); }));
            QCheckBox *stop = find<QCheckBox>(sheet, "Stop on first error");
            // A new sheet stops at the first error by default. The click turns that off, without
            // which the second run would end as failed instead of finished with errors.
            EXPECT_TRUE(stop->isChecked());
            stop->click();
            click(sheet, "Continue…");
            ASSERT_TRUE(waitForPhase(sheet, "reviewing"));
            click(sheet, "Run");
            ASSERT_TRUE(waitForPhase(sheet, "finished")) << store.phase().message.toStdString();
            QLabel *outcome = find<QLabel>(sheet, expected);
            ASSERT_TRUE(outcome && outcome->isVisible()) << store.logTail().join('\n').toStdString();
            EXPECT_EQ(restored, 1);
            const bool errors = store.phase().errorCount > 0;
            const QLabel *complete = find<QLabel>(sheet, "Restore complete.");
            // The label for a clean result may be missing or merely hidden when there were errors.
            // Either way the user must not see it.
            EXPECT_EQ(complete && complete->isVisible(), !errors);
            bool logShown = false;
            // Collects over all log views whether one that is visible shows the errors. After a
            // clean run no visible log may contain them, so the same value is expected as for the
            // button below.
            for (const ToolRunLogView *view : sheet.findChildren<ToolRunLogView *>())
                logShown = logShown || (view->isVisible() && view->lines().join('\n').contains("already exists"));
            EXPECT_EQ(logShown, errors);
            EXPECT_EQ(sheet.button("Show Full Log") != nullptr, errors);
            if (errors) {
                EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-finished-with-errors"));
                click(sheet, "Show Full Log");
                // The recorded path is taken out of the list right after this check, so the list
                // is empty again when the second format gets here and one entry is expected once
                // more.
                ASSERT_EQ(m_seams.folderRevealer->revealed.size(), 1);
                EXPECT_TRUE(test::readAll(m_seams.folderRevealer->revealed.takeLast())
                                .contains("multiple primary keys for table \"keyed\" are not allowed"));
            }
            click(sheet, "Done");
        }
        // The table without a key got every row twice, the one with a key kept its own.
        const test::LibpqConnection targetConn = target.connect();
        // "loose" had one row in the source and got it twice, which makes 2. "keyed" had two rows
        // and took them only once, which makes 2 as well.
        EXPECT_EQ(test::queryText(targetConn.get(), "SELECT count(*) FROM loose"), "2");
        EXPECT_EQ(test::queryText(targetConn.get(), "SELECT count(*) FROM keyed"), "2");
    }
}

// The tables a restore of this test may make in a database, with their rows: "a_first(0) t_single(1)".
QString restoredTables(PGconn *conn)
{
    QStringList held;
    for (const QString table : {"a_first", "t_archived", "t_single"}) {
        // to_regclass gives NULL for a name that does not exist, where a count would fail with an
        // error. The rows are therefore counted only when the table is there, and a missing table
        // is left out of the text.
        if (test::queryText(conn, "SELECT to_regclass('public." + table + "') IS NOT NULL") == "t")
            held << table + "(" + test::queryText(conn, "SELECT count(*) FROM public." + table) + ")";
    }
    return held.join(' ');
}

// Custom flags through the sheets, with the real programs against the test server. A word that
// would restore into or back up another database (in any spelling the program takes: short, long,
// with "=", in a cluster, by a prefix, as an operand or a connection string), read or write
// another file, or do another job is refused before anything runs, naming it: neither database
// holds anything after, and no file is written. The user's own options run. A run that psql or
// pg_restore ended at an error says so, and what became of the work before it.
TEST_F(ToolSheetsTest, CustomFlagsNeverRedirectARunAndAStopSaysWhatItLeft)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // The target is the sheet's database, the second one is where the flags and scripts try to
    // lead, and the source supplies the archive and the backups. Both the target and the second
    // database are inspected after a case.
    test::ScratchDatabase target(pg, false, "pelidor_flags_a_");
    test::ScratchDatabase other(pg, false, "pelidor_flags_b_");
    test::ScratchDatabase source(pg, false, "pelidor_flags_s_");
    // The archive will hold "a_first" with one row and "t_archived" with two. A full restore of it
    // therefore reads "a_first(1) t_archived(2)".
    for (const char *sql : {"CREATE TABLE a_first (id int)", "INSERT INTO a_first VALUES (1)",
                            "CREATE TABLE t_archived (id int)", "INSERT INTO t_archived VALUES (1), (2)"})
        test::execute(source.connect().get(), sql);
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));
    const QString archive = m_dir.filePath("source.dump");
    {
        // The block ends the store's life once the archive is complete. The cases below only read
        // the file.
        BackupStore backup(source.name(), {}, {}, supplier, test::installedTools(), logs());
        BackupOptions options;
        options.format = BackupFormat::Custom;
        backup.setOptions(options);
        backup.prepareReview(archive);
        ASSERT_TRUE(test::waitUntil([&] { return backup.phase().is(ToolRunPhase::Kind::Reviewing); }, 30s));
        backup.run();
        ASSERT_TRUE(test::waitUntil([&] { return backup.phase().is(ToolRunPhase::Kind::Finished); }, 60s));
    }
    const auto script = [this](const QString &name, const QByteArray &text) {
        test::writeAll(m_dir.filePath(name), text);
        return m_dir.filePath(name);
    };
    const QString single = script("single.sql", "CREATE TABLE public.t_single (id integer);\n"
                                                "INSERT INTO public.t_single VALUES (1);\n");
    // The middle statement names a table that does not exist. A run that stops there leaves
    // "t_single(0)", one that goes on also inserts the row and leaves "t_single(1)".
    const QString fails = script("fails.sql", "CREATE TABLE public.t_single (id integer);\n"
                                              "INSERT INTO nonesuch VALUES (1);\n"
                                              "INSERT INTO public.t_single VALUES (1);\n");
    // The same script, but it asks psql to stop by itself. This shows that a stop is reported as
    // one even when the sheet's own box is off.
    const QString stops = script("stops.sql", "\\set ON_ERROR_STOP on\n" + test::readAll(fails));
    // The table is created before psql fails to change the connection, the row would come after
    // it. In the target only the empty table can remain, or nothing when the run was one
    // transaction.
    const QString reconnects = script("reconnects.sql", "CREATE TABLE public.t_single (id integer);\n"
                                                        "\\c nosuchdb\n"
                                                        "INSERT INTO public.t_single VALUES (1);\n");
    const test::LibpqConnection targetConn = target.connect();
    const test::LibpqConnection otherConn = other.connect();
    // DROP TABLE IF EXISTS sends a notice for a missing table, and these connections run it before
    // every case. Raising the level keeps the notices out of the test's output.
    test::execute(targetConn.get(), "SET client_min_messages = warning");
    test::execute(otherConn.get(), "SET client_min_messages = warning");
    const QString backupFile = m_dir.filePath("backup.sql");
    // The flags that try to write a file of their own name this one. It must not exist after any
    // of the cases.
    const QString written = m_dir.filePath("written.sql");
    // A script of its own, and under another name; a selection that names no item of the archive.
    const QString own = script("own.sql", test::readAll(single));
    const QString ownLink = m_dir.filePath("own link.sql");
    // A symbolic link to the script, with a space in its name. Flags that write to the link would
    // write into the script as well, so comparing the paths as text is not enough to notice it.
    ASSERT_TRUE(QFile::link(own, ownLink));
    const QString emptyList = script("empty.list", "");
    // A script that connects to another database: where a -C backup goes.
    const QString moves = script("moves.sql", "\\connect " + other.name().toUtf8() + "\n" + test::readAll(single));
    const QString movesAndFails = script("moves-fails.sql",
                                         "\\connect " + other.name().toUtf8() + "\n" + test::readAll(fails));

    const QString B = other.name();
    const QString intoB = "chooses the database in place of the sheet's.";
    const auto refused = [](const QString &word, const QString &why) {
        return "Custom flag \"" + word + "\" is refused: " + why;
    };
    const QString psqlOperand =
        "psql would take it as the database or the user to connect as, in place of the sheet's.";
    // The sentences about what is left start with a space because they are appended to the one
    // about the exit status. Put together they have to equal the label's whole text.
    const QString kept = " What ran before the error stays in the database.";
    const QString rolledBack = " Nothing was restored: the transaction was rolled back.";
    const QString elsewhere = " The script connected to another database, \"" + B
                              + "\" (\\connect): what it ran there is not in this one.";
    const QString nothingRestored = "pg_restore exited with status 0 without restoring anything: no item of the "
                                    "archive was selected, or it holds none.";
    // One row is one run: the file, the flags typed, the text expected on the sheet and the tables
    // expected in both databases. A row that leaves out the later fields expects an empty target
    // and an empty second database, with stopping at errors on and no single transaction. "-1qd"
    // followed by a name shows why words cannot be matched as a whole: it is -1, -q and -d in one
    // cluster, with the name as the value of -d.
    const struct {
        QString file; // the dump restored, or empty for a backup of the source
        QString flags;
        // Also decides the course of the case: a text that starts with "Custom flag" has to come
        // up before any review, other texts come after a run.
        QString outcome; // what the sheet says
        QString restored = {};
        bool stopOnError = true;
        bool singleTransaction = false;
        // Prepares a conflict, such as an existing "t_archived", which makes pg_restore fail after
        // it has created "a_first" and before it loads rows.
        const char *before = nullptr; // run in the target first
        QString inOther = {};         // what the other database holds after
    } cases[] = {
        // psql
        {single, "-d " + B, refused("-d", "-d " + intoB)},
        {single, "--dbname=" + B, refused("--dbname=" + B, "--dbname " + intoB)},
        {single, "--db " + B, refused("--db", "--dbname " + intoB)},
        {single, "-1qd" + B, refused("-1qd" + B, "-d " + intoB)},
        {single, B, refused(B, psqlOperand)},
        {single, "'dbname=" + B + "'", refused("dbname=" + B, psqlOperand)},
        {single, "-h 127.0.0.1", refused("-h", "-h chooses the server in place of the connection's.")},
        {single, "--",
         refused("--", "it ends the options, so psql would not read the sheet's own words after it as options.")},
        {single, "-V", refused("-V", "-V prints psql's version instead of restoring.")},
        {single, "--help=commands", refused("--help=commands", "--help prints psql's help instead of restoring.")},
        {single, "-l", refused("-l", "-l lists the databases instead of restoring.")},
        {single, "-f " + fails, refused("-f", "-f runs another script besides the sheet's.")},
        {single, "-c '\\c " + B + "'",
         refused("-c", "-c runs a psql meta-command, which may connect to another database or decide whether the "
                       "script's work is committed.")},
        {single, "-v AUTOCOMMIT=off",
         refused("-v", "-v sets AUTOCOMMIT, which decides whether the script's work is committed.")},
        {single, "-1q --single-t -L " + m_dir.filePath("session.log"), "Restore complete.", "t_single(1)"},
        // psql's output or log written into the script it reads: emptied, or fed back to it.
        {own, "-o " + own, refused("-o", "-o writes psql's output into the script the sheet restores.")},
        {own, "--log-file='" + ownLink + "'",
         refused("--log-file=" + ownLink, "--log-file writes psql's log into the script the sheet restores.")},
        // A transaction block left open for the script is rolled back when psql exits, unless
        // the sheet's run is one transaction that psql commits.
        {single, "-c 'SELECT 1; begin'",
         refused("-c", "-c leaves a transaction block open for the script, so unless the script commits it, its "
                       "work is rolled back when psql exits.")},
        {single, "-1 -c BEGIN", "Restore complete.", "t_single(1)"},
        // An option psql does not know, read right after a word "-?", makes psql print its help.
        {single, "-v -? -Zq",
         refused("-Zq", "psql would read the \"-?\" before it as -? and print its help instead of restoring.")},
        // A script that connects to another database never reads as restored into the sheet's.
        {moves, {}, "Restore finished, not all into this database." + elsewhere, {}, true, false, nullptr, "t_single(1)"},
        {movesAndFails,
         {},
         "psql exited with status 3: it stopped at an error." + kept + elsewhere,
         {},
         true,
         false,
         nullptr,
         "t_single(0)"},
        // Statements that fail roll back alone: the rest of the one transaction is committed.
        {fails, "-v ON_ERROR_ROLLBACK=on", "Restore finished with 1 error.", "t_single(1)", false, true},
        // pg_restore
        {archive, "-d " + B, refused("-d", "-d " + intoB)},
        {archive, "--dbname=" + B, refused("--dbname=" + B, "--dbname " + intoB)},
        {archive, "-Od" + B, refused("-Od" + B, "-d " + intoB)},
        {archive, "-l", refused("-l", "-l lists the archive's contents instead of restoring.")},
        {archive, "-f " + written,
         refused("-f", "-f writes a script to a file instead of restoring into the database.")},
        {archive, "--create",
         refused("--create", "--create restores into the database the archive names instead of the sheet's.")},
        {archive, archive,
         refused(archive, "pg_restore would take it as the archive to restore, in place of the sheet's.")},
        {archive, "--single --no-comments", "Restore complete.", "a_first(1) t_archived(2)"},
        // A selection that names nothing restores nothing.
        {archive, "-n nosuch", nothingRestored},
        {archive, "-1 -L " + emptyList, nothingRestored},
        // pg_dump
        {{}, "-d " + B, refused("-d", "-d " + intoB)},
        {{}, "--dbname=" + B, refused("--dbname=" + B, "--dbname " + intoB)},
        {{}, "-Ox -d" + B, refused("-d" + B, "-d " + intoB)},
        {{}, B, refused(B, "pg_dump would take it as the database to dump, in place of the sheet's.")},
        {{}, "-f " + written, refused("-f", "-f writes another file in place of the sheet's.")},
        {{},
         "--",
         refused("--", "it ends the options, so pg_dump would not read the sheet's own words after it as options.")},
        {{}, "--no-comments -O", "Backup complete."},
        // Stopped at an error: by the custom flags or the script (by the sheet's option as well:
        // ARunningRestoreShowsItsLogAndCancelReturnsToTheReview); by a \c that psql could not
        // make.
        {fails, "-v ON_ERROR_STOP=1", "psql exited with status 3: it stopped at an error." + kept, "t_single(0)", false},
        {stops, {}, "psql exited with status 3: it stopped at an error." + kept, "t_single(0)", false},
        {fails, {}, "psql exited with status 3: it stopped at an error." + rolledBack, {}, true, true},
        {reconnects, {}, "psql exited with status 2: it stopped at an error." + kept, "t_single(0)", false},
        {reconnects, {}, "psql exited with status 2: it stopped at an error.", {}, false, true},
        {archive,
         {},
         "pg_restore exited with status 1: it stopped at an error." + kept,
         "a_first(0) t_archived(0)",
         true,
         false,
         "CREATE TABLE t_archived (id int)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.file.isEmpty() ? "backup" : QFileInfo(c.file).fileName()).toStdString() + " "
                     + c.flags.toStdString() + (c.stopOnError ? ", stopping" : "")
                     + (c.singleTransaction ? ", as one transaction" : ""));
        // Both databases are emptied of the tables a case may create, so that leftovers of an
        // earlier case cannot pass for the result of this one.
        for (const test::LibpqConnection *connection : {&targetConn, &otherConn})
            test::execute(connection->get(), "DROP TABLE IF EXISTS a_first, t_archived, t_single");
        // Has to follow the drop, which would otherwise remove the table made here.
        if (c.before)
            test::execute(targetConn.get(), c.before);
        // A backup left by an earlier case would make a refused one look as if it had written a
        // file, and a failed one look complete.
        QFile::remove(backupFile);
        // The dump is read before the run and compared after it, because some of the flags try to
        // make psql write into the very script it restores.
        const QByteArray dump = c.file.isEmpty() ? QByteArray() : test::readAll(c.file);
        // The store is declared before the sheet, so the sheet is destroyed first. The sheet holds
        // a plain pointer to the store and must not outlive it.
        std::unique_ptr<ExternalToolStore> store;
        std::unique_ptr<ToolRunSheet> sheet;
        if (c.file.isEmpty()) {
            auto backup = std::make_unique<BackupStore>(source.name(), QStringList(), QList<TableIdentifier>(),
                                                        supplier, test::installedTools(), logs());
            sheet = std::make_unique<BackupSheet>(
                backup.get(), QString(), [] {}, AppFonts::defaultFonts(), m_seams.seams());
            // The sheet needs the concrete store type, the code below only the common base. Moving
            // the unique_ptr leaves the store at its address, so the pointer that the sheet
            // already has stays valid.
            store = std::move(backup);
        } else {
            auto restore = std::make_unique<RestoreStore>(target.name(), supplier, test::installedTools(), logs());
            sheet = std::make_unique<RestoreSheet>(
                restore.get(), QString(), [] { return std::optional(EnvironmentTag::Local); }, [] {},
                AppFonts::defaultFonts(), m_seams.seams());
            store = std::move(restore);
            sheet->show();
            EXPECT_TRUE(find<QLabel>(*sheet, "Restore into " + target.name()));
            m_seams.fileChooser->answers.push_back(c.file);
            click(*sheet, "Choose Dump…");
            ASSERT_TRUE(test::waitUntil([&] { return sheet->button("Continue…")->isEnabled(); }));
            QCheckBox *stop = find<QCheckBox>(*sheet, "Stop on first error");
            // The box is clicked only when it differs from what the case asks for, since a click
            // toggles and does not set.
            if (stop->isChecked() != c.stopOnError)
                stop->click();
            if (c.singleTransaction)
                find<QCheckBox>(*sheet, "Single transaction (--single-transaction)")->click();
        }
        sheet->show();
        QTest::keyClicks(sheet->findChild<QLineEdit *>(), c.flags);
        // Confirms that the field took the flags as typed. A lost character would change the case
        // without any other sign.
        ASSERT_EQ(sheet->findChild<QLineEdit *>()->text(), c.flags);
        if (c.file.isEmpty())
            m_seams.fileChooser->answers.push_back(backupFile);
        click(*sheet, "Continue…");
        // A refused word leads from the form straight to the failure. There is no command at all
        // then, so nothing could have been run.
        if (c.outcome.startsWith("Custom flag")) {
            ASSERT_TRUE(waitForPhase(*sheet, "failed"));
            EXPECT_EQ(store->command(), std::nullopt);
        } else {
            ASSERT_TRUE(waitForPhase(*sheet, "reviewing")) << store->phase().message.toStdString();
            click(*sheet, "Run");
            // The cases end in different phases, some finished and some failed, so the wait is for
            // the end of the run and the text below tells them apart.
            ASSERT_TRUE(test::waitUntil([&] { return !store->isRunning(); }, 60s));
        }
        const QLabel *outcome = find<QLabel>(*sheet, c.outcome);
        EXPECT_TRUE(outcome && outcome->isVisible())
            << store->phase().message.toStdString() << store->logTail().join('\n').toStdString();
        // Both databases are compared exactly, so a table too many counts as much as one that is
        // missing. For a refused flag both texts are empty.
        EXPECT_EQ(restoredTables(targetConn.get()), c.restored);
        EXPECT_EQ(restoredTables(otherConn.get()), c.inOther);
        EXPECT_FALSE(QFile::exists(written));
        if (!c.file.isEmpty())
            EXPECT_EQ(test::readAll(c.file), dump);
        // A refused backup must leave nothing at the chosen path either. One that ran has to hold
        // the source's table there, which shows that the flags did not lead it to another
        // database.
        if (c.file.isEmpty() && c.outcome.startsWith("Custom flag"))
            EXPECT_FALSE(QFile::exists(backupFile));
        else if (c.file.isEmpty())
            EXPECT_TRUE(test::readAll(backupFile).contains("CREATE TABLE public.t_archived"));
    }
}

// What a restore takes a dump for is read from its content, through the sheets with the real
// programs against the test server. pg_dump's archives, made through the backup sheet (-Ft and
// -Fd among its custom flags), restore with pg_restore, a directory archive chosen as its folder
// or its toc.dat; text runs with psql; a compressed script and binary content are refused before
// anything runs, saying what they look like. Nothing ever touches the source database, which
// pg_dump's restore.sql in a tar drops when psql runs the tar as a script; a script that works
// on it by name says so on the review page; a dump changed after its review runs nothing.
TEST_F(ToolSheetsTest, ARestoreTakesTheDumpForWhatItHolds)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase source(pg, false, "pelidor_kinds_s_");
    test::ScratchDatabase target(pg, false, "pelidor_kinds_t_");
    for (const char *sql :
         {"CREATE TABLE kept (id int PRIMARY KEY, name text)", "INSERT INTO kept VALUES (1, 'one'), (2, 'two')"})
        test::execute(source.connect().get(), sql);
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));
    // The rows of "kept" in a database, or "none" without the table. A connection of its own
    // each time: none stays open to keep a DROP DATABASE from the source.
    const auto kept = [](const test::ScratchDatabase &database) {
        const test::LibpqConnection conn = database.connect();
        if (test::queryText(conn.get(), "SELECT to_regclass('public.kept') IS NOT NULL") != "t")
            return QStringLiteral("none");
        return test::queryText(conn.get(), "SELECT string_agg(id || name, ',' ORDER BY id) FROM kept");
    };

    // Makes a dump of the source through the sheet, with the flags typed by the user. The sheet's
    // format stays at its plain default, so it is the typed -F flag that decides what is written.
    const auto backUp = [&](const QString &file, const QString &flags) {
        BackupStore store(source.name(), {}, {}, supplier, test::installedTools(), logs());
        BackupSheet sheet(
            &store, QString(), [] {}, AppFonts::defaultFonts(), m_seams.seams());
        sheet.show();
        QTest::keyClicks(sheet.findChild<QLineEdit *>(), flags);
        m_seams.fileChooser->answers.push_back(file);
        click(sheet, "Continue…");
        EXPECT_TRUE(waitForPhase(sheet, "reviewing")) << store.phase().message.toStdString();
        click(sheet, "Run");
        EXPECT_TRUE(waitForPhase(sheet, "finished")) << store.phase().message.toStdString();
    };
    const QString custom = m_dir.filePath("shop.dump");
    const QString tar = m_dir.filePath("shop.tar");
    const QString directory = m_dir.filePath("shop.dir");
    const QString plain = m_dir.filePath("shop.sql");
    const QString recreating = m_dir.filePath("recreating.sql");
    backUp(custom, "-Fc");
    backUp(tar, "-Ft");
    backUp(directory, "-Fd");
    backUp(plain, {});
    backUp(recreating, "--create --clean");
    // One of the cases chooses this file in place of its folder, so the dump has to be a folder
    // that contains it.
    ASSERT_TRUE(QFileInfo(directory + "/toc.dat").isFile());
    const QString compressed = plain + ".gz";
    QProcess gzip;
    // The --keep switch leaves the plain script in place, which later cases restore and copy. The
    // compressed file appears beside it with ".gz" added.
    gzip.start("gzip", {"--keep", plain});
    ASSERT_TRUE(gzip.waitForFinished(30'000) && gzip.exitCode() == 0) << gzip.readAllStandardError().toStdString();
    QByteArray noise(4096, '\0');
    // Fills the file with a fixed pattern, the same at each run: the first byte is 13, the second
    // (7919 + 13) % 251 = 151. Since 251 is prime, all values from 0 to 250 occur, zero bytes and
    // bytes above 127 among them, so the content is clearly no text although the name ends in
    // ".sql".
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const QString binary = m_dir.filePath("noise.sql");
    test::writeAll(binary, noise);
    const QString swapped = m_dir.filePath("swapped.sql");

    const QString complete = "Restore complete.";
    const QString refusedText = "Not a SQL script or a pg_dump archive — nothing to restore";
    const QString gzipText = "Gzip-compressed file — decompress it first";
    // A row with neither an outcome nor a note is refused in the form. A row with a note and no
    // outcome is taken to the review and left there. The others are run.
    const struct {
        QString chosen;
        bool stopOnError;
        QString kind;    // the label under the file row
        QString outcome; // the finished page's text or the failure; empty: refused in the form
        QString restored = "1one,2two";
        QString note = {};       // on the review page, which is left there unrun
        QString replacedBy = {}; // the dump's content after its review
        QString shown = {};      // the file row, when not the chosen file's name
    } cases[] = {
        {custom, true, "Custom-format dump — restores with pg_restore", complete},
        {custom, false, "Custom-format dump — restores with pg_restore", complete},
        {tar, true, "Tar-format dump — restores with pg_restore", complete},
        {tar, false, "Tar-format dump — restores with pg_restore", complete},
        {directory, true, "Directory-format dump — restores with pg_restore", complete},
        {directory, false, "Directory-format dump — restores with pg_restore", complete},
        {directory + "/toc.dat",
         false,
         "Directory-format dump — restores with pg_restore",
         complete,
         "1one,2two",
         {},
         {},
         "shop.dir"},
        {plain, true, "Plain SQL dump — restores with psql", complete},
        {plain, false, "Plain SQL dump — restores with psql", complete},
        {compressed, true, gzipText, {}, "none"},
        {compressed, false, gzipText, {}, "none"},
        {binary, true, refusedText, {}, "none"},
        {binary, false, refusedText, {}, "none"},
        {recreating,
         false,
         "Plain SQL dump — restores with psql",
         {},
         "none",
         "Besides restoring into \"" + target.name() + "\", the script drops, creates and connects to \""
             + source.name() + "\" (\\connect), where what follows runs instead."},
        {swapped,
         false,
         "Plain SQL dump — restores with psql",
         "swapped.sql changed since the review: nothing ran. Go back to review it again.",
         "none",
         {},
         compressed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QFileInfo(c.chosen).fileName().toStdString() + (c.stopOnError ? ", stopping" : ""));
        test::execute(target.connect().get(), "DROP TABLE IF EXISTS kept");
        // QFile::copy does not overwrite, and an earlier case may have left this file with other
        // content. Removing it first gives each case the plain script to start from.
        QFile::remove(swapped);
        ASSERT_TRUE(QFile::copy(plain, swapped));
        RestoreStore store(target.name(), supplier, test::installedTools(), logs());
        RestoreSheet sheet(
            &store, QString(), [] { return std::optional(EnvironmentTag::Local); }, [] {}, AppFonts::defaultFonts(),
            m_seams.seams());
        sheet.show();
        m_seams.fileChooser->answers.push_back(c.chosen);
        click(sheet, "Choose Dump…");
        // Waits for the detected kind and not for Continue…, because the compressed and the binary
        // file are recognized too but leave the button disabled.
        ASSERT_TRUE(test::waitUntil([&] { return store.detectedKind().has_value(); }))
            << store.phase().message.toStdString();
        EXPECT_EQ(m_seams.fileChooser->requests.back().mode, FileChooserRequest::Mode::OpenFileOrFolder);
        const QLabel *kind = find<QLabel>(sheet, c.kind);
        EXPECT_TRUE(kind && kind->isVisible());
        EXPECT_TRUE(find<QLabel>(sheet, c.shown.isEmpty() ? QFileInfo(c.chosen).fileName() : c.shown));
        QCheckBox *stop = find<QCheckBox>(sheet, "Stop on first error");
        if (stop->isChecked() != c.stopOnError)
            stop->click();
        // Both texts are empty only for the files that the form refuses. The label checked above
        // already tells the user why.
        if (c.outcome.isEmpty() && c.note.isEmpty()) {
            EXPECT_FALSE(sheet.button("Continue…")->isEnabled());
            if (c.chosen == compressed && c.stopOnError)
                EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-refused-compressed"));
        } else {
            click(sheet, "Continue…");
            ASSERT_TRUE(waitForPhase(sheet, "reviewing")) << store.phase().message.toStdString();
            // When toc.dat was chosen, pg_restore still has to get the folder that holds it. For
            // "shop.dir/toc.dat" the last argument is therefore "shop.dir", for the other formats
            // it is the chosen path itself.
            const QString given = store.detectedFormat() == DumpFormat::Directory ? directory : c.chosen;
            EXPECT_EQ(store.command()->arguments.last(), given);
            // With an empty note this looks for a label without text, which may well exist. That
            // is why the visibility is compared and not just the result of the search.
            const QLabel *note = find<QLabel>(sheet, c.note);
            EXPECT_EQ(note && note->isVisible(), !c.note.isEmpty());
            if (!c.note.isEmpty())
                EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-reviewing-other-databases"));
            // The content changes between the review and Run, while the path stays the same. The
            // store has to notice it by the content and not by the command, which still looks
            // right.
            if (!c.replacedBy.isEmpty())
                test::writeAll(c.chosen, test::readAll(c.replacedBy));
            // The script that drops and creates the source again has no outcome and ends here, at
            // its review. Running it would destroy the database that the other cases compare with.
            if (!c.outcome.isEmpty()) {
                click(sheet, "Run");
                // Both ends are accepted, since the changed dump ends as failed. Waiting only for
                // "finished" would use up the limit in that case.
                ASSERT_TRUE(test::waitUntil(
                    [&] {
                        return store.phase().is(ToolRunPhase::Kind::Finished)
                               || store.phase().is(ToolRunPhase::Kind::Failed);
                    },
                    60s));
                const QLabel *outcome = find<QLabel>(sheet, c.outcome);
                EXPECT_TRUE(outcome && outcome->isVisible())
                    << store.phase().message.toStdString() << store.logTail().join('\n').toStdString();
            }
        }
        EXPECT_EQ(kept(target), c.restored);
        // Checked after each case, whatever it did: no restore may reach the database that the
        // dump came from, even when the dump names it.
        EXPECT_EQ(kept(source), "1one,2two");
    }
}

// A restore cancelled while it runs, in each format, with and without a single transaction, and
// plain scripts that drop what they recreate or end transactions themselves: the review says
// that it was cancelled and what stays in the database, and the database holds that once the
// program's session has ended. The restore is held at its last step, the refresh of a
// materialized view that waits for a lock the test holds, with the table and its rows restored
// before it; or, a script as one transaction, at its COMMIT, whose deferred trigger waits for
// the lock. Each program cancels the statement it waits in: its session ends while the test
// still holds the lock, and what the statement would have done never happens.
TEST_F(ToolSheetsTest, ACancelledRestoreTellsWhatStaysInTheDatabase)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase source(pg, false, "pelidor_cut_s_");
    test::ScratchDatabase target(pg, false, "pelidor_cut_t_");
    // A random key keeps runs on the same server apart. It is positive and below 2^30, so it fits
    // into the low half of the 64-bit advisory key, which pg_locks shows as objid, and the query
    // further down can compare it directly.
    const QString lockKey = QString::number(QRandomGenerator::global()->bounded(1, 1 << 30));
    // The view asks for the lock in shared mode whenever it is filled. Creating it here succeeds
    // at once, as nobody holds the key in the source. In the target the test holds it exclusively,
    // so the refresh near the end of a restore has to wait.
    for (const QString &sql : {QStringLiteral("CREATE TABLE kept (id int PRIMARY KEY, name text)"),
                               QStringLiteral("INSERT INTO kept VALUES (1, 'one'), (2, 'two')"),
                               "CREATE MATERIALIZED VIEW gate AS SELECT count(*) AS waited FROM "
                               "pg_advisory_xact_lock_shared("
                                   + lockKey + ")"})
        test::execute(source.connect().get(), sql);
    const std::optional<QString> pgDump = test::installedTools().locate(ExternalTool::PgDump);
    const std::optional<QString> pgRestore = test::installedTools().locate(ExternalTool::PgRestore);
    // Both paths are dereferenced by the calls that follow, so the test has to stop when a program
    // was not found.
    ASSERT_TRUE(pgDump && pgRestore);
    // Runs a program to its end outside the sheets, for the dumps that the cases need. The
    // password goes in through the environment, so the program does not stop to ask for it.
    const auto runTool = [&](const QString &program, const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PGPASSWORD", pg.password);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60'000) && process.exitCode() == 0)
            << process.readAllStandardError().toStdString();
    };
    // The format is pg_dump's letter: c for custom, t for tar, d for directory and p for plain.
    // The path is returned so that the dump can be made in the same line that names it.
    const auto dump = [&](const QString &format, const QString &file, const QStringList &more = {}) {
        runTool(*pgDump, QStringList{"-h", pg.host, "-p", QString::number(pg.plainPort), "-U", pg.user, "-F", format,
                                     "-f", file, source.name()}
                             + more);
        return file;
    };
    const QString custom = dump("c", m_dir.filePath("shop.dump")), tar = dump("t", m_dir.filePath("shop.tar")),
                  directory = dump("d", m_dir.filePath("shop.dir")), plain = dump("p", m_dir.filePath("shop.sql")),
                  plainClean = dump("p", m_dir.filePath("clean.sql"), {"--clean", "--if-exists"});
    // Scripts that end transactions themselves: the archive as one block (BEGIN … COMMIT), and
    // the plain dump with a COMMIT of its own before the last step.
    const QString inOneBlock = m_dir.filePath("block.sql"), committing = m_dir.filePath("committing.sql");
    runTool(*pgRestore, {"--single-transaction", "-f", inOneBlock, custom});
    // The extra COMMIT ends the sheet's single transaction before the refresh. Although the
    // restore was asked to be one transaction, the table and its rows are already committed when
    // it is cancelled, so this case expects them to stay.
    test::writeAll(committing,
                   test::readAll(plain).replace("REFRESH MATERIALIZED VIEW", "COMMIT;\nREFRESH MATERIALIZED VIEW"));
    const QString slowCommit = m_dir.filePath("slow-commit.sql");
    // The constraint trigger is deferred, so it fires not at the INSERT but at the COMMIT, and
    // waits for the lock there. The table and rows are complete by then but not yet committed,
    // which makes the cancel hit the commit itself. Nothing of them may stay.
    test::writeAll(slowCommit,
                   "CREATE TABLE kept (id int PRIMARY KEY, name text);\n"
                   "CREATE FUNCTION gate_check() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM "
                   "pg_advisory_xact_lock_shared("
                       + lockKey.toUtf8()
                       + "); RETURN NULL; END $$;\n"
                         "CREATE CONSTRAINT TRIGGER gate AFTER INSERT ON kept DEFERRABLE INITIALLY DEFERRED "
                         "FOR EACH ROW EXECUTE FUNCTION gate_check();\n"
                         "INSERT INTO kept VALUES (1, 'one'), (2, 'two');\n");
    // Without ON_ERROR_STOP psql runs on to the end of the line it was interrupted in: the
    // statement after the one it cancelled waits for the lock as well, and is cancelled too.
    // A file it includes, which is not read before, commits what it did (and might unset
    // ON_ERROR_STOP).
    const QString including = m_dir.filePath("including.sql");
    test::writeAll(
        m_dir.filePath("included.sql"),
        "CREATE TABLE kept (id int PRIMARY KEY, name text);\nINSERT INTO kept VALUES (1, 'one'), (2, 'two');\n"
        "COMMIT;\n");
    // The \ir command looks for the file beside the including script, so psql finds it whatever
    // directory it runs in. The wait for the lock comes after the include, when the included
    // COMMIT has already been carried out.
    test::writeAll(including, "\\ir included.sql\nSELECT pg_advisory_xact_lock_shared(" + lockKey.toUtf8() + ");\n");
    const QString oneLine = m_dir.filePath("one-line.sql");
    test::writeAll(oneLine, "CREATE TABLE kept (id int PRIMARY KEY, name text);\n"
                            "INSERT INTO kept VALUES (1, 'one'), (2, 'two');\n"
                            "SELECT pg_advisory_xact_lock_shared("
                                + lockKey.toUtf8()
                                + "); INSERT INTO kept SELECT 3, 'three' FROM pg_advisory_xact_lock_shared("
                                + lockKey.toUtf8() + ");\n");

    // Connected to the target because advisory locks belong to one database: the same key held in
    // the source would not stop the restore. This one connection holds the lock and also makes the
    // checks, so it stays open for the whole test.
    const test::LibpqConnection locker = target.connect();
    // The rows of "kept", or "none" without the table; and the sessions on the database but the
    // locker's.
    const auto kept = [&] {
        if (test::queryText(locker.get(), "SELECT to_regclass('public.kept') IS NOT NULL") != "t")
            return QStringLiteral("none");
        return test::queryText(locker.get(), "SELECT string_agg(id || name, ',' ORDER BY id) FROM kept");
    };
    // Leaves out the test's own session and the server's background processes, such as autovacuum,
    // which may look at the same database at any time. What remains are the sessions of the
    // restore.
    const auto othersOnTarget = [&] {
        return test::queryText(locker.get(), "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                             "current_database() AND pid <> pg_backend_pid() AND backend_type = "
                                             "'client backend'");
    };
    const QString into = '"' + target.name() + '"';
    // The expected texts separate three states: the work so far stays, nothing stays since the
    // single transaction was not committed, or it depends on what the script committed by itself.
    const QString partway = "Restore cancelled. What ran before the cancel stays in " + into
                            + ": the tables and rows restored so far, without the rest of the dump.";
    const QString nothing = "Restore cancelled before its single transaction committed: nothing of it stays in " + into
                            + ".";
    const QString committed = "Restore cancelled. What the script committed before the cancel stays in " + into
                              + "; a transaction it had open is rolled back.";
    const QString mayHaveCommitted = "Restore cancelled. What the script committed before the cancel stays in " + into
                                     + "; whether a transaction it had open was committed is not known: without "
                                       "ON_ERROR_STOP psql commits it when it is stopped, unless a statement of it "
                                       "failed.";
    const QString dropped = " Objects dropped to be recreated may be missing.";
    // One row is one cancelled restore: how it is set up, what the sheet has to say and what
    // "kept" holds afterwards. The custom archive shows the pattern: without a single transaction
    // both rows stay, with one the table is gone, and with the drop switch the text also warns of
    // missing objects.
    const struct {
        QString chosen;
        bool singleTransaction;
        bool clean;
        QString told;
        QString stays;
        bool stopOnError = true;
    } cases[] = {
        {custom, false, false, partway, "1one,2two"},
        {custom, true, false, nothing, "none"},
        {custom, false, true, partway + dropped, "1one,2two"},
        {tar, false, false, partway, "1one,2two"},
        {tar, true, false, nothing, "none"},
        {directory, false, false, partway, "1one,2two"},
        {directory, true, false, nothing, "none"},
        {plain, false, false, partway, "1one,2two"},
        {plain, true, false, nothing, "none"},
        {plainClean, false, false, partway + dropped, "1one,2two"},
        {inOneBlock, false, false, committed, "none"},
        {committing, true, false, committed, "1one,2two"},
        // Without ON_ERROR_STOP psql ends the script with COMMIT, which the cancel fails.
        {slowCommit, true, false, nothing, "none"},
        {slowCommit, true, false, nothing, "none", false},
        {oneLine, false, false, partway, "1one,2two", false},
        {including, true, false, mayHaveCommitted, "1one,2two"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QFileInfo(c.chosen).fileName().toStdString() + (c.singleTransaction ? ", one transaction" : "")
                     + (c.clean ? ", dropping first" : "") + (c.stopOnError ? "" : ", going past errors"));
        // The order matters for the script with the trigger: its trigger depends on the function,
        // so the table goes first and takes the trigger along. Dropping the function before it
        // would fail.
        test::execute(locker.get(), "DROP MATERIALIZED VIEW IF EXISTS gate");
        test::execute(locker.get(), "DROP TABLE IF EXISTS kept");
        test::execute(locker.get(), "DROP FUNCTION IF EXISTS gate_check()");
        // This lock belongs to the session and not to a transaction, so it is held until the
        // unlock below. It must be taken before Run, otherwise the restore would pass its last
        // step and finish before it could be cancelled.
        test::execute(locker.get(), "SELECT pg_advisory_lock(" + lockKey + ")");
        RestoreStore store(target.name(), test::contextSupplier(test::contextFor(pg, false, pg.password)),
                           test::installedTools(), logs());
        RestoreSheet sheet(
            &store, QString(), [] { return std::optional(EnvironmentTag::Local); }, [] {}, AppFonts::defaultFonts(),
            m_seams.seams());
        sheet.show();
        m_seams.fileChooser->answers.push_back(c.chosen);
        click(sheet, "Choose Dump…");
        ASSERT_TRUE(test::waitUntil([&] { return sheet.button("Continue…")->isEnabled(); }));
        // The sheet is new in each case, so the boxes start from their defaults and one click is
        // enough to change them.
        if (c.singleTransaction)
            find<QCheckBox>(sheet, "Single transaction (--single-transaction)")->click();
        if (c.clean)
            find<QCheckBox>(sheet, "Drop before recreate (--clean --if-exists)")->click();
        if (!c.stopOnError)
            find<QCheckBox>(sheet, "Stop on first error")->click();
        click(sheet, "Continue…");
        ASSERT_TRUE(waitForPhase(sheet, "reviewing")) << store.phase().message.toStdString();
        click(sheet, "Run");
        // Held at the refresh: its session waits for the lock (this test's own key, in the
        // target: other tests wait for advisory locks on the same server).
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Counts the waiting requests for this key in the target's database. One such
                // request means that the restore has reached the step it is held at, with
                // everything before it done. Cancelling earlier would make the rows that stay
                // depend on timing.
                return test::queryText(locker.get(), "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                                                     "NOT granted AND objid = "
                                                         + lockKey
                                                         + " AND database = (SELECT oid FROM pg_database WHERE "
                                                           "datname = current_database())")
                       == "1";
            },
            60s))
            << store.logTail().join('\n').toStdString();
        click(sheet, "Cancel");
        // Cancel leads back to the review and not to the form, so the same command can be run
        // again at once.
        ASSERT_TRUE(waitForPhase(sheet, "reviewing", 30s));
        const QLabel *told = find<QLabel>(sheet, c.told);
        EXPECT_TRUE(told && told->isVisible()) << store.phase().message.toStdString();
        EXPECT_TRUE(sheet.button("Run")->isEnabled());
        if (c.chosen == custom && !c.singleTransaction && !c.clean)
            EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-cancelled"));

        // Comes before the unlock for a reason: a statement that was still waiting would get the
        // lock, finish and perhaps commit. When the other sessions are gone, their open
        // transactions are rolled back too, and the rows read below are final.
        EXPECT_TRUE(test::waitUntil([&] { return othersOnTarget() == "0"; }, 30s))
            << "the restore's statement still runs";
        // A session can take an advisory lock several times and has to release it as often. One
        // unlock per case keeps the count even and leaves the key free for the next.
        test::execute(locker.get(), "SELECT pg_advisory_unlock(" + lockKey + ")");
        EXPECT_EQ(kept(), c.stays);
        // Back to the form and to the review again, the text is gone.
        click(sheet, "Back");
        click(sheet, "Continue…");
        ASSERT_TRUE(waitForPhase(sheet, "reviewing"));
        // The label may be gone or only hidden, both are accepted. The text belongs to the run
        // that was cancelled and would be misleading on a newly prepared review.
        EXPECT_FALSE(find<QLabel>(sheet, c.told) && find<QLabel>(sheet, c.told)->isVisible());
    }
}

// While the program is located the sheet says so, and Cancel closes it (the store is torn down).
TEST_F(ToolSheetsTest, CancelWhilePreparingClosesTheSheet)
{
    // The store's connection settings come from this promise. As long as it is not resolved the
    // sheet stays at "preparing", which otherwise would pass too quickly to be tested. No server
    // is needed.
    Promise<ExternalToolRunContext> gate;
    BackupStore store("shop", {}, {}, test::gatedSupplier(gate), test::installedTools(), logs());
    BackupSheet sheet(
        &store, "Local shop",
        [this, &store] {
            // Counts the call and tears the store down, as closing the sheet is expected to do
            // while work is still pending.
            ++m_closes;
            store.teardown();
        },
        AppFonts::defaultFonts(), m_seams.seams());
    sheet.show();
    m_seams.fileChooser->answers.push_back(m_dir.filePath("shop.sql"));
    click(sheet, "Continue…");
    ASSERT_TRUE(waitForPhase(sheet, "preparing"));
    EXPECT_TRUE(find<QLabel>(sheet, "Connecting and locating pg_dump…"));
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "backup-preparing"));
    click(sheet, "Cancel");
    EXPECT_EQ(m_closes, 1);
    // The settings arrive only now, when the store is already torn down, so the test also goes
    // through a late answer.
    gate.resolve(ExternalToolRunContext{"localhost", 5432, "postgres", TLSMode::Prefer, {}});
}

// Return on the form a sheet opens on presses Continue…, with the keyboard in the custom flags or
// on a box just ticked, before the user has ever gone Back to the form; held with Ctrl it presses
// nothing.
TEST_F(ToolSheetsTest, ReturnOnTheFirstPageContinues)
{
    // Both gates stay closed during the test. Reaching "preparing" is enough to prove that Return
    // pressed Continue…, and no tool is ever started.
    Promise<ExternalToolRunContext> backupGate;
    Promise<ExternalToolRunContext> restoreGate;
    BackupStore backup("shop", {}, {}, test::gatedSupplier(backupGate), test::installedTools(), logs());
    BackupSheet backupSheet(
        &backup, "Local shop", [] {}, AppFonts::defaultFonts(), m_seams.seams());
    backupSheet.show();
    // A widget gets the keyboard focus only in the active window, so the sheet is made active
    // before setFocus is used.
    QApplication::setActiveWindow(&backupSheet);
    auto *flags = backupSheet.findChild<QLineEdit *>();
    QCheckBox *noOwner = find<QCheckBox>(backupSheet, "Skip ownership (--no-owner)");
    noOwner->setFocus();
    // Space ticks the box as a user would, and the store confirms it. The focus then sits on a box
    // that was just changed, which is one of the two places where Return is tried.
    QTest::keyClick(noOwner, Qt::Key_Space);
    ASSERT_TRUE(backup.options().noOwner);
    for (QWidget *focused : {static_cast<QWidget *>(noOwner), static_cast<QWidget *>(flags)}) {
        focused->setFocus();
        // Remembered in each pass, since the requests of the first widget stay in the list. Ctrl
        // with Return must leave the number as it was, Return alone must raise it by exactly one:
        // two would mean that one key press was handled twice.
        const qsizetype asked = m_seams.fileChooser->requests.size();
        QTest::keyClick(focused, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(m_seams.fileChooser->requests.size(), asked) << focused->metaObject()->className();
        // The panel, cancelled: the form stays.
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(m_seams.fileChooser->requests.size(), asked + 1) << focused->metaObject()->className();
    }
    m_seams.fileChooser->answers.push_back(m_dir.filePath("shop.sql"));
    // The Enter key of the numeric pad has a key code of its own. With an answer queued this time,
    // the form is left.
    QTest::keyClick(flags, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(waitForPhase(backupSheet, "preparing"));

    const QString script = m_dir.filePath("notes.sql");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CREATE TABLE notes (body text);\n");
    file.close();
    RestoreStore restore("shop", test::gatedSupplier(restoreGate), test::installedTools(), logs());
    RestoreSheet restoreSheet(
        &restore, "Local shop", [] { return std::optional(EnvironmentTag::Local); }, [] {}, AppFonts::defaultFonts(),
        m_seams.seams());
    restoreSheet.show();
    QApplication::setActiveWindow(&restoreSheet);
    m_seams.fileChooser->answers.push_back(script);
    click(restoreSheet, "Choose Dump…");
    ASSERT_TRUE(test::waitUntil([&] { return restoreSheet.button("Continue…")->isEnabled(); }));
    // The variable now points to the flags field of the restore sheet, the one of the backup sheet
    // is no longer needed.
    flags = restoreSheet.findChild<QLineEdit *>();
    flags->setFocus();
    QTest::keyClick(flags, Qt::Key_Return);
    EXPECT_TRUE(waitForPhase(restoreSheet, "preparing"));
    // The stores are torn down before the gates are resolved. In the other order the waiting
    // settings would let both go on preparing while the test ends.
    backup.teardown();
    restore.teardown();
    for (Promise<ExternalToolRunContext> *gate : {&backupGate, &restoreGate})
        gate->resolve(ExternalToolRunContext{"localhost", 5432, "postgres", TLSMode::Prefer, {}});
}

// A restore that runs until it is stopped: the live log with its clock, then Cancel returns to
// the review with the same command and the sheet open. A script that fails ends with the
// program's status, its output and the log at hand.
TEST_F(ToolSheetsTest, ARunningRestoreShowsItsLogAndCancelReturnsToTheReview)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase target(pg, false, "pelidor_live_");
    // The file is closed when the helper returns, as its object is destroyed there, so the text is
    // complete on disk before the sheet reads the path.
    const auto writeScript = [this](const QString &name, const QByteArray &text) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    // psql buffers its standard output in a pipe; "\warn" reaches standard error at once.
    const QString slow = writeScript("slow.sql", "\\warn started\nSELECT pg_sleep(60);\n");
    RestoreStore store(target.name(), test::contextSupplier(test::contextFor(pg, false, pg.password)),
                       test::installedTools(), logs());
    RestoreSheet sheet(
        &store, "Shop", [] { return std::optional(EnvironmentTag::Local); }, [this] { ++m_closes; },
        AppFonts::defaultFonts(), m_seams.seams());
    sheet.show();
    m_seams.fileChooser->answers.push_back(slow);
    click(sheet, "Choose Dump…");
    ASSERT_TRUE(test::waitUntil([&] { return sheet.button("Continue…")->isEnabled(); }));
    click(sheet, "Continue…");
    ASSERT_TRUE(waitForPhase(sheet, "reviewing"));
    // Kept to be compared after the cancel: the review has to come back with this command and not
    // with one prepared anew in another form.
    const QString command = store.command()->displayString();

    click(sheet, "Run");
    ToolRunLogView *log = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Looks again at each poll for the view that is visible and already has the script's
            // first line. This proves that output arrives while the script still sleeps and not
            // only at its end.
            for (ToolRunLogView *view : sheet.findChildren<ToolRunLogView *>())
                if (view->isVisible() && view->lines().contains("started"))
                    log = view;
            return log != nullptr;
        },
        30s));
    EXPECT_EQ(sheet.phaseText(), "running");
    EXPECT_TRUE(log->isRunning());
    // The clock shows hours, minutes and seconds, so this holds during the first minute of the
    // run, which the sleep of 60 seconds and the limit of the wait leave ample room for.
    EXPECT_TRUE(log->elapsedText().startsWith("0:00:")) << log->elapsedText().toStdString();
    auto *lines = log->findChild<QPlainTextEdit *>();
    EXPECT_EQ(lines->font().families(), AppFonts::defaultFonts().mono.families());
    EXPECT_TRUE(lines->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-running"));

    click(sheet, "Cancel");
    // The limit is half of the script's sleep. A cancel that merely waited for psql to finish
    // would be too late, so the program really has to be stopped.
    ASSERT_TRUE(waitForPhase(sheet, "reviewing", 30s));
    EXPECT_EQ(store.command()->displayString(), command);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(m_closes, 0);

    click(sheet, "Back");
    m_seams.fileChooser->answers.push_back(writeScript("broken.sql", "SELEC 1;\n"));
    click(sheet, "Choose Dump…");
    // Continue… alone would not do as a sign here, because it may still be enabled for the script
    // chosen before. The new path and the readiness are awaited together.
    ASSERT_TRUE(test::waitUntil([&] { return store.fileURL() == m_dir.filePath("broken.sql") && store.canContinue(); }));
    click(sheet, "Continue…");
    ASSERT_TRUE(waitForPhase(sheet, "reviewing"));
    click(sheet, "Run");
    ASSERT_TRUE(waitForPhase(sheet, "failed"));
    // The misspelled statement fails under "Stop on first error", which is on by default, and psql
    // then exits with status 3. The sentence about what stays is the general one for a run without
    // a single transaction, although this script had nothing before its error.
    EXPECT_TRUE(find<QLabel>(
        sheet, "psql exited with status 3: it stopped at an error. What ran before the error stays in the database."));
    EXPECT_TRUE(sheet.button("Show Full Log"));
    EXPECT_TRUE(test::saveSheetScreenshots(&sheet, "restore-failed"));
}

} // namespace
