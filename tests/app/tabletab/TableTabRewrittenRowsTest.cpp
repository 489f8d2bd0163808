// Saves of a table whose deletions renumber the rows after them, by a statement trigger that
// deletes every row and inserts it again renumbered, or by a row trigger that moves each later row
// down one key; as a role with table privileges, one that may only read and delete (no lock), and
// one with privileges on columns only (no place read), each with and without the server's counts
// of the rows a transaction changes (track_counts), and a superuser whose statement trigger turns the
// counting off while it renumbers. Each save changes the rows the user chose
// (`rid` tells them apart whatever their key), or nothing with the reason said: never a row that
// was not chosen, never "saved" with a chosen row left.

#include "TableTabTestSupport.h"

#include "app/grid/DataGridView.h"
#include "app/tabletab/TableDataToolbar.h"

#include <QRandomGenerator>
#include <QTest>

using namespace pelidor;
using namespace pelidor::test;

namespace {

enum class Mix { Table, Deleter, Columns, Superuser };

class TableTabRewrittenRowsTest : public TableTabTest
{
protected:
    void SetUp() override
    {
        TableTabTest::SetUp();
        if (!serverReady())
            return;
        admin = connectSuperuser(pg);
        run({"CREATE TABLE %1.rw (id int PRIMARY KEY, rid int NOT NULL, v text)",
             // A tree whose rows go with their parent, and nothing else.
             "CREATE TABLE %1.tree (id int PRIMARY KEY, rid int NOT NULL, v text, up int REFERENCES %1.tree ON "
             "DELETE CASCADE)",
             // Tables whose checks move a row onto another's key as a row's v is set to "x": through a
             // function a stable one calls, and through the check of the column's domain.
             "CREATE FUNCTION %1.shift(t text, v text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER AS $$BEGIN "
             "IF v = 'x' THEN EXECUTE format('DELETE FROM %1.%I WHERE id = 3 AND EXISTS (SELECT FROM %1.%I "
             "WHERE id = 4 AND rid = 4)', t, t); EXECUTE format('UPDATE %1.%I SET id = 3 WHERE id = 4 AND rid = "
             "4', t); END IF; RETURN true; END$$",
             "CREATE FUNCTION %1.fits(v text) RETURNS boolean LANGUAGE sql STABLE AS $$SELECT "
             "%1.shift('checked', v)$$",
             "CREATE TABLE %1.checked (id int PRIMARY KEY, rid int NOT NULL, v text CHECK (%1.fits(v)))",
             "CREATE DOMAIN %1.shifting AS text CHECK (%1.shift('typed', VALUE))",
             "CREATE TABLE %1.typed (id int PRIMARY KEY, rid int NOT NULL, v %1.shifting)",
             // Statement level: every row deleted and inserted again, numbered from 1 in order.
             "CREATE FUNCTION %1.renumber_all() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$BEGIN "
             "IF pg_trigger_depth() = 1 AND EXISTS (SELECT FROM gone) THEN WITH old AS (DELETE FROM %1.rw "
             "RETURNING id, rid, v) INSERT INTO %1.rw SELECT row_number() OVER (ORDER BY id), rid, v FROM old; "
             "END IF; RETURN NULL; END$$",
             "CREATE TRIGGER renumber_all AFTER DELETE ON %1.rw REFERENCING OLD TABLE AS gone FOR EACH STATEMENT "
             "EXECUTE FUNCTION %1.renumber_all()",
             // Row level: each row after the deleted one moves down one key.
             "CREATE FUNCTION %1.close_up() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$DECLARE r "
             "record; BEGIN FOR r IN SELECT id FROM %1.rw WHERE id > OLD.id ORDER BY id LOOP UPDATE %1.rw SET "
             "id = id - 1 WHERE id = r.id; END LOOP; RETURN NULL; END$$",
             "CREATE TRIGGER close_up AFTER DELETE ON %1.rw FOR EACH ROW EXECUTE FUNCTION %1.close_up()",
             // The statement one, run by a superuser with the counting off meanwhile, under a name
             // it builds.
             "CREATE FUNCTION %1.renumber_unseen() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
             "IF pg_trigger_depth() = 1 AND EXISTS (SELECT FROM gone) THEN PERFORM set_config('track' || "
             "'_counts', 'off', true); WITH old AS (DELETE FROM %1.rw RETURNING id, rid, v) INSERT INTO %1.rw "
             "SELECT row_number() OVER (ORDER BY id), rid, v FROM old; PERFORM set_config('track' || '_counts', "
             "'on', true); END IF; RETURN NULL; END$$",
             "CREATE TRIGGER renumber_unseen AFTER DELETE ON %1.rw REFERENCING OLD TABLE AS gone FOR EACH "
             "STATEMENT EXECUTE FUNCTION %1.renumber_unseen()"});
    }

    void TearDown() override
    {
        resetWorkspace(providerOf(connection));
        for (const std::shared_ptr<DatabaseConnection> &as : logins) {
            EXPECT_TRUE(waitUntil([&] { return as->leasedSessionCount() == 0; }));
            await(as->close());
        }
        logins.clear();
        if (admin) {
            // The privileges granted to the roles go with them; their settings too.
            for (const QString &role : roles) {
                await(admin->execute(QStringLiteral("DROP OWNED BY %1").arg(role)));
                await(admin->execute(QStringLiteral("DROP ROLE %1").arg(role)));
            }
            await(admin->close());
        }
        TableTabTest::TearDown();
    }

    // A role of its own with the privileges of `mix` on the table, with or without counts, and a
    // connection as it.
    std::shared_ptr<DatabaseConnection> loginAs(Mix mix, bool counts)
    {
        const QString role = QStringLiteral("pelidor_rw_%1").arg(QRandomGenerator::global()->generate());
        const QString password = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate());
        await(admin->execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)));
        roles.append(role);
        if (!counts)
            await(admin->execute(QStringLiteral("ALTER ROLE %1 SET track_counts = off").arg(role)));
        if (mix == Mix::Superuser)
            await(admin->execute(QStringLiteral("ALTER ROLE %1 SUPERUSER").arg(role)));
        const QString grants[] = {QStringLiteral("SELECT, INSERT, UPDATE, DELETE"), QStringLiteral("SELECT, DELETE"),
                                  QStringLiteral("SELECT (id, rid, v), UPDATE (v), DELETE"), QStringLiteral("SELECT")};
        await(connection->execute(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(quotedSchema(), role)));
        await(connection->execute(
            QStringLiteral("GRANT %1 ON %2 TO %3")
                .arg(grants[int(mix)], expandTables(QStringLiteral("%T(rw), %T(tree), %T(checked), %T(typed)")), role)));
        auto as = connectAs(configFor(pg, pg.tlsPort, TLSMode::Require, role), password);
        logins.push_back(as);
        return as;
    }

    // The rows the server holds, by `rid`, each marked "*" when its v was edited to "x", and "+"
    // for a new row.
    QString held()
    {
        QStringList rows;
        for (const auto &row :
             rowsOf(connection, expandTables(QStringLiteral("SELECT rid, v FROM %T(rw) ORDER BY rid"))))
            rows.append(row[0].displayString()
                        + (row[1].displayString() == QLatin1String("x")   ? QStringLiteral("*")
                           : row[1].displayString() == QLatin1String("n") ? QStringLiteral("+")
                                                                          : QString()));
        return rows.join(QLatin1Char(' '));
    }

    int rowOf(qint64 id) const
    {
        for (int i = 0; i < int(store->rows().size()); ++i) {
            if (store->rows()[i][0].value == DBValue::integer(id))
                return i;
        }
        ADD_FAILURE() << "no row " << id;
        return -1;
    }

    std::shared_ptr<DatabaseConnection> admin;
    QStringList roles;
    std::vector<std::shared_ptr<DatabaseConnection>> logins;
};

} // namespace

TEST_F(TableTabRewrittenRowsTest, ASaveChangesTheRowsChosenOrNothingAndSaysWhy)
{
    ASSERT_TRUE(serverReady());
    // A staged change: "-2" deletes the row with id 2, "~3" sets its v to "x", "+7" adds a row
    // with id and rid 7, v "n".
    using Steps = QList<const char *>;
    const QString lead = QStringLiteral("Nothing was saved: %1 failed (change %2 of %3).\nSQL error: ");
    const QString first = QStringLiteral("change 1 (deleting the row with id \"2\")");
    const QString persisted = QStringLiteral(" \u2014 nothing was persisted");
    const auto at = [&](const char *edit, int change, int of) {
        return lead.arg(QString::fromUtf8(edit), QString::number(change), QString::number(of));
    };
    const QString reinserted = first
                               + QStringLiteral(" had already removed that row, but a trigger or a rule inserted rows "
                                                "into the table meanwhile, one of which may be that row again")
                               + persisted;
    const QString keyGiven = first + QStringLiteral(" gave the key it names to another row") + persisted;
    const QString uncounted = QStringLiteral(
                                  "the program cannot tell whether each change reached the row chosen, as the server "
                                  "keeps no counts of the rows a transaction changes (track_counts is off), while a "
                                  "trigger, a rule, a foreign key's action or a function of the table may change its "
                                  "other rows: save the changes one at a time")
                              + persisted;
    const QString untrusted = QStringLiteral(
                                  "the program cannot tell whether each change reached the row chosen, as a DO "
                                  "INSTEAD rule of the table, or a function that may set track_counts, keeps the "
                                  "server's counts of the rows a transaction changes from telling, while a trigger, a "
                                  "rule, a foreign key's action or a function of the table may change its other rows: "
                                  "save the changes one at a time")
                              + persisted;
    const QString unlocked = first
                             + QStringLiteral(" may have moved or removed that row, through a trigger, a rule or a "
                                              "foreign key's action, and this role, which may not lock the rows it "
                                              "changes, cannot tell that from another session's change")
                             + persisted;
    const QString unverified =
        QStringLiteral("the changes also changed other rows of the table, through a trigger, a rule or a foreign "
                       "key's action, and this role, which may read only some of its columns, cannot tell whether "
                       "each change reached the row chosen")
        + persisted;
    const QString error = QStringLiteral("SQL error: ");
    const QString unchanged = QStringLiteral("1 2 3 4 5 6");
    const char *deleting6 = "deleting the row with id \"6\"";
    const char *deleting3 = "deleting the row with id \"3\"";
    const char *editing3 = "changing v of the row with id \"3\"";
    const char *editing4 = "changing v of the row with id \"4\"";
    const QString unnamedKeyGiven = QStringLiteral(
                                        "an earlier change of this save gave the key it names to another row")
                                    + persisted;

    const char *const S = "renumber_all", *const R = "close_up", *const U = "renumber_unseen";
    const struct {
        Mix mix;
        bool counts;
        const char *trigger; // the trigger enabled: the statement one that renumbers all, the row one, none
        Steps steps;
        QString after; // the rows left, by rid
        QString told;  // none when saved
    } cases[] = {
        // Table privileges: the rows are locked and followed.
        {Mix::Table, true, S, {"-2", "-6"}, unchanged, at(deleting6, 2, 2) + reinserted},
        {Mix::Table, true, S, {"-2", "-3"}, unchanged, at(deleting3, 2, 2) + keyGiven},
        {Mix::Table, true, S, {"-2", "~3"}, unchanged, at(editing3, 2, 2) + keyGiven},
        {Mix::Table, true, S, {"~5", "-2"}, "1 3 4 5* 6", {}},
        {Mix::Table, true, S, {"+7", "-2", "~4"}, unchanged, at(editing4, 3, 3) + unnamedKeyGiven},
        {Mix::Table, true, S, {"-2", "+7"}, "1 3 4 5 6 7+", {}},
        {Mix::Table, true, R, {"-2", "-6"}, "1 3 4 5", {}},
        {Mix::Table, true, R, {"-2", "-3", "~5"}, "1 4 5* 6", {}},
        {Mix::Table, false, S, {"-2", "-6"}, unchanged, at(deleting6, 2, 2) + uncounted},
        {Mix::Table, false, S, {"-2", "-3"}, unchanged, at(deleting3, 2, 2) + keyGiven},
        {Mix::Table, false, S, {"~5", "-2"}, "1 3 4 5* 6", {}},
        {Mix::Table, false, R, {"-2", "-6"}, "1 3 4 5", {}},
        {Mix::Table, false, R, {"-2", "~3", "+7"}, "1 3* 4 5 6 7+", {}},
        // Read and delete only: no lock; a row gone from its place may be the save's own doing.
        {Mix::Deleter, true, S, {"-2", "-6"}, unchanged, at(deleting6, 2, 2) + unlocked},
        {Mix::Deleter, true, R, {"-2", "-3"}, unchanged, at(deleting3, 2, 2) + unlocked},
        {Mix::Deleter, true, R, {"-6", "-2"}, "1 3 4 5", {}},
        {Mix::Deleter, false, S, {"-2", "-6"}, unchanged, at(deleting6, 2, 2) + unlocked},
        {Mix::Deleter, false, R, {"-2", "-3"}, unchanged, at(deleting3, 2, 2) + unlocked},
        // Columns only: the statements run by their keys; the counts check them, or nothing runs.
        {Mix::Columns, true, S, {"-2", "-6"}, unchanged, at(deleting6, 2, 2) + unverified},
        {Mix::Columns, true, R, {"-2", "-3"}, unchanged, error + unverified},
        {Mix::Columns, true, R, {"-2", "~3"}, unchanged, error + unverified},
        {Mix::Columns, false, S, {"-2", "-6"}, unchanged, error + uncounted},
        {Mix::Columns, false, R, {"-2", "-3"}, unchanged, error + uncounted},
        {Mix::Columns, false, R, {"-2", "~3"}, unchanged, error + uncounted},
        // Without a trigger nothing but the statements writes the table: no counts are needed.
        {Mix::Columns, false, nullptr, {"-2", "~3"}, "1 3* 4 5 6", {}},
        // A superuser's trigger may turn the counting off under a name it builds: the counts
        // cannot tell, but a row followed where it went needs none.
        {Mix::Superuser, true, U, {"-2", "-6"}, unchanged, at(deleting6, 2, 2) + untrusted},
        {Mix::Superuser, true, R, {"-2", "-6"}, "1 3 4 5", {}},
    };

    std::optional<std::pair<Mix, bool>> shown;
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4")
                         .arg(int(c.mix))
                         .arg(c.counts ? "counts" : "no counts", c.trigger ? c.trigger : "no trigger",
                              QStringList(c.steps.cbegin(), c.steps.cend()).join(QLatin1Char(' ')))
                         .toStdString());
        run({"ALTER TABLE %1.rw DISABLE TRIGGER USER", "TRUNCATE %1.rw",
             "INSERT INTO %1.rw SELECT i, i, 'v' || i FROM generate_series(1, 6) AS i"});
        if (c.trigger) {
            await(connection->execute(expandTables(
                QStringLiteral("ALTER TABLE %T(rw) ENABLE TRIGGER %1").arg(QString::fromUtf8(c.trigger)))));
        }
        if (shown != std::pair(c.mix, c.counts)) {
            const auto as = loginAs(c.mix, c.counts);
            ASSERT_EQ(scalar(as, QStringLiteral("SELECT current_setting('track_counts')")).displayString(),
                      c.counts ? QStringLiteral("on") : QStringLiteral("off"));
            resetWorkspace(providerOf(as));
            open(QStringLiteral("rw"));
            shown = std::pair(c.mix, c.counts);
        } else {
            store->discardEdits();
            store->refresh();
            ASSERT_TRUE(waitForLoad());
        }
        ASSERT_EQ(store->rows().size(), 6u);
        for (const char *step : c.steps) {
            const qint64 id = QByteArray(step + 1).toLongLong();
            if (step[0] == '-') {
                store->toggleDelete({rowOf(id)});
            } else if (step[0] == '~') {
                ASSERT_EQ(store->stageEdit({rowOf(id)}, QStringLiteral("v"), QStringLiteral("x")), std::nullopt);
            } else {
                ASSERT_TRUE(store->addInsertRow());
                const int row = int(store->pageRowCount() + store->edits().inserts().size() - 1);
                for (const QString &column : {QStringLiteral("id"), QStringLiteral("rid")})
                    ASSERT_EQ(store->stageEdit({row}, column, QString::number(id)), std::nullopt);
                ASSERT_EQ(store->stageEdit({row}, QStringLiteral("v"), QStringLiteral("n")), std::nullopt);
            }
        }
        const qsizetype asked = seams.alertAsker->questions.size();
        const qsizetype ran = workspace->history().size();
        pane->grid()->setFocus();
        QTest::keyClick(pane->grid(), Qt::Key_S, Qt::ControlModifier);
        if (c.told.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !store->hasPendingEdits() && !store->isPersisting(); }))
                << store->persistError().value_or(QString()).toStdString();
            ASSERT_TRUE(waitForLoad());
            EXPECT_EQ(seams.alertAsker->questions.size(), asked);
        } else {
            ASSERT_TRUE(waitUntil([&] { return seams.alertAsker->questions.size() > asked; }));
            EXPECT_EQ(seams.alertAsker->questions.last().text, c.told);
            EXPECT_EQ(header->dataToolbar()->stagedLabel()->text(),
                      QStringLiteral("%1 staged").arg(store->edits().changeCount()));
            EXPECT_EQ(store->edits().changeCount(), c.steps.size());
            // Refused before any statement ran: none reached the history.
            if (c.told == error + uncounted)
                EXPECT_EQ(workspace->history().size(), ran);
        }
        EXPECT_EQ(held(), c.after);
    }
}

TEST_F(TableTabRewrittenRowsTest, WithoutCountsASaveRunsOnlyWhereNothingElseCanInsertOrMoveARow)
{
    ASSERT_TRUE(serverReady());
    run({"INSERT INTO %1.tree VALUES (1, 1, 'v1', NULL), (2, 2, 'v2', 1), (3, 3, 'v3', NULL)",
         "INSERT INTO %1.checked SELECT i, i, 'v' || i FROM generate_series(1, 6) AS i",
         "INSERT INTO %1.typed SELECT i, i, 'v' || i FROM generate_series(1, 6) AS i"});
    const QString persisted = QStringLiteral(" \u2014 nothing was persisted");
    const QString uncounted = QStringLiteral(
                                  "SQL error: the program cannot tell whether each change reached the row chosen, as "
                                  "the server keeps no counts of the rows a transaction changes "
                                  "(track_counts is off), while a trigger, a rule, a foreign key's action or a "
                                  "function of the table may change its other rows: save the changes one at a time")
                              + persisted;
    const struct {
        Mix mix;
        const char *table;
        QList<const char *> steps; // as in the table above
        QString after;             // the rows left, as above
        QString told;              // none when saved
    } cases[] = {
        // The tree's own ON DELETE CASCADE only deletes: a row it took along is gone.
        {Mix::Table,
         "tree",
         {"-1", "~2"},
         "1 2 3",
         QStringLiteral("Nothing was saved: changing v of the row with id \"2\" failed (change 2 of 2).\nSQL error: "
                        "change 1 (deleting the row with id \"1\") had already removed that row, through a foreign "
                        "key's ON DELETE CASCADE or a trigger")
             + persisted},
        {Mix::Table, "tree", {"-1", "-2"}, "3", {}},
        // A check may write through any function it reaches, whatever the volatility of the one it
        // names, as may a domain's.
        {Mix::Columns, "checked", {"~2", "~3"}, "1 2 3 4 5 6", uncounted},
        {Mix::Columns, "typed", {"~2", "~3"}, "1 2 3 4 5 6", uncounted},
    };
    std::optional<Mix> shown;
    for (const auto &c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2")
                .arg(QString::fromUtf8(c.table), QStringList(c.steps.cbegin(), c.steps.cend()).join(QLatin1Char(' ')))
                .toStdString());
        if (shown != c.mix) {
            resetWorkspace(providerOf(loginAs(c.mix, false)));
            shown = c.mix;
        }
        open(QString::fromUtf8(c.table));
        for (const char *step : c.steps) {
            const int row = rowOf(QByteArray(step + 1).toLongLong());
            if (step[0] == '-')
                store->toggleDelete({row});
            else
                ASSERT_EQ(store->stageEdit({row}, QStringLiteral("v"), QStringLiteral("x")), std::nullopt);
        }
        const qsizetype asked = seams.alertAsker->questions.size();
        pane->grid()->setFocus();
        QTest::keyClick(pane->grid(), Qt::Key_S, Qt::ControlModifier);
        if (c.told.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !store->hasPendingEdits() && !store->isPersisting(); }))
                << store->persistError().value_or(QString()).toStdString();
            EXPECT_EQ(seams.alertAsker->questions.size(), asked);
        } else {
            ASSERT_TRUE(waitUntil([&] { return seams.alertAsker->questions.size() > asked; }));
            EXPECT_EQ(seams.alertAsker->questions.last().text, c.told);
            store->discardEdits();
        }
        QStringList rows;
        for (const auto &row : rowsOf(connection, expandTables(QStringLiteral("SELECT rid, v FROM %T(%1) ORDER BY rid")
                                                                   .arg(QString::fromUtf8(c.table)))))
            rows.append(row[0].displayString()
                        + (row[1].displayString() == QLatin1String("x") ? QStringLiteral("*") : QString()));
        EXPECT_EQ(rows.join(QLatin1Char(' ')), c.after);
    }
}
