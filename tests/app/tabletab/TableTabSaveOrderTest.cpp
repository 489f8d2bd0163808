// A table tab's staged edits saved with Ctrl+S over the test PostgreSQL: they run in the order
// they were staged, as psql runs statements typed in that order, and where that order fails the
// alert says which edit failed and that nothing was saved, beside the server's message.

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
             "CREATE TABLE %1.padded (k character(4) PRIMARY KEY, v text)"});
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
