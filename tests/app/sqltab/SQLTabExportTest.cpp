// A result's export from the SQL tab, through the footer's "Export…", the export sheet, the
// file chooser and the questions, against the test server: a result the tab holds whole is
// written as the grid shows it, nothing run; a statement that may change data runs again only at
// the user's word, in the transaction state it was asked in.

#include "SQLTabTestSupport.h"

#include "app/base/ProductionAlert.h"
#include "app/importexport/ExportSheet.h"
#include "app/importexport/SheetParts.h"
#include "core/workspace/ExportStore.h"
#include "support/TestFiles.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QLabel>

#include <functional>
#include <utility>

namespace pelidor::test {
namespace {

constexpr qint64 ExportRowCap = 5;

ExportSheet *shownExportSheet()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *sheet = qobject_cast<ExportSheet *>(widget); sheet && sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

// The sheet's line that starts with `start`: "Exported " for its outcome, "not exported: " for a
// refusal.
QString sheetLine(const ExportSheet &sheet, const char *start = "Exported ")
{
    for (const QLabel *label : sheet.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&sheet) && label->text().startsWith(QLatin1String(start)))
            return label->text();
    }
    return {};
}

class SQLTabExportTest : public SQLTabTest
{
protected:
    SQLTabExportTest() { workspacePreferences.resultRowCap = ExportRowCap; }

    void SetUp() override
    {
        SQLTabTest::SetUp();
        if (!serverReady())
            return;
        for (const char *sql : {
                 "CREATE TABLE %T(audit) (id serial PRIMARY KEY, at timestamptz DEFAULT now())",
                 "CREATE FUNCTION %T(log_row)() RETURNS int LANGUAGE plpgsql AS "
                 "'DECLARE i int; BEGIN INSERT INTO %T(audit) DEFAULT VALUES RETURNING id INTO i; RETURN i; END'",
             })
            await(connection->execute(sqlIn(QString::fromUtf8(sql))));
        ASSERT_TRUE(files.isValid());
    }

    void TearDown() override
    {
        if (serverReady())
            await(connection->execute(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(otherSchema())));
        SQLTabTest::TearDown();
    }

    // A schema beside the test's own, for reads that find their table by the search path.
    QString otherSchema() const { return PostgresSQLDialect().quoteIdentifier(schema + QStringLiteral(" other")); }

    // Times log_row() ran, as committed.
    qint64 logged() const
    {
        return scalar(connection, sqlIn(QStringLiteral("SELECT count(*) FROM %T(audit)"))).intValue();
    }

    // Clicks "Export…" under the shown result and waits for the sheet.
    ExportSheet *openSheet()
    {
        QTest::mouseClick(footer()->exportButton(), Qt::LeftButton);
        ExportSheet *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (sheet = shownExportSheet()) != nullptr; }));
        return sheet;
    }

    // Picks the format and exports to `file` through the sheet: the chooser answers the file and
    // the question, if one comes, is answered with `answer` (0 goes ahead). Returns once the sheet
    // shows an outcome, or, refused, once the question was answered.
    void exportAs(ExportSheet *sheet, const QString &format, const QString &file, int answer)
    {
        const qsizetype asked = seams.alertAsker->questions.size();
        QAbstractButton *segment = SheetParts::visibleButton(sheet, format);
        ASSERT_NE(segment, nullptr) << format.toStdString();
        QTest::mouseClick(segment, Qt::LeftButton);
        seams.fileChooser->answers.push_back(file);
        seams.alertAsker->answers = {answer};
        QAbstractButton *start = SheetParts::visibleButton(sheet, QStringLiteral("Export\u2026"));
        ASSERT_NE(start, nullptr);
        QTest::mouseClick(start, Qt::LeftButton);
        auto *store = sheet->findChild<ExportStore *>();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            const QString page = sheet->pageText();
            if (answer != 0)
                return seams.alertAsker->questions.size() > asked && !store->isAsking();
            return page == QLatin1String("finished") || page == QLatin1String("failed");
        }));
    }

    void close(ExportSheet *sheet)
    {
        for (const char *text : {"Done", "Cancel"}) {
            if (QAbstractButton *button = SheetParts::visibleButton(sheet, QString::fromUtf8(text))) {
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            }
        }
        ASSERT_TRUE(waitUntil([] { return shownExportSheet() == nullptr; }));
    }

    QTemporaryDir files;
};

// Statements with and without effects × each format × in and out of a block × Production: what
// the sheet said and asked, what the file holds, and how many times the writing function ran on
// the server.
TEST_F(SQLTabExportTest, AStatementThatMayChangeDataRunsAgainOnlyAtTheUsersWordAndNeverWhenItsRowsAreHeldWhole)
{
    ASSERT_TRUE(serverReady());
    enum class Export { RunAgain, Held, Asked };
    const struct {
        const char *name;
        const char *sql;
        qint64 rows;   // of the whole result
        qint64 writes; // rows log_row() writes per run
        Export how;
    } statements[] = {
        {"a read past the cap", "SELECT g FROM generate_series(1, 7) g", 7, 0, Export::RunAgain},
        // Run again, the read would find the other schema's table.
        {"a read held whole, its search path changed since",
         "SET search_path = %S; SELECT id, note FROM t; SET search_path = %O", 1, 0, Export::Held},
        {"a writer held whole", "SELECT %T(log_row)() AS lr, g FROM generate_series(1, 4) g", 4, 4, Export::Held},
        {"a writer past the cap", "SELECT %T(log_row)() AS lr, g FROM generate_series(1, 7) g", 7, 7, Export::Asked},
        {"a writer with cut values", "SELECT %T(log_row)() AS lr, repeat('x', 2000) AS long FROM generate_series(1, 2)",
         2, 2, Export::Asked},
    };
    const struct {
        const char *name;
        bool inBlock;
        bool production;
    } states[] = {
        {"no transaction", false, false},
        {"in a block", true, false},
        {"production", false, true},
        {"production, in a block", true, true},
    };
    const QStringList formats{QStringLiteral("CSV"), QStringLiteral("JSON"), QStringLiteral("SQL INSERT")};
    const QString askedNote = QStringLiteral(
        "Exporting runs the statement again, and it may change data: you are asked first.");
    for (const char *sql :
         {"CREATE TABLE %T(t) (id int, note text)", "INSERT INTO %T(t) VALUES (1, 'mine')", "CREATE SCHEMA %O",
          "CREATE TABLE %O.t (id int, note text)", "INSERT INTO %O.t VALUES (9, 'other')"})
        await(connection->execute(sqlIn(QString::fromUtf8(sql)).replace(QStringLiteral("%O"), otherSchema())));

    int exportNumber = 0;
    for (const auto &state : states) {
        workspace->setEnvironmentTag(state.production ? EnvironmentTag::Production : EnvironmentTag::Dev);
        for (const auto &statement : statements) {
            SCOPED_TRACE(std::string(statement.name) + ", " + state.name);
            const qint64 before = logged();
            const QString sql = sqlIn(QString::fromUtf8(statement.sql))
                                    .replace(QStringLiteral("%S"), quotedSchema())
                                    .replace(QStringLiteral("%O"), otherSchema());
            runAll(state.inBlock ? QStringLiteral("BEGIN; ") + sql : sql);
            ASSERT_TRUE(store->selectedResult()) << messageTexts(*store).join('|').toStdString();
            const SQLResultSet shown = *store->selectedResult();
            ProductionQuestion question =
                ProductionConfirmation::exportRerunQuestion(shown.rows.size(),
                                                            shown.hasMore
                                                                ? ProductionConfirmation::RerunReason::FirstRows
                                                                : ProductionConfirmation::RerunReason::CutValues);
            if (state.production)
                question.text = ProductionConfirmation::taggedWarning() + QLatin1Char(' ') + question.text;
            seams.alertAsker->questions.clear();
            qint64 agreed = 0;

            // Asked: Cancel runs nothing and writes no file.
            if (statement.how == Export::Asked) {
                ExportSheet *sheet = openSheet();
                ASSERT_NE(sheet, nullptr);
                EXPECT_EQ(sheet->sourceNote()->text(), askedNote);
                EXPECT_TRUE(sheet->sourceNote()->isVisibleTo(sheet));
                const QString file = files.filePath(QStringLiteral("refused-%1.csv").arg(++exportNumber));
                exportAs(sheet, QStringLiteral("CSV"), file, 1);
                EXPECT_EQ(sheet->pageText(), QStringLiteral("configuring"));
                EXPECT_FALSE(QFile::exists(file));
                EXPECT_EQ(seams.alertAsker->parents.last(), sheet) << "asked over the sheet";
                close(sheet);
            }
            for (const QString &format : formats) {
                SCOPED_TRACE(format.toStdString());
                ExportSheet *sheet = openSheet();
                ASSERT_NE(sheet, nullptr);
                switch (statement.how) {
                case Export::RunAgain:
                    EXPECT_FALSE(sheet->sourceNote()->isVisibleTo(sheet));
                    break;
                case Export::Held:
                    EXPECT_EQ(sheet->sourceNote()->text(),
                              QStringLiteral("The %1 rows this tab holds are exported: the statement is not run "
                                             "again.")
                                  .arg(statement.rows));
                    break;
                case Export::Asked:
                    EXPECT_EQ(sheet->sourceNote()->text(), askedNote);
                    break;
                }
                if (&state == &states[0] && format == formats.first() && statement.how != Export::RunAgain)
                    EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("export-sheet-%1")
                                                          .arg(statement.how == Export::Held ? "held" : "asked")));
                const QString file = files.filePath(QStringLiteral("export-%1").arg(++exportNumber));
                exportAs(sheet, format, file, 0);
                EXPECT_EQ(sheetLine(*sheet), QStringLiteral("Exported %1 row(s).").arg(statement.rows));
                EXPECT_TRUE(QFile::exists(file));
                if (statement.how == Export::Asked)
                    ++agreed;
                if (statement.how == Export::Held && format == QLatin1String("CSV")) {
                    // The very rows the grid shows: log_row()'s ids of the tab's own run, the table
                    // the read found then.
                    QString held = shown.columns[0].name + QLatin1Char(',') + shown.columns[1].name + QLatin1Char('\n');
                    for (const SQLResultSet::Row &row : shown.rows)
                        held += row[0].displayText() + QLatin1Char(',') + row[1].displayText() + QLatin1Char('\n');
                    EXPECT_EQ(QString::fromUtf8(readAll(file)), held);
                    if (statement.writes == 0)
                        EXPECT_EQ(held, QStringLiteral("id,note\n1,mine\n")) << "the grid shows the test schema's t";
                }
                close(sheet);
            }
            const QList<AlertQuestion> asked = statement.how == Export::Asked
                                                   ? QList<AlertQuestion>(1 + agreed, productionAlert(question))
                                                   : QList<AlertQuestion>();
            EXPECT_EQ(seams.alertAsker->questions, asked);
            if (state.inBlock) {
                // The block went on through every export: its writes commit with it.
                EXPECT_EQ(store->transactionState(), TransactionState::Active);
                runAll(QStringLiteral("COMMIT"));
                EXPECT_EQ(store->transactionState(), TransactionState::Idle)
                    << messageTexts(*store).join('|').toStdString();
            }
            EXPECT_EQ(logged() - before, statement.writes * (1 + agreed));
        }
    }

    // The tab is judged again when the user is asked and when the answer comes: the statement
    // runs again only in the transaction state the question was asked in, never where the
    // server would refuse it; a refusal says why and what exporting again does, which it then
    // does. The question names why the statement runs again. Rows held are written only while
    // the tab holds them as they were taken.
    workspace->setEnvironmentTag(EnvironmentTag::Dev);
    await(connection->execute(sqlIn(QStringLiteral("CREATE TABLE %T(kv) (k int PRIMARY KEY, v text)"))));
    await(connection->execute(sqlIn(QStringLiteral("INSERT INTO %T(kv) VALUES (1, 'a'), (2, 'b')"))));
    const QString writer = sqlIn(QStringLiteral("SELECT %T(log_row)() AS lr, g FROM generate_series(1, 7) g"));
    const QString kvWriter = sqlIn(QStringLiteral("SELECT k, v FROM %T(kv) WHERE %T(log_row)() > 0 ORDER BY k"));
    using ProductionConfirmation::RerunReason;
    const struct {
        const char *name;
        QString run;                  // its last result is exported
        std::function<void()> before; // once the run is over
        // While the sheet is open: while its first question is open, or, with none, before
        // Export… is pressed.
        std::function<void()> meanwhile;
        std::optional<RerunReason> asked; // none: refused unasked
        bool warnedAgain;                 // asked again, with the production warning
        const char *refusal;              // none: exported at once
        bool again;                       // exported again after the refusal, as it says
        QString after;                    // once the exports are over
        qint64 writes;                    // log_row()'s committed rows in all
    } changes[] = {
        // clang-format off
        {"the block committed while asked", QStringLiteral("BEGIN; ") + writer, {},
         [&] { runAll(QStringLiteral("COMMIT")); }, RerunReason::FirstRows, false,
         "not exported: this tab's transaction was committed; export again to run the statement outside a transaction",
         true, {}, 7 + 7},
        {"a block begun while asked", writer, {}, [&] { runAll(QStringLiteral("BEGIN")); }, RerunReason::FirstRows,
         false,
         "not exported: a transaction was begun in this tab meanwhile; export again to run the statement in the "
         "transaction open now",
         true, QStringLiteral("ROLLBACK"), 7},
        {"a failed block", QStringLiteral("BEGIN; ") + writer + QStringLiteral("; SELECT 1 / 0"), {}, {}, std::nullopt,
         false, "not exported: this tab's transaction has failed, so the statement cannot run in it; roll it back first",
         false, QStringLiteral("ROLLBACK"), 0},
        {"the transaction lost", QStringLiteral("BEGIN; SELECT pg_backend_pid(); ") + writer,
         [&] {
             rowsOf(connection, QStringLiteral("SELECT pg_terminate_backend($1::int)"),
                    {store->results().constFirst().rows.at(0).at(0).value});
             ASSERT_TRUE(waitUntil([&] { return store->transactionLost(); }));
         },
         {}, std::nullopt, false,
         "not exported: this tab's transaction was rolled back by the server when the connection was lost; export "
         "again to run the statement outside a transaction",
         true, {}, 7},
        {"rows persisted from the tab", kvWriter,
         [&] {
             const qint64 id = *store->selectedResultID();
             ASSERT_EQ(store->stageResultEdit(id, 0, QStringLiteral("v"), QStringLiteral("typed")), std::nullopt);
             ASSERT_TRUE(await(store->persistResultEdits(id)));
         },
         {}, RerunReason::PersistedEdits, false, nullptr, false, {}, 2 + 2},
        {"rows held, edits persisted while the sheet is open", kvWriter, {},
         [&] {
             const qint64 id = *store->selectedResultID();
             ASSERT_EQ(store->stageResultEdit(id, 1, QStringLiteral("v"), QStringLiteral("typed")), std::nullopt);
             ASSERT_TRUE(await(store->persistResultEdits(id)));
         },
         std::nullopt, false,
         "not exported: rows of this result were changed by edits persisted from the tab since this sheet opened; "
         "close it and export again",
         false, {}, 2},
        {"rows held, replaced by a run while the sheet is open", kvWriter, {}, [&] { runAll(QStringLiteral("SELECT 1")); },
         std::nullopt, false, "not exported: a later run has replaced this result in the tab", false, {}, 2},
        {"tagged production while asked", writer, {},
         [&] {
             workspace->setEnvironmentTag(EnvironmentTag::Production);
             seams.alertAsker->answers.push_back(0);
         },
         RerunReason::FirstRows, true, nullptr, false, {}, 7 + 7},
        // clang-format on
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        workspace->setEnvironmentTag(EnvironmentTag::Dev);
        const qint64 before = logged();
        runAll(change.run);
        ASSERT_FALSE(store->results().isEmpty());
        store->selectResult(store->results().constLast().id);
        if (change.before)
            change.before();
        const SQLResultSet shown = *store->selectedResult();
        const auto question = [&](RerunReason reason) {
            return productionAlert(ProductionConfirmation::exportRerunQuestion(shown.rows.size(), reason));
        };
        QList<AlertQuestion> asked;
        if (change.asked)
            asked.append(question(*change.asked));
        if (change.warnedAgain) {
            ProductionQuestion warned = ProductionConfirmation::exportRerunQuestion(shown.rows.size(), *change.asked);
            warned.text = ProductionConfirmation::taggedWarning() + QLatin1Char(' ') + warned.text;
            asked.append(productionAlert(warned));
        }
        seams.alertAsker->questions.clear();
        seams.alertAsker->whileAsked = [&, first = true](const AlertQuestion &) mutable {
            if (std::exchange(first, false) && change.meanwhile)
                change.meanwhile();
        };
        ExportSheet *sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        if (!change.asked && change.meanwhile)
            change.meanwhile();
        const QString file = files.filePath(QStringLiteral("change-%1.csv").arg(++exportNumber));
        exportAs(sheet, QStringLiteral("CSV"), file, 0);
        if (change.refusal) {
            EXPECT_EQ(sheet->pageText(), QStringLiteral("failed"));
            EXPECT_EQ(sheetLine(*sheet, "not exported: "), QString::fromUtf8(change.refusal));
            EXPECT_FALSE(QFile::exists(file));
        }
        if (change.again) {
            exportAs(sheet, QStringLiteral("CSV"), file, 0);
            asked.append(question(RerunReason::FirstRows));
        }
        if (!change.refusal || change.again)
            EXPECT_EQ(sheetLine(*sheet), QStringLiteral("Exported %1 row(s).").arg(shown.hasMore ? 7 : 2));
        EXPECT_EQ(seams.alertAsker->questions, asked);
        close(sheet);
        if (!change.after.isEmpty())
            runAll(change.after);
        EXPECT_EQ(store->transactionState(), TransactionState::Idle);
        EXPECT_EQ(logged() - before, change.writes);
    }
    seams.alertAsker->whileAsked = nullptr;
    workspace->setEnvironmentTag(EnvironmentTag::Dev);
}

// Cancel of the agreed run again × in and out of a block, pressed at the question, while the
// statement runs (it waits for a lock the test holds) or once it has ended on the server (the
// export still writing): what the sheet says and how many times the writing function ran, as
// committed after the block.
TEST_F(SQLTabExportTest, CancelDuringTheRunAgainStopsTheStatementOnTheServerAndTheSheetSaysWhatBecameOfIt)
{
    ASSERT_TRUE(serverReady());
    enum class Cancel { AtTheQuestion, WhileItRuns, AfterItEnded };
    const QString stopped = QStringLiteral(
        "Cancelled: the statement was stopped on the server and nothing it did stays; no file was written.");
    const QString kept = QStringLiteral(
        "Cancelled, but the statement had already ended: its changes stay; no file was written.");
    const struct {
        const char *name;
        bool inBlock;
        Cancel cancel;
        QString said;  // the sheet's line; empty: none
        qint64 writes; // committed by the run again
    } cases[] = {
        {"at the question", false, Cancel::AtTheQuestion, {}, 0},
        {"while it runs", false, Cancel::WhileItRuns, stopped, 0},
        {"after it ended", false, Cancel::AfterItEnded, kept, 600},
        {"at the question, in a block", true, Cancel::AtTheQuestion, {}, 0},
        {"while it runs, in a block", true, Cancel::WhileItRuns, stopped, 0},
        {"after it ended, in a block", true, Cancel::AfterItEnded, kept, 600},
    };
    // Its last row waits while the test holds the lock; 600 rows, fewer than the connection reads
    // ahead of the export, so its end is read while the export waits on its progress.
    const QString writer = sqlIn(
        QStringLiteral("SELECT %T(log_row)() AS lr, g, CASE WHEN g = 600 THEN pg_advisory_lock(4712)::text || "
                       "pg_advisory_unlock(4712)::text END AS gate FROM generate_series(1, 600) g"));
    const auto observer = connectUser(pg);
    int exportNumber = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = logged();
        if (c.inBlock)
            runAll(QStringLiteral("BEGIN"));
        runAll(writer);
        ASSERT_TRUE(store->selectedResult()) << messageTexts(*store).join('|').toStdString();
        const qint64 tab = scalar(observer, QStringLiteral("SELECT max(pid) FROM pg_stat_activity WHERE query LIKE "
                                                           "'%generate_series(1, 600)%' AND pid <> pg_backend_pid()"))
                               .intValue();
        const auto tabIs = [&](const char *state, const char *query) {
            return scalar(observer,
                          QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND state = $2 AND "
                                         "query LIKE $3"),
                          {DBValue::integer(tab), DBValue::string(QString::fromUtf8(state)),
                           DBValue::string(QString::fromUtf8(query))})
                   == DBValue::integer(1);
        };
        ExportSheet *sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        auto *exporting = sheet->findChild<ExportStore *>();
        ASSERT_NE(exporting, nullptr);
        const QString file = files.filePath(QStringLiteral("cancelled-%1.csv").arg(++exportNumber));
        const auto pressCancel = [&] {
            QAbstractButton *cancel = SheetParts::visibleButton(sheet, QStringLiteral("Cancel"));
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        };
        if (c.cancel == Cancel::AtTheQuestion) {
            exportAs(sheet, QStringLiteral("CSV"), file, 1);
        } else {
            if (c.cancel == Cancel::WhileItRuns)
                scalar(observer, QStringLiteral("SELECT pg_advisory_lock(4712)"));
            // Once it ended on the server, and its end was read: in a block, the savepoint released.
            QMetaObject::Connection atProgress;
            if (c.cancel == Cancel::AfterItEnded) {
                atProgress = QObject::connect(exporting, &ExportStore::progressChanged, sheet, [&] {
                    if (exporting->progress().rowsWritten < 500)
                        return;
                    QObject::disconnect(atProgress);
                    ASSERT_TRUE(waitUntil([&] {
                        return c.inBlock ? tabIs("idle in transaction", "RELEASE SAVEPOINT%")
                                         : tabIs("idle", "%generate_series(1, 600)%");
                    }));
                    pressCancel();
                });
            }
            QTest::mouseClick(SheetParts::visibleButton(sheet, QStringLiteral("CSV")), Qt::LeftButton);
            seams.fileChooser->answers.push_back(file);
            seams.alertAsker->answers = {0};
            QTest::mouseClick(SheetParts::visibleButton(sheet, QStringLiteral("Export\u2026")), Qt::LeftButton);
            if (c.cancel == Cancel::WhileItRuns) {
                ASSERT_TRUE(waitUntil([&] {
                    return sheet->pageText() == QLatin1String("running") && tabIs("active", "%generate_series(1, 600)%")
                           && scalar(observer, QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = "
                                                              "'advisory' AND NOT granted AND objid = 4712"))
                                  == DBValue::integer(1);
                }));
                pressCancel();
            }
            ASSERT_TRUE(waitUntil([&] { return sheet->pageText() != QLatin1String("running"); }));
            if (c.cancel == Cancel::WhileItRuns)
                scalar(observer, QStringLiteral("SELECT pg_advisory_unlock(4712)"));
        }
        EXPECT_EQ(sheetLine(*sheet, "Cancel"), c.said);
        EXPECT_EQ(sheet->pageText(), c.said.isEmpty() ? QStringLiteral("configuring") : QStringLiteral("failed"));
        EXPECT_FALSE(QFile::exists(file));
        close(sheet);
        if (c.inBlock) {
            // The block went on: its own run and what the run again kept commit with it.
            EXPECT_EQ(store->transactionState(), TransactionState::Active);
            runAll(QStringLiteral("COMMIT"));
        }
        EXPECT_EQ(store->transactionState(), TransactionState::Idle);
        EXPECT_EQ(logged() - before, 600 + c.writes);
    }
}

} // namespace
} // namespace pelidor::test
