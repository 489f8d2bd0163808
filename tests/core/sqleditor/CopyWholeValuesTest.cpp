// Copies of grid rows and cells against the test PostgreSQL: values the grid holds cut are read
// again before the copy is made, so a copy loads back (SQL INSERT with psql, JSON in the server)
// as the stored rows; where they cannot be read again the loadable formats refuse and the others
// name the cut cells.

#include "SQLEditorServerTest.h"

#include "core/importexport/CopyFormatters.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/util/CancellationError.h"
#include "core/workspace/TableTabStore.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pelidor;
using namespace pelidor::test;
using namespace std::chrono_literals;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

const QString Fives = QString(5000, QLatin1Char('y')) + s("END");

class CopyWholeValuesTest : public SQLEditorServerTest
{
protected:
    CopyWholeValuesTest() : SQLEditorServerTest(s("copy whole ")) {}

    void SetUp() override
    {
        SQLEditorServerTest::SetUp();
        if (!serverReady())
            return;
        // Row 1 holds a value of each kind the grid cuts, row 2 short ones.
        run(observer, s("CREATE TABLE %1 (id int PRIMARY KEY, b bytea, n numeric, t text, j jsonb, y text, "
                        "ts timestamptz, s text)")
                          .arg(table(s("src"))));
        run(observer, s("INSERT INTO %1 VALUES (1, decode(repeat('ab', 600), 'hex'), repeat('9', 1100)::numeric, "
                        "repeat('t\u00ebxt ', 300) || 'end', (SELECT jsonb_agg(g) FROM generate_series(1000, 1460) g), "
                        "repeat('y', 5000) || 'END', '2024-01-01 00:00:00.5+00', 'short'), "
                        "(2, '\\x01', 1.50, 'a''b\\c', '{\"k\": 1}', 'y', '2024-01-02 03:04:05.25+00', NULL)")
                          .arg(table(s("src"))));
        run(observer, s("CREATE TABLE %1 (LIKE %2)").arg(table(s("dst")), table(s("src"))));
        run(observer, s("CREATE TABLE %1 AS TABLE %2").arg(table(s("keyless")), table(s("src"))));
    }

    // Sorted by `sortColumn`, or in the table's own order when it is empty.
    std::unique_ptr<TableTabStore> openTable(const QString &name, const QString &sortColumn = s("id"))
    {
        auto tab = std::make_unique<TableTabStore>(TableIdentifier{schema, name}, pg.database,
                                                   std::make_shared<PostgresSQLDialect>(), providerOf(connection), 300,
                                                   0, [](QueryHistoryEntry) {});
        if (!sortColumn.isEmpty())
            tab->restoreBrowseState({.sort = SortDescriptor{sortColumn, true}});
        tab->activate();
        EXPECT_TRUE(waitUntil([&] { return tab->phase().kind != TableTabStore::Phase::Kind::Loading; }));
        return tab;
    }

    // The ids of the results of `sql` in a SQL tab.
    QList<qint64> runQueries(const QString &sql)
    {
        if (!store)
            store = std::make_unique<SQLEditorStore>(s("db"), std::make_shared<PostgresSQLDialect>(),
                                                     providerOf(connection), SQLEditorStore::defaultSplitDebounce,
                                                     SQLEditorStore::defaultResultRowCap,
                                                     SQLEditorStore::defaultResultSetLimit,
                                                     SQLEditorStore::defaultMessageLimit,
                                                     SQLEditorStore::defaultTransactionTimeout,
                                                     SQLEditorStore::defaultTransactionWarningLead,
                                                     [](QueryHistoryEntry) {});
        store->setText(sql);
        store->runAll();
        EXPECT_TRUE(waitUntil([&] { return !store->isRunning(); }, 60s));
        QList<qint64> ids;
        for (const SQLResultSet &result : store->results())
            ids.append(result.id);
        return ids;
    }

    // Loads an INSERT statement with psql into the empty copy of the table, whatever table it
    // names, and tells the rows that differ from the source's.
    qint64 loadInsertAndCompare(QString insert)
    {
        const qsizetype start = insert.indexOf(s("INSERT INTO ")) + 12;
        insert.replace(start, insert.indexOf(s(" ("), start) - start, table(s("dst")));
        QTemporaryDir dir;
        QFile file(dir.filePath(s("copy.sql")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(insert.toUtf8());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("PGPASSWORD"), pg.password);
        environment.insert(s("PGSSLMODE"), s("require"));
        QProcess psql;
        psql.setProcessEnvironment(environment);
        psql.start(s("psql"),
                   {s("-X"), s("-q"), s("-v"), s("ON_ERROR_STOP=1"), s("-h"), pg.host, s("-p"),
                    QString::number(pg.tlsPort), s("-U"), pg.user, s("-d"), pg.database, s("-f"), file.fileName()});
        EXPECT_TRUE(psql.waitForFinished(60'000));
        EXPECT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
        const qint64 differing =
            scalar(observer, s("SELECT count(*) FROM %1 a FULL JOIN %2 b ON a.id = b.id WHERE ROW(a.*) IS DISTINCT "
                               "FROM ROW(b.*)")
                                 .arg(table(s("src")), table(s("dst"))))
                .intValue();
        run(observer, s("TRUNCATE %1").arg(table(s("dst"))));
        return differing;
    }

    // The rows of a JSON copy that differ from the source's, each member read as the JSON export
    // writes it (bytes as "0x" and hex digits).
    qint64 compareJSON(const QString &json)
    {
        return scalar(
                   observer,
                   s("SELECT count(*) FROM jsonb_array_elements($1::jsonb) e FULL JOIN %1 a ON a.id = (e->>'id')::int "
                     "WHERE NOT (decode(substr(e->>'b', 3), 'hex') IS NOT DISTINCT FROM a.b AND (e->>'n')::numeric "
                     "IS NOT DISTINCT FROM a.n AND e->>'t' IS NOT DISTINCT FROM a.t AND e->'j' IS NOT DISTINCT FROM "
                     "a.j AND e->>'y' IS NOT DISTINCT FROM a.y AND (e->>'ts')::timestamptz IS NOT DISTINCT FROM "
                     "a.ts AND e->>'s' IS NOT DISTINCT FROM a.s) OR e IS NULL OR a.id IS NULL")
                       .arg(table(s("src"))),
                   {DBValue::string(json)})
            .intValue();
    }
};

const QList<CopyCutCell> CutOfRowOne{{0, s("b")}, {0, s("n")}, {0, s("t")}, {0, s("j")}, {0, s("y")}};

} // namespace

TEST_F(CopyWholeValuesTest, CopiesCarryEveryValueWholeOrSayWhichCellsAreCut)
{
    if (!serverReady())
        return;
    const auto tab = openTable(s("src"));
    const auto keyless = openTable(s("keyless"));
    const auto keyHidden = openTable(s("src"));
    keyHidden->setColumnHidden(s("id"), true);
    ASSERT_TRUE(waitUntil([&] { return keyHidden->phase().kind != TableTabStore::Phase::Kind::Loading; }));
    ASSERT_TRUE(tab->displayRows()[0][5].isTruncated);
    // A statement that changes data is never run again for a copy.
    const QList<qint64> results = runQueries(
        s("SELECT * FROM %1 ORDER BY id;\n"
          "WITH d AS (UPDATE %1 SET s = s RETURNING *) SELECT * FROM d ORDER BY id")
            .arg(table(s("src"))));
    ASSERT_EQ(results.size(), 2);
    const qint64 rerunnable = results[0];
    const qint64 once = results[1];

    struct Source {
        const char *name;
        std::function<QCoro::Task<CopyOutcome>(CopyFormat)> copy;
        bool readable;
        // Without the key among its columns a copy cannot be joined to the source's rows.
        bool holdsKey = true;
    };
    const Source sources[] = {
        {"table tab",
         [&](CopyFormat format) {
             return tab->copyRows({1, 0}, format);
         },
         true},
        {"table without a key",
         [&](CopyFormat format) {
             return keyless->copyRows({1, 0}, format);
         },
         true},
        {"table with its key hidden",
         [&](CopyFormat format) {
             return keyHidden->copyRows({1, 0}, format);
         },
         true, false},
        {"SQL tab result",
         [&](CopyFormat format) {
             return store->copyRows(rerunnable, {0, 1}, format);
         },
         true},
        {"result not run again",
         [&](CopyFormat format) {
             return store->copyRows(once, {0, 1}, format);
         },
         false},
    };
    for (const Source &source : sources) {
        SCOPED_TRACE(source.name);
        for (const CopyFormat format : allCopyFormats) {
            SCOPED_TRACE(rawValue(format).toStdString());
            const CopyOutcome outcome = await(source.copy(format));
            if (!source.readable) {
                EXPECT_EQ(outcome.cutCells, CutOfRowOne);
                ASSERT_TRUE(outcome.note().has_value());
                EXPECT_TRUE(outcome.note()->contains(s("row 1, column \"y\"")));
                // SQL INSERT and JSON carry stored values or nothing; TSV and Markdown carry the
                // grid's text, and the note says which cells it cut.
                EXPECT_EQ(outcome.isRefused(), format == CopyFormat::SqlInsert || format == CopyFormat::Json);
                continue;
            }
            ASSERT_TRUE(outcome.text.has_value());
            EXPECT_EQ(outcome.cutCells, QList<CopyCutCell>());
            if (!source.holdsKey) {
                EXPECT_TRUE(outcome.text->contains(Fives));
                EXPECT_TRUE(outcome.text->contains(QString(1100, QLatin1Char('9'))));
                continue;
            }
            switch (format) {
            case CopyFormat::SqlInsert:
                EXPECT_EQ(loadInsertAndCompare(*outcome.text), 0);
                break;
            case CopyFormat::Json:
                EXPECT_EQ(compareJSON(*outcome.text), 0) << outcome.text->left(300).toStdString();
                break;
            case CopyFormat::Tsv:
            case CopyFormat::Markdown:
                EXPECT_TRUE(outcome.text->contains(Fives));
                EXPECT_TRUE(outcome.text->contains(QString(1100, QLatin1Char('9'))));
                EXPECT_TRUE(outcome.text->contains(s("0x") + s("ab").repeated(600)));
                break;
            }
        }
    }

    // Copy Cell gives the whole value, or the shown text named as cut.
    EXPECT_EQ(await(tab->copyCell(0, s("y"))), (CopyOutcome{Fives, {}}));
    EXPECT_EQ(await(store->copyCell(rerunnable, 0, 5)), (CopyOutcome{Fives, {}}));
    EXPECT_EQ(await(store->copyCell(once, 0, 5)), (CopyOutcome{QString(1024, QLatin1Char('y')), {{0, s("y")}}}));

    // A stopped copy writes nothing: it ends in a cancellation.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(await(tab->copyRows({0}, CopyFormat::SqlInsert, stop.get_token())), CancellationError);
    EXPECT_THROW(await(store->copyRows(rerunnable, {0}, CopyFormat::Json, stop.get_token())), CancellationError);

    // A result's row keeps its key through edits written from the SQL tab, which the grid holds
    // as typed: its cut cells are still read again, and so is a long value written, which the
    // server stores in a form of its own past the cut (jsonb spaces what was typed).
    ASSERT_EQ(store->stageResultEdit(rerunnable, 0, s("ts"), s("2024-05-01 10:00:00.25+00")), std::nullopt);
    const QString typed = s("{\"a\": \"") + QString(1100, QLatin1Char('a')) + s("\",\"b\":1}");
    ASSERT_EQ(store->stageResultEdit(rerunnable, 1, s("j"), typed), std::nullopt);
    ASSERT_TRUE(await(store->persistResultEdits(rerunnable)));
    ASSERT_TRUE(store->results()[0].rows[1][4].isTruncated);
    const CopyOutcome written = await(store->copyRows(rerunnable, {0, 1}, CopyFormat::Json));
    EXPECT_EQ(written.cutCells, QList<CopyCutCell>());
    EXPECT_EQ(compareJSON(written.text.value_or(QString())), 0);

    // A staged value is copied as staged, whole; a row gone leaves its cells cut.
    const QString staged = QString(3000, QLatin1Char('z'));
    ASSERT_EQ(tab->stageEdit({1}, s("t"), staged), std::nullopt);
    EXPECT_TRUE(await(tab->copyRows({1}, CopyFormat::Tsv)).text->contains(staged));
    run(observer, s("DELETE FROM %1 WHERE id = 1").arg(table(s("src"))));
    const CopyOutcome gone = await(tab->copyRows({0, 1}, CopyFormat::SqlInsert));
    EXPECT_TRUE(gone.isRefused());
    EXPECT_EQ(gone.cutCells, CutOfRowOne);
}

TEST_F(CopyWholeValuesTest, ARowReadAgainThatIsNoLongerTheGridsRowIsNotCopiedIntoIt)
{
    if (!serverReady())
        return;
    // Ahead of the rows with cut values, a row that goes before the copy, so that a row found by
    // its place is the next one; a statement run again answers other values.
    run(observer, s("INSERT INTO %1 (id, y) VALUES (0, repeat('a', 2000))").arg(table(s("keyless"))));
    run(observer, s("INSERT INTO %1 (id, y) VALUES (0, repeat('a', 2000))").arg(table(s("src"))));
    const auto keyless = openTable(s("keyless"));
    const auto keyed = openTable(s("src"));
    const QList<qint64> results = runQueries(s("SELECT id, y FROM %1 ORDER BY id;\n"
                                               "SELECT now()::text AS r, repeat('v', 2000) AS y")
                                                 .arg(table(s("keyless"))));
    ASSERT_EQ(results.size(), 2);
    ASSERT_TRUE(keyless->displayRows()[1][5].isTruncated);
    run(observer, s("DELETE FROM %1 WHERE id = 0").arg(table(s("keyless"))));
    run(observer, s("UPDATE %1 SET y = 'z' || y WHERE id = 1").arg(table(s("src"))));

    struct Case {
        const char *name;
        int row;
        std::function<QCoro::Task<CopyOutcome>()> copyRow;
        std::function<QCoro::Task<CopyOutcome>()> copyCell;
        std::function<QCoro::Task<DBValue>()> inspect;
    };
    const Case cases[] = {
        {"keyless table, a row before gone", 1, [&] { return keyless->copyRows({1}, CopyFormat::Json); },
         [&] { return keyless->copyCell(1, s("y")); }, [&] { return keyless->fetchFullCellValue(1, s("y")); }},
        {"keyed table, the row changed", 1, [&] { return keyed->copyRows({1}, CopyFormat::Json); },
         [&] { return keyed->copyCell(1, s("y")); }, [&] { return keyed->fetchFullCellValue(1, s("y")); }},
        {"SQL tab, a row before gone", 1, [&] { return store->copyRows(results[0], {1}, CopyFormat::Json); },
         [&] { return store->copyCell(results[0], 1, 1); }, [&] { return store->fetchFullCellValue(results[0], 1, 1); }},
        {"SQL tab, a statement that answers another moment", 0,
         [&] { return store->copyRows(results[1], {0}, CopyFormat::Json); },
         [&] { return store->copyCell(results[1], 0, 1); }, [&] { return store->fetchFullCellValue(results[1], 0, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CopyOutcome rows = await(c.copyRow());
        EXPECT_TRUE(rows.isRefused()) << rows.text.value_or(QString()).left(200).toStdString();
        EXPECT_TRUE(rows.cutCells.contains(CopyCutCell{c.row, s("y")}));
        // Copy Cell gives the grid's text, named as cut, rather than another row's value.
        const CopyOutcome cell = await(c.copyCell());
        EXPECT_EQ(cell.cutCells, (QList<CopyCutCell>{{c.row, s("y")}}));
        EXPECT_EQ(cell.text.value_or(QString()).size(), GridCell::textCap);
        // The inspector shows no value rather than another row's (which its Copy would copy).
        EXPECT_EQ(errorOf(c.inspect()).message(), s("row no longer exists"));
    }
}

TEST_F(CopyWholeValuesTest, RowsAlikeUpToTheCutAreToldApartByTheirWholeValues)
{
    if (!serverReady())
        return;
    // Five rows alike in their first 1,100 characters, told apart only by their tails ("-ROW1" …),
    // in a table without a key, one with a key and one whose key is the long value itself (cut in
    // the grid, so it names no row); another session changes them between the grids showing them
    // and the copies. A row read again must give its own value or be named as not read again,
    // never another row's.
    const QString keyless = table(s("tails"));
    const QString keyed = table(s("ktails"));
    const QString cutKey = table(s("ttails"));
    const auto whole = [](const QString &tail) { return QString(1100, QLatin1Char('a')) + s("-ROW") + tail; };
    const auto tailsIn = [](const QString &text) {
        QStringList found;
        for (const QRegularExpressionMatch &match : QRegularExpression(s("-ROW\\d+X?")).globalMatch(text))
            found.append(match.captured());
        return found;
    };
    struct Change {
        const char *name;
        const char *sql; // statements run on each of the tables, %1
    };
    const Change changes[] = {
        {"a row deleted", "DELETE FROM %1 WHERE t LIKE '%-ROW1'"},
        {"a row deleted, another inserted",
         "DELETE FROM %1 WHERE t LIKE '%-ROW1'; INSERT INTO %1 (grp, t) VALUES (1, repeat('a', 1100) || '-ROW6')"},
        {"a row inserted ahead", "INSERT INTO %1 (grp, t) VALUES (1, repeat('a', 1100) || '-ROW0')"},
        {"a row's tail updated", "UPDATE %1 SET t = t || 'X' WHERE t LIKE '%-ROW3'"},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        run(observer, s("DROP TABLE IF EXISTS %1, %2, %3").arg(keyless, keyed, cutKey));
        run(observer, s("CREATE TABLE %1 (grp int, t text)").arg(keyless));
        run(observer, s("CREATE TABLE %1 (grp int, t text, id serial PRIMARY KEY)").arg(keyed));
        run(observer, s("CREATE TABLE %1 (grp int, t text PRIMARY KEY)").arg(cutKey));
        for (const QString &name : {keyless, keyed, cutKey})
            run(observer, s("INSERT INTO %1 (grp, t) SELECT 1, repeat('a', 1100) || '-ROW' || g "
                            "FROM generate_series(1, 5) g ORDER BY g")
                              .arg(name));
        const auto keylessTab = openTable(s("tails"), QString());
        const auto keyedTab = openTable(s("ktails"));
        const auto keyHiddenTab = openTable(s("ktails"));
        keyHiddenTab->setColumnHidden(s("id"), true);
        ASSERT_TRUE(waitUntil([&] { return keyHiddenTab->phase().kind != TableTabStore::Phase::Kind::Loading; }));
        const auto cutKeyTab = openTable(s("ttails"), s("t"));
        const QString plain = s("SELECT grp, t FROM %1").arg(keyless);
        const QString sorted = plain + s(" ORDER BY t");
        const QString byKey = s("SELECT grp, t, id FROM %1 ORDER BY id").arg(keyed);
        const QList<qint64> results = runQueries(plain + s(";\n") + sorted + s(";\n") + byKey);
        ASSERT_EQ(results.size(), 3);
        ASSERT_TRUE(waitUntil([&] { return store->results()[2].editability.has_value(); }));
        ASSERT_TRUE(store->results()[2].editability->isEditable());
        for (const auto &rows : {keylessTab->displayRows(), keyedTab->displayRows(), keyHiddenTab->displayRows(),
                                 cutKeyTab->displayRows(), store->results()[0].rows}) {
            ASSERT_EQ(rows.size(), 5);
            ASSERT_TRUE(rows[0][1].isTruncated);
        }
        for (const QString &statement : s(change.sql).split(s("; ")))
            for (const QString &name : {keyless, keyed, cutKey})
                run(observer, statement.arg(name));

        // The whole values that stand at the grids' rows now, found as each grid finds its rows.
        const auto byPlace = [&](const QString &sql) {
            QStringList now;
            for (const QList<DBValue> &row : rowsOf(observer, sql))
                now.append(row[1].isNull() ? QString() : row[1].text());
            return now;
        };
        const QStringList byKeyNow = byPlace(
            s("SELECT g, t FROM generate_series(1, 5) g LEFT JOIN %1 ON id = g ORDER BY g").arg(keyed));
        struct View {
            const char *name;
            QStringList now;
            std::function<QCoro::Task<CopyOutcome>(CopyFormat)> copyRows;
            std::function<QCoro::Task<CopyOutcome>(int)> copyCell;
            std::function<QCoro::Task<DBValue>(int)> inspect;
        };
        const QList<int> all{0, 1, 2, 3, 4};
        const auto sqlTab = [&](const char *name, QStringList now, int result) {
            const qint64 id = results[result];
            return View{name, std::move(now), [&, id](CopyFormat format) { return store->copyRows(id, all, format); },
                        [&, id](int row) { return store->copyCell(id, row, 1); },
                        [&, id](int row) { return store->fetchFullCellValue(id, row, 1); }};
        };
        const auto tableTab = [&](const char *name, QStringList now, TableTabStore *tab) {
            return View{name, std::move(now), [&, tab](CopyFormat format) { return tab->copyRows(all, format); },
                        [tab](int row) { return tab->copyCell(row, s("t")); },
                        [tab](int row) { return tab->fetchFullCellValue(row, s("t")); }};
        };
        const View views[] = {
            // Unsorted, the table tab's page comes in the table's own order, as the plain SELECT.
            tableTab("table tab without a key", byPlace(plain), keylessTab.get()),
            sqlTab("SQL tab", byPlace(plain), 0),
            sqlTab("SQL tab, ORDER BY", byPlace(sorted), 1),
            tableTab("table tab with a key", byKeyNow, keyedTab.get()),
            // Without a key to name them, these find their rows by place under the page's order.
            tableTab("table tab with its key hidden", byPlace(s("SELECT grp, t FROM %1 ORDER BY id").arg(keyed)),
                     keyHiddenTab.get()),
            tableTab("table tab with its key cut", byPlace(s("SELECT grp, t FROM %1 ORDER BY t").arg(cutKey)),
                     cutKeyTab.get()),
            // Run again, a result finds its rows by place; its key tells whether each is the row.
            sqlTab("SQL tab, a result with a key", byPlace(byKey), 2),
        };
        qsizetype namedInAll = 0;
        qsizetype readInAll = 0;
        for (const View &view : views) {
            SCOPED_TRACE(view.name);
            // Shown: ROW1 … ROW5 in order. A row's own value stands there still, or it is named.
            QList<CopyCutCell> named;
            QStringList tailsRead;
            for (int row = 0; row < 5; ++row) {
                if (view.now.value(row) == whole(QString::number(row + 1)))
                    tailsRead.append(s("-ROW") + QString::number(row + 1));
                else
                    named.append({row, s("t")});
            }
            namedInAll += named.size();
            readInAll += tailsRead.size();
            for (const CopyFormat format : allCopyFormats) {
                SCOPED_TRACE(rawValue(format).toStdString());
                const CopyOutcome outcome = await(view.copyRows(format));
                EXPECT_EQ(outcome.cutCells, named);
                EXPECT_EQ(outcome.isRefused(), !named.isEmpty() && GridCopy::carriesStoredValues(format));
                if (outcome.text)
                    EXPECT_EQ(tailsIn(*outcome.text), tailsRead);
            }
            for (int row = 0; row < 5; ++row) {
                SCOPED_TRACE(row);
                const QString shown = whole(QString::number(row + 1));
                if (named.contains(CopyCutCell{row, s("t")})) {
                    EXPECT_EQ(await(view.copyCell(row)), (CopyOutcome{shown.left(GridCell::textCap), {{row, s("t")}}}));
                    EXPECT_EQ(errorOf(view.inspect(row)).message(), s("row no longer exists"));
                } else {
                    EXPECT_EQ(await(view.copyCell(row)), (CopyOutcome{shown, {}}));
                    EXPECT_EQ(await(view.inspect(row)), DBValue::string(shown));
                }
            }
        }
        // Each change leaves rows that are read again and rows that are not.
        EXPECT_GT(namedInAll, 0);
        EXPECT_GT(readInAll, 0);
    }
}

TEST_F(CopyWholeValuesTest, AReadThatFailsOrIsCancelledLeavesTheOpenTransactionAsItWas)
{
    if (!serverReady())
        return;
    // The second result sleeps as long as the table says when run again (in a function that
    // changes nothing, so it may be run again).
    run(observer, s("CREATE TABLE %1 AS SELECT 0::float8 AS d").arg(table(s("delay"))));
    run(observer, s("CREATE FUNCTION %1 RETURNS void STABLE LANGUAGE sql AS 'SELECT pg_sleep(d) FROM %2'")
                      .arg(table(s("nap()")), table(s("delay"))));
    const QList<qint64> results = runQueries(
        s("BEGIN;\nCREATE TABLE %1 AS SELECT 1 AS id, repeat('x', 2000) AS y;\nSELECT * FROM %1;\nDROP TABLE %1;\n"
          "SELECT repeat('x', 2000) AS y, %2 AS s")
            .arg(table(s("gone")), table(s("nap()"))));
    ASSERT_EQ(results.size(), 2);
    ASSERT_EQ(store->transactionState(), TransactionState::Active);
    // The tab's own session, not those of tests running beside this one.
    const qint64 pid = backendPID(SQLEditorStoreTestAccess::session(*store));
    const auto aborted = [&] {
        return scalar(observer,
                      s("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND "
                        "state = 'idle in transaction (aborted)'"),
                      {DBValue::integer(pid)})
            .intValue();
    };

    // The table is gone: the read fails, and the block goes on. The inspector says why.
    EXPECT_TRUE(await(store->copyRows(results[0], {0}, CopyFormat::SqlInsert)).isRefused());
    EXPECT_EQ(aborted(), 0);
    EXPECT_EQ(errorOf(store->fetchFullCellValue(results[0], 0, 1)).sqlState().value_or(QString()), s("42P01"));
    EXPECT_EQ(aborted(), 0);

    run(observer, s("UPDATE %1 SET d = 600").arg(table(s("delay"))));
    const std::function<QCoro::Task<void>(std::stop_token)> reads[] = {
        [&](std::stop_token token) -> QCoro::Task<void> {
            co_await store->copyRows(results[1], {0}, CopyFormat::Json, token);
        },
        [&](std::stop_token token) -> QCoro::Task<void> { co_await store->fetchFullCellValue(results[1], 0, 0, token); },
    };
    for (const auto &read : reads) {
        std::stop_source stop;
        QCoro::Task<void> reading = read(stop.get_token());
        ASSERT_TRUE(waitUntil([&] {
            return scalar(observer,
                          s("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND wait_event = 'PgSleep' AND "
                            "query LIKE '%_pelidor_more%'"),
                          {DBValue::integer(pid)})
                       .intValue()
                   > 0;
        }));
        stop.request_stop();
        EXPECT_THROW(await(std::move(reading)), CancellationError);
        EXPECT_EQ(aborted(), 0);
        EXPECT_EQ(store->transactionState(), TransactionState::Active);
    }
    EXPECT_EQ(runQueries(s("SELECT 1")).size(), 1) << "the block still takes statements";
    EXPECT_EQ(store->transactionState(), TransactionState::Active);
}
