// A table tab's staged edits saved with Ctrl+S over the test PostgreSQL: they run in the order
// they were staged, as psql runs statements typed in that order, and where that order fails the
// alert says which edit failed and that nothing was saved, beside the server's message; a save
// refused at its commit says so, and one whose commit the server never answered says that what
// became of it is not known.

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

    // The page row whose first column (the key) shows `key`, blanks that pad it aside.
    int rowOf(const QString &key) const
    {
        for (int i = 0; i < int(store->rows().size()); ++i) {
            if (store->rows()[i][0].value.displayString().trimmed() == key)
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
    };
    struct Step {
        const char *row;    // the row by its key as shown, or "+" for a new row
        const char *column; // none: delete the row; for a new row "column=text,…"
        const char *text = nullptr;
    };
    const QString swap = QStringLiteral(
        "SQL error: the staged key changes go round in a circle (\"1\" → \"2\" → \"1\"): each row would take a key "
        "another row still holds — save one of them under a free key first; nothing was persisted");
    const struct {
        const char *name;
        const char *table;
        QList<Step> steps;
        QStringList after; // the server's rows; as filled when the save fails
        QString told;      // the alert, none when the save succeeds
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
