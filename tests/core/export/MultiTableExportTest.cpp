// Many tables into one folder: file names, progress and failures.
#include "ExportServerFixture.h"
#include "ExportText.h"

#include "core/importexport/MultiTableExport.h"
#include "core/util/CancellationError.h"

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Checks an export of several tables into one folder, from the names the files get to the rows
// they hold. The naming test calls pure functions and needs no fixture. The others create tables,
// run the export against them, then compare the returned row count, the progress reports or the
// files left in the folder. Most runs go through one helper, which adds each report to a list that
// a test must clear before it compares a second run. The cancellation test calls the export
// directly, because its callbacks request the stop themselves.
class MultiTableExportTest : public ExportServerFixture
{
protected:
    // Returns the rows written across all tables, not the number of files. The default token has
    // no stop state, so such a run can't be cancelled.
    qint64 runExport(const QList<TableIdentifier> &tables, std::stop_token token = {})
    {
        return await(MultiTableExport::run(
            tables, ExportOptions(), folder.path(), connection, dialect,
            [this](const MultiTableExportProgress &progress) { reports.append(progress); }, std::move(token)));
    }

    QList<MultiTableExportProgress> reports;
};

} // namespace

TEST(MultiTableExportNamesTest, FileNames)
{
    // Two of the names differ only in case and schema, while the third is unique and can stay
    // unqualified.
    const TableIdentifier users{s("public"), s("users")}, auditUsers{s("audit"), s("Users")},
        orders{s("public"), s("orders")};
    // The result holds the lowercase form: "users" and "Users" count as one name, since their
    // files would collide where file names ignore case.
    EXPECT_EQ(MultiTableExport::duplicatedNames({users, auditUsers, orders}), QSet<QString>{s("users")});
    // Names are expected in table order. A repeated bare name gets its schema in front, and a
    // clash that remains gets a number: "a/b" becomes "a_b", so the real "a_b" needs a suffix, and
    // as "a_b (2)" belongs to the third table it takes "a_b (3)".
    const struct {
        QList<TableIdentifier> tables;
        ExportFormatKind kind;
        QStringList names;
    } cases[] = {
        {{users, auditUsers, orders},
         ExportFormatKind::Csv,
         {s("public.users.csv"), s("audit.Users.csv"), s("orders.csv")}},
        {{{s("public"), s("a")}, {s("public"), s("A")}},
         ExportFormatKind::Json,
         {s("public.a.json"), s("public.A.json")}},
        {{orders}, ExportFormatKind::SqlInsert, {s("orders.sql")}},
        {{}, ExportFormatKind::Csv, {}},
        // Names stay one entry of the folder.
        {{{s("s"), s("../up")}, {s("s"), s("..")}, {s("s"), QStringView(u"a\0b", 3).toString()}},
         ExportFormatKind::Csv,
         {s(".._up.csv"), s("...csv"), s("a_b.csv")}},
        // Tables that would share a file get distinct ones, never another table's own name.
        {{{s("s"), s("a/b")}, {s("s"), s("a_b")}, {s("s"), s("a_b (2)")}},
         ExportFormatKind::Csv,
         {s("a_b.csv"), s("a_b (3).csv"), s("a_b (2).csv")}},
        {{{s("x.y"), s("z")}, {s("q"), s("z")}, {s("x"), s("y.z")}, {s("r"), s("y.z")}},
         ExportFormatKind::Csv,
         {s("x.y.z.csv"), s("q.z.csv"), s("x.y.z (2).csv"), s("r.y.z.csv")}},
        {{orders, orders}, ExportFormatKind::Csv, {s("public.orders.csv"), s("public.orders (2).csv")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MultiTableExport::fileNames(c.tables, c.kind), c.names);
    // The set holds "users" but the table is "Users", so the lookup has to ignore case for the
    // schema to be added.
    EXPECT_EQ(MultiTableExport::fileName(auditUsers, {s("users")}, ExportFormatKind::Csv), s("audit.Users.csv"));
    EXPECT_EQ(MultiTableExport::fileName(auditUsers, {}, ExportFormatKind::Csv), s("Users.csv"));
}

TEST_F(MultiTableExportTest, OneFilePerTableWithProgress)
{
    // 600 rows pass the 500-row report once, so a report from the middle of a table is covered;
    // the 100 rows of the second table never reach it.
    makeNumbers(s("first"), 600);
    makeNumbers(s("second"), 100);
    const TableIdentifier first = table(s("first")), second = table(s("second"));
    EXPECT_EQ(runExport({first, second}), 700);
    // Fields are finished tables, total tables, current table, its rows so far and the rows of the
    // whole run. The fourth restarts at 0 for the second table while the fifth carries on from
    // 600. A table's last count is reported twice, and the closing report names no table.
    const QList<MultiTableExportProgress> expected{
        {0, 2, first, 0, 0},    {0, 2, first, 500, 500},  {0, 2, first, 600, 600},  {0, 2, first, 600, 600},
        {1, 2, second, 0, 600}, {1, 2, second, 100, 700}, {1, 2, second, 100, 700}, {2, 2, std::nullopt, 0, 700},
    };
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(files(), (QStringList{s("first.csv"), s("second.csv")}));
    const QByteArray firstFile = readAll(path(s("first.csv")));
    EXPECT_TRUE(firstFile.startsWith("id,label\n1,row 1\n2,row 2\n"));
    // One header line plus 600 rows, the last one also ending in a newline.
    EXPECT_EQ(firstFile.count('\n'), 601);
    EXPECT_EQ(readAll(path(s("second.csv"))).count('\n'), 101);

    // Nothing to export: one final report.
    reports.clear();
    EXPECT_EQ(runExport({}), 0);
    EXPECT_EQ(reports, (QList<MultiTableExportProgress>{{0, 0, std::nullopt, 0, 0}}));
}

TEST_F(MultiTableExportTest, AFailureKeepsEarlierFilesOnly)
{
    // t3 is left out on purpose: exporting a table that doesn't exist is what makes the run fail
    // midway.
    for (const char *name : {"t1", "t2", "t4", "t5"})
        makeNumbers(s(name), 3);
    writeAll(path(s("t3.csv")), "an earlier export");
    EXPECT_THROW(runExport({table(s("t1")), table(s("t2")), table(s("t3")), table(s("t4")), table(s("t5"))}), DBError);
    // The earlier file of the table that failed stays as it was.
    EXPECT_EQ(files(), (QStringList{s("t1.csv"), s("t2.csv"), s("t3.csv")}));
    EXPECT_EQ(readAll(path(s("t3.csv"))), "an earlier export");
    EXPECT_EQ(reports.last().currentTable, table(s("t3")));
    // Only t1 and t2 count as finished, and no closing report follows the failure.
    EXPECT_EQ(reports.last().finishedTables, 2);
}

TEST_F(MultiTableExportTest, CancellationStopsTheRun)
{
    // More than 500 rows, so the report that triggers the stop arrives while rows are still left
    // to write.
    makeNumbers(s("a"), 1200);
    makeNumbers(s("b"), 10);
    // During a table: noticed before its next row.
    std::stop_source during;
    EXPECT_THROW(await(MultiTableExport::run(
                     {table(s("b")), table(s("a"))}, ExportOptions(), folder.path(), connection, dialect,
                     [&](const MultiTableExportProgress &progress) {
                         // Table b comes first but has only 10 rows, so this can match only during
                         // a.
                         if (progress.rowsWrittenInCurrentTable == 500)
                             during.request_stop();
                     },
                     during.get_token())),
                 CancellationError);
    // The partly written a.csv is gone, while b.csv, finished before the stop, remains.
    EXPECT_EQ(files(), QStringList{s("b.csv")});

    // Between tables: noticed before the next one starts; the finished file stays whole.
    ASSERT_TRUE(QDir(folder.path()).mkdir(s("sub")));
    // This run writes to its own subfolder, so the b.csv left by the first run can't be mistaken
    // for its output.
    std::stop_source between;
    QList<MultiTableExportProgress> seen;
    EXPECT_THROW(await(MultiTableExport::run(
                     {table(s("b")), table(s("a"))}, ExportOptions(), path(s("sub")), connection, dialect,
                     [&](const MultiTableExportProgress &progress) {
                         seen.append(progress);
                         if (progress.rowsWrittenInCurrentTable == 10)
                             between.request_stop();
                     },
                     between.get_token())),
                 CancellationError);
    // The finished count is still 0 and table a is never reported: the stop takes effect before b
    // is counted as done.
    EXPECT_EQ(seen.last(), (MultiTableExportProgress{0, 2, table(s("b")), 10, 10}));
    EXPECT_EQ(QDir(path(s("sub"))).entryList(QDir::Files), QStringList{s("b.csv")});
    EXPECT_EQ(readAll(path(s("sub/b.csv"))).count('\n'), 11);
}

TEST_F(MultiTableExportTest, EachRowGoesOnceToTheNearestExportedTableAboveIt)
{
    // Rows 1, 2 and 3 held by top, mid (inherits top) and low (inherits mid); a view over top.
    exec(expandTables(s("CREATE TABLE %T(top) (id int)")));
    // The child adds no columns of its own. A plain SELECT on the parent also returns the child's
    // rows, which is how a row could be exported twice.
    exec(expandTables(s("CREATE TABLE %T(mid) () INHERITS (%T(top))")));
    exec(expandTables(s("CREATE TABLE %T(low) () INHERITS (%T(mid))")));
    exec(expandTables(s("CREATE VIEW %T(seen) AS SELECT id FROM %T(top)")));
    for (const char *insert :
         {"INSERT INTO %T(top) VALUES (1)", "INSERT INTO %T(mid) VALUES (2)", "INSERT INTO %T(low) VALUES (3)"})
        exec(expandTables(s(insert)));
    // With top and low chosen, row 2 goes to top, because its own table mid isn't exported, and
    // row 3 goes to low. The total counts written rows, so the view with mid gives 3 + 2 = 5.
    const struct {
        QStringList tables;
        QStringList files; // each file's ids
        qint64 total;
    } cases[] = {
        {{s("top")}, {s("1 2 3")}, 3},
        {{s("top"), s("low")}, {s("1 2"), s("3")}, 3},
        {{s("top"), s("mid")}, {s("1"), s("2 3")}, 3},
        {{s("top"), s("mid"), s("low")}, {s("1"), s("2"), s("3")}, 3},
        // A view holds no rows of its own: it keeps all it shows.
        {{s("seen"), s("mid")}, {s("1 2 3"), s("2 3")}, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tables.join(QLatin1Char(' ')).toStdString());
        QList<TableIdentifier> tables;
        for (const QString &name : c.tables)
            tables.append(table(name));
        // The cases share one folder, so a later case has to replace the top.csv of an earlier
        // one.
        EXPECT_EQ(runExport(tables), c.total);
        for (qsizetype i = 0; i < c.tables.size(); ++i) {
            QStringList ids = QString::fromUtf8(readAll(path(c.tables[i] + s(".csv"))))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // This must come before the sort, which would move the "id" header behind the digits
            // and make this drop a row instead.
            ids.removeFirst(); // the header
            // The test is about which rows a file holds, not their order. Sorting as text is
            // enough for single-digit ids.
            ids.sort();
            EXPECT_EQ(ids.join(QLatin1Char(' ')), c.files[i]) << c.tables[i].toStdString();
        }
    }
}
