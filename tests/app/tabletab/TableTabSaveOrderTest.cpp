// A table tab's staged edits saved with Ctrl+S over the test PostgreSQL: they run in the order
// they were staged, as psql runs statements typed in that order, and where that order fails the
// alert says which edit failed and that nothing was saved, beside the server's message; a save
// refused at its commit says so, and one whose commit the server never answered says that what
// became of it is not known. A parent and its child deleted together save however the key
// reaches the child (a cascade of one or two columns, a trigger); an edit of a row the save's
// own cascade removed is refused naming the change that removed it, never another session.

#include "TableTabTestSupport.h"

#include "app/grid/DataGridView.h"
#include "app/tabletab/TableDataToolbar.h"

#include <QTest>

using namespace pelidor;
using namespace pelidor::test;

namespace {

class TableTabSaveOrderTest : public TableTabTest
{
protected:
    void SetUp() override
    {
        TableTabTest::SetUp();
        if (!serverReady())
            return;
        run({"CREATE TABLE %1.selfref (id int PRIMARY KEY, parent_id int REFERENCES %1.selfref (id), v text)",
             "CREATE TABLE %1.uq2 (id int PRIMARY KEY, code text UNIQUE)",
             "CREATE COLLATION %1.ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false)",
             "CREATE TABLE %1.ci_keys (k text COLLATE %1.ci PRIMARY KEY, v text)",
             "CREATE TABLE %1.padded (k character(4) PRIMARY KEY, v text)",
             "CREATE TABLE %1.deferred_key (id int PRIMARY KEY DEFERRABLE INITIALLY DEFERRED, v text)",
             "CREATE TABLE %1.deferred_uq (id int PRIMARY KEY, code text UNIQUE DEFERRABLE INITIALLY DEFERRED)",
             "CREATE TABLE %1.cascading (id int PRIMARY KEY, parent_id int REFERENCES %1.cascading ON DELETE CASCADE, "
             "v text)",
             // Parents and children of one table, deleted together.
             "CREATE TABLE %1.casc (id int PRIMARY KEY, parent_id int REFERENCES %1.casc ON DELETE CASCADE, v text)",
             "CREATE TABLE %1.setnull (id int PRIMARY KEY, parent_id int REFERENCES %1.setnull ON DELETE SET NULL, "
             "v text)",
             "CREATE TABLE %1.deferred_fk (id int PRIMARY KEY, parent_id int REFERENCES %1.deferred_fk "
             "DEFERRABLE INITIALLY DEFERRED, v text)",
             "CREATE TABLE %1.deferred_restrict (id int PRIMARY KEY, parent_id int REFERENCES %1.deferred_restrict "
             "ON DELETE RESTRICT DEFERRABLE INITIALLY DEFERRED, v text)",
             "CREATE TABLE %1.casc2 (a int, b int, pa int, pb int, v text, PRIMARY KEY (a, b), "
             "FOREIGN KEY (pa, pb) REFERENCES %1.casc2 ON DELETE CASCADE)",
             // Deleting a row deletes the row ten above it; an edit to "kept" is passed over.
             "CREATE TABLE %1.trig (id int PRIMARY KEY, v text)",
             "CREATE FUNCTION %1.trig_delete() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
             "DELETE FROM %1.trig WHERE id = OLD.id + 10; RETURN NULL; END$$",
             "CREATE TRIGGER trig_delete AFTER DELETE ON %1.trig FOR EACH ROW EXECUTE FUNCTION %1.trig_delete()",
             "CREATE FUNCTION %1.trig_keep() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
             "IF NEW.v = 'kept' THEN RETURN NULL; END IF; RETURN NEW; END$$",
             "CREATE TRIGGER trig_keep BEFORE UPDATE ON %1.trig FOR EACH ROW EXECUTE FUNCTION %1.trig_keep()",
             // A check at the commit that ends the session: the server never answers the COMMIT.
             "CREATE TABLE %1.ending (id int PRIMARY KEY, v text)",
             "CREATE FUNCTION %1.end_session() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
             "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END$$",
             "CREATE CONSTRAINT TRIGGER end_session AFTER UPDATE ON %1.ending DEFERRABLE INITIALLY DEFERRED "
             "FOR EACH ROW EXECUTE FUNCTION %1.end_session()"});
    }

    // The table's rows as the server holds them, each as its row's text.
    QStringList held(const QString &name)
    {
        QStringList rows;
        for (const auto &row :
             rowsOf(connection, expandTables(QStringLiteral("SELECT t::text FROM %T(%1) t ORDER BY 1").arg(name))))
            rows.append(row[0].displayString());
        return rows;
    }

    // The page row whose first columns (the key) show `key`, "1/2" for a key of two columns,
    // blanks that pad them aside.
    int rowOf(const QString &key) const
    {
        const QStringList values = key.split(QLatin1Char('/'));
        for (int i = 0; i < int(store->rows().size()); ++i) {
            bool same = true;
            for (int c = 0; c < int(values.size()); ++c)
                same = same && store->rows()[i][c].value.displayString().trimmed() == values[c];
            if (same)
                return i;
        }
        ADD_FAILURE() << "no row " << key.toStdString();
        return -1;
    }
};

} // namespace

TEST_F(TableTabSaveOrderTest, StagedEditsAreSavedInTheOrderTheyWereStaged)
{
    if (!serverReady())
        return;
    const QHash<QString, QString> fills{
        {QStringLiteral("selfref"), QStringLiteral("(1, NULL, 'one'), (2, NULL, 'two'), (3, 1, 'three')")},
        {QStringLiteral("uq2"), QStringLiteral("(1, 'A'), (2, 'B')")},
        {QStringLiteral("ci_keys"), QStringLiteral("('a', 'one'), ('b', 'two')")},
        {QStringLiteral("padded"), QStringLiteral("('ab', 'one'), ('cd', 'two')")},
        {QStringLiteral("deferred_key"), QStringLiteral("(1, 'one'), (2, 'two')")},
        {QStringLiteral("deferred_uq"), QStringLiteral("(1, 'A'), (2, 'B')")},
        {QStringLiteral("cascading"), QStringLiteral("(1, NULL, 'one'), (3, 1, 'three')")},
        {QStringLiteral("ending"), QStringLiteral("(1, 'one')")},
        {QStringLiteral("casc"), QStringLiteral("(1, NULL, 'one'), (2, 1, 'two'), (3, NULL, 'three'), (4, 2, 'four')")},
        {QStringLiteral("setnull"), QStringLiteral("(1, NULL, 'one'), (2, 1, 'two'), (3, NULL, 'three')")},
        {QStringLiteral("deferred_fk"), QStringLiteral("(1, NULL, 'one'), (2, 1, 'two'), (3, NULL, 'three')")},
        {QStringLiteral("deferred_restrict"), QStringLiteral("(1, NULL, 'one'), (2, 1, 'two'), (3, NULL, 'three')")},
        {QStringLiteral("casc2"), QStringLiteral("(1, 1, NULL, NULL, 'one'), (1, 2, 1, 1, 'two'), (2, 1, NULL, NULL, "
                                                 "'three')")},
        {QStringLiteral("trig"), QStringLiteral("(1, 'one'), (11, 'eleven'), (2, 'two')")},
    };
    struct Step {
        const char *row;    // the row by its key as shown, or "+" for a new row
        const char *column; // none: delete the row; for a new row "column=text,…"
        const char *text = nullptr;
    };
    const QString swap = QStringLiteral(
        "SQL error: the staged key changes go round in a circle (\"1\" → \"2\" → \"1\"): each row would take a key "
        "another row still holds — save one of them under a free key first; nothing was persisted");
    // An edit whose row an earlier change of the same save removed, and the change that did.
    const auto removed = [](const char *edit, const char *change, const char *by) {
        return QStringLiteral("Nothing was saved: %1 failed (%2).\nSQL error: %3 had already removed that row, "
                              "through a foreign key's ON DELETE CASCADE or a trigger — nothing was persisted")
            .arg(QString::fromUtf8(edit), QString::fromUtf8(change), QString::fromUtf8(by));
    };
    const struct {
        const char *name;
        const char *table;
        QList<Step> steps;
        QStringList after;               // the server's rows; as filled when the save fails
        QString told;                    // the alert, none when the save succeeds
        const char *elsewhere = nullptr; // another session, once the rows are shown
    } cases[] = {
        {"a reference moved off a row, then that row deleted",
         "selfref",
         {{"3", "parent_id", "2"}, {"1", nullptr}},
         {"(2,,two)", "(3,2,three)"},
         {}},
        {"the row deleted first, while still referenced",
         "selfref",
         {{"1", nullptr}, {"3", "parent_id", "2"}},
         {"(1,,one)", "(2,,two)", "(3,1,three)"},
         QStringLiteral(
             "Nothing was saved: deleting the row with id \"1\" failed (change 1 of 2).\nSQL error: update or "
             "delete on table \"selfref\" violates foreign key constraint \"selfref_parent_id_fkey\" on table "
             "\"selfref\"")},
        {"a new row, then a new row referencing it",
         "selfref",
         {{"+", "id=4,v=four"}, {"+", "id=5,parent_id=4,v=five"}},
         {"(1,,one)", "(2,,two)", "(3,1,three)", "(4,,four)", "(5,4,five)"},
         {}},
        {"a unique value freed by a row that also changes its key, then taken",
         "uq2",
         {{"2", "code", "C"}, {"2", "id", "5"}, {"1", "code", "B"}},
         {"(1,B)", "(5,C)"},
         {}},
        {"the unique value taken before it is freed",
         "uq2",
         {{"1", "code", "B"}, {"2", "code", "C"}, {"2", "id", "5"}},
         {"(1,A)", "(2,B)"},
         QStringLiteral("Nothing was saved: changing code of the row with id \"1\" failed (change 1 of 2).\nSQL error: "
                        "duplicate key value violates unique constraint \"uq2_code_key\"")},
        {"a chain of key changes staged from its taken end",
         "uq2",
         {{"1", "id", "2"}, {"2", "id", "3"}},
         {"(2,A)", "(3,B)"},
         {}},
        {"a move into the key of a row deleted after it", "uq2", {{"1", "id", "2"}, {"2", nullptr}}, {"(2,A)"}, {}},
        {"a new row in the key of a row deleted after it",
         "uq2",
         {{"+", "id=2,code=N"}, {"2", nullptr}},
         {"(1,A)", "(2,N)"},
         {}},
        {"a swap of keys", "uq2", {{"1", "id", "2"}, {"2", "id", "1"}}, {"(1,A)", "(2,B)"}, swap},
        {"a deletion, then a new row in its key spelled as the collation holds it the same",
         "ci_keys",
         {{"a", nullptr}, {"+", "k=A,v=new"}},
         {"(A,new)", "(b,two)"},
         {}},
        // The program cannot tell that the collation holds "A" and "a" as one key: as staged.
        {"the new row in the other spelling first",
         "ci_keys",
         {{"+", "k=A,v=new"}, {"a", nullptr}},
         {"(a,one)", "(b,two)"},
         QStringLiteral(
             "Nothing was saved: inserting new row 1 (k \"A\") failed (change 1 of 2).\nSQL error: duplicate "
             "key value violates unique constraint \"ci_keys_pkey\"")},
        {"a chain through a character(4) key typed without its blanks",
         "padded",
         {{"ab", "k", "cd"}, {"cd", "k", "ef"}},
         {"(\"cd  \",one)", "(\"ef  \",two)"},
         {}},
        {"a move into a deleted character(4) key typed without its blanks",
         "padded",
         {{"ab", "k", "cd"}, {"cd", nullptr}},
         {"(\"cd  \",one)"},
         {}},
        // A deferred key lets the move land; the edit of the row that keeps the key must not find
        // the moved one, as psql's would (both rows), and is told why it found none.
        {"a move into a deferred key that a row staged after it keeps",
         "deferred_key",
         {{"1", "id", "2"}, {"2", "v", "x"}},
         {"(1,one)", "(2,two)"},
         QStringLiteral("Nothing was saved: changing v of the row with id \"2\" failed (change 2 of 2).\nSQL error: "
                        "change 1 (changing id of the row with id \"1\", which moves it to id \"2\") gave the key it "
                        "names to another row \u2014 nothing was persisted")},
        {"an edit of a row, then the deletion of its parent, which cascades to it",
         "cascading",
         {{"3", "v", "x"}, {"1", nullptr}},
         {},
         {}},
        // psql's UPDATE would change the new row.
        {"a deletion cascading to a row, a new row in its key, then an edit of that row",
         "cascading",
         {{"1", nullptr}, {"+", "id=3,v=new"}, {"3", "v", "x"}},
         {"(1,,one)", "(3,1,three)"},
         QStringLiteral("Nothing was saved: changing v of the row with id \"3\" failed (change 3 of 3).\nSQL error: "
                        "change 2 (inserting new row 1 (id \"3\")) gave the key it names to another row \u2014 "
                        "nothing was persisted")},
        // The deletion runs before the new row that takes its key and the rows staged after it:
        // run after them, it would take the new child along.
        {"a new row in the key of a row deleted after it, and a new child of that new row",
         "cascading",
         {{"+", "id=1,v=new"}, {"+", "id=5,parent_id=1,v=five"}, {"1", nullptr}},
         {"(1,,new)", "(5,1,five)"},
         {}},
        {"a unique value that a check deferred to the commit refuses",
         "deferred_uq",
         {{"1", "code", "B"}},
         {"(1,A)", "(2,B)"},
         QStringLiteral("Nothing was saved: the changes ran, but committing them failed.\nSQL error: duplicate key "
                        "value violates unique constraint \"deferred_uq_code_key\"")},
        // The server's rows say nothing was saved; the program cannot know it.
        {"the session ends as the changes commit",
         "ending",
         {{"1", "v", "x"}},
         {"(1,one)"},
         QStringLiteral("Whether the changes were saved is not known: the server never answered the commit. Reload "
                        "to see what it holds before saving again.\nnetwork error: terminating connection due to "
                        "administrator command")},
        // A parent and its child deleted together: the child's deletion finds it gone with its
        // parent, which psql reports as DELETE 0.
        {"a parent and its child deleted over ON DELETE CASCADE, parent first",
         "casc",
         {{"1", nullptr}, {"2", nullptr}},
         {"(3,,three)"},
         {}},
        {"a parent and its child deleted, child first", "casc", {{"2", nullptr}, {"1", nullptr}}, {"(3,,three)"}, {}},
        {"a parent, its grandchild and its child deleted",
         "casc",
         {{"1", nullptr}, {"4", nullptr}, {"2", nullptr}},
         {"(3,,three)"},
         {}},
        {"a parent deleted, another row edited, then the child deleted",
         "casc",
         {{"1", nullptr}, {"3", "v", "x"}, {"2", nullptr}},
         {"(3,,x)"},
         {}},
        {"a parent deleted, then its child edited",
         "casc",
         {{"1", nullptr}, {"2", "v", "x"}},
         {"(1,,one)", "(2,1,two)", "(3,,three)", "(4,2,four)"},
         removed("changing v of the row with id \"2\"", "change 2 of 2", "change 1 (deleting the row with id \"1\")")},
        // Of the deletions before the edit, the one whose cascade reached its row is named.
        {"another row and a parent deleted, then its grandchild edited",
         "casc",
         {{"3", nullptr}, {"1", nullptr}, {"4", "v", "x"}},
         {"(1,,one)", "(2,1,two)", "(3,,three)", "(4,2,four)"},
         removed("changing v of the row with id \"4\"", "change 3 of 3", "change 2 (deleting the row with id \"1\")")},
        // Another session's deletion is still told as one.
        {"a child another session deleted, then the parent and the child deleted",
         "casc",
         {{"1", nullptr}, {"2", nullptr}},
         {"(1,,one)", "(3,,three)"},
         QStringLiteral("Nothing was saved: deleting the row with id \"2\" failed (change 2 of 2).\nSQL error: a row "
                        "changed on the server since it was loaded — nothing was persisted"),
         "DELETE FROM %T(casc) WHERE id = 2"},
        {"a parent deleted over ON DELETE SET NULL, then its child edited",
         "setnull",
         {{"1", nullptr}, {"2", "v", "x"}},
         {"(2,,x)", "(3,,three)"},
         {}},
        // The edit's value stands over the one the deletion set.
        {"a parent deleted over ON DELETE SET NULL, then its child given another parent",
         "setnull",
         {{"1", nullptr}, {"2", "parent_id", "3"}},
         {"(2,3,two)", "(3,,three)"},
         {}},
        {"a parent and its child deleted over ON DELETE SET NULL",
         "setnull",
         {{"1", nullptr}, {"2", nullptr}},
         {"(3,,three)"},
         {}},
        {"a parent and its child deleted under a deferred check",
         "deferred_fk",
         {{"1", nullptr}, {"2", nullptr}},
         {"(3,,three)"},
         {}},
        {"a parent deleted under a deferred check, then its child given another parent",
         "deferred_fk",
         {{"1", nullptr}, {"2", "parent_id", "3"}},
         {"(2,3,two)", "(3,,three)"},
         {}},
        {"a parent deleted under a deferred check, its child left",
         "deferred_fk",
         {{"1", nullptr}},
         {"(1,,one)", "(2,1,two)", "(3,,three)"},
         QStringLiteral("Nothing was saved: the changes ran, but committing them failed.\nSQL error: update or delete "
                        "on table \"deferred_fk\" violates foreign key constraint \"deferred_fk_parent_id_fkey\" on "
                        "table \"deferred_fk\"")},
        // ON DELETE RESTRICT is checked at once, deferrable or not.
        {"a parent and its child deleted under a deferrable RESTRICT, parent first",
         "deferred_restrict",
         {{"1", nullptr}, {"2", nullptr}},
         {"(1,,one)", "(2,1,two)", "(3,,three)"},
         QStringLiteral("Nothing was saved: deleting the row with id \"1\" failed (change 1 of 2).\nSQL error: update "
                        "or delete on table \"deferred_restrict\" violates foreign key constraint "
                        "\"deferred_restrict_parent_id_fkey\" on table \"deferred_restrict\"")},
        {"a parent and its child deleted under a deferrable RESTRICT, child first",
         "deferred_restrict",
         {{"2", nullptr}, {"1", nullptr}},
         {"(3,,three)"},
         {}},
        {"a parent and its child deleted over a cascading key of two columns",
         "casc2",
         {{"1/1", nullptr}, {"1/2", nullptr}},
         {"(2,1,,,three)"},
         {}},
        {"a parent deleted, then its child edited, keys of two columns",
         "casc2",
         {{"1/1", nullptr}, {"1/2", "v", "x"}},
         {"(1,1,,,one)", "(1,2,1,1,two)", "(2,1,,,three)"},
         removed("changing v of the row with a \"1\" and b \"2\"", "change 2 of 2",
                 "change 1 (deleting the row with a \"1\" and b \"1\")")},
        {"a row and the row its trigger deletes", "trig", {{"1", nullptr}, {"11", nullptr}}, {"(2,two)"}, {}},
        {"a row deleted, then the row its trigger deletes edited",
         "trig",
         {{"1", nullptr}, {"11", "v", "x"}},
         {"(1,one)", "(11,eleven)", "(2,two)"},
         removed("changing v of the row with id \"11\"", "change 2 of 2", "change 1 (deleting the row with id \"1\")")},
        {"an edit a trigger passes over",
         "trig",
         {{"1", "v", "x"}, {"2", "v", "kept"}},
         {"(1,one)", "(11,eleven)", "(2,two)"},
         QStringLiteral(
             "Nothing was saved: changing v of the row with id \"2\" failed (change 2 of 2).\nSQL error: the "
             "row is there, but a trigger, a rule or a row security policy of the table kept the statement "
             "from changing it — nothing was persisted")},
    };

    QString shown;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.table);
        await(connection->execute(expandTables(QStringLiteral("TRUNCATE %T(%1)").arg(name))));
        await(connection->execute(expandTables(QStringLiteral("INSERT INTO %T(%1) VALUES ").arg(name)) + fills[name]));
        if (shown != name) {
            open(name);
            shown = name;
        } else {
            store->discardEdits();
            store->refresh();
            ASSERT_TRUE(waitForLoad());
        }
        if (c.elsewhere)
            await(connection->execute(expandTables(QString::fromUtf8(c.elsewhere))));
        const QStringList before = held(name);

        for (const Step &step : c.steps) {
            const QString column = QString::fromUtf8(step.column);
            if (qstrcmp(step.row, "+") == 0) {
                ASSERT_TRUE(store->addInsertRow());
                const int row = int(store->pageRowCount() + store->edits().inserts().size() - 1);
                for (const QString &value : column.split(QLatin1Char(','))) {
                    const QStringList parts = value.split(QLatin1Char('='));
                    ASSERT_EQ(store->stageEdit({row}, parts[0], parts[1]), std::nullopt);
                }
            } else if (step.column) {
                ASSERT_EQ(store->stageEdit({rowOf(QString::fromUtf8(step.row))}, column, QString::fromUtf8(step.text)),
                          std::nullopt);
            } else {
                store->toggleDelete({rowOf(QString::fromUtf8(step.row))});
            }
        }
        const int staged = store->edits().changeCount();
        const qsizetype asked = seams.alertAsker->questions.size();
        pane->grid()->setFocus();
        QTest::keyClick(pane->grid(), Qt::Key_S, Qt::ControlModifier);
        if (c.told.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !store->hasPendingEdits() && !store->isPersisting(); }))
                << store->persistError().value_or(QString()).toStdString();
            ASSERT_TRUE(waitForLoad());
            EXPECT_EQ(seams.alertAsker->questions.size(), asked);
            EXPECT_FALSE(header->dataToolbar()->stagedLabel()->isVisible());
        } else {
            ASSERT_TRUE(waitUntil([&] { return seams.alertAsker->questions.size() > asked; }));
            EXPECT_EQ(seams.alertAsker->questions.last().title, QStringLiteral("Staged Edits"));
            EXPECT_EQ(seams.alertAsker->questions.last().text, c.told);
            EXPECT_EQ(header->dataToolbar()->stagedLabel()->text(), QStringLiteral("%1 staged").arg(staged));
            EXPECT_EQ(held(name), before);
        }
        EXPECT_EQ(held(name), c.after);
    }
}
