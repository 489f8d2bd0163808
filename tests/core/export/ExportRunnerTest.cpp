// The export runner: statements, files and progress against the test server.
#include "ExportServerFixture.h"
#include "ExportText.h"

#include "core/importexport/ExportRunner.h"
#include "core/util/CancellationError.h"

#include "core/util/FileSystemError.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

ExportOptions optionsFor(ExportFormatKind kind)
{
    ExportOptions options;
    options.kind = kind;
    options.jsonPretty = false;
    return options;
}

class ExportRunnerTest : public ExportServerFixture
{
protected:
    // Runs an export, recording its progress reports (which must arrive on this thread).
    qint64 runExport(const ExportSource &source, const QString &destination,
                     const ExportOptions &options = ExportOptions(), std::stop_token token = {})
    {
        return await(ExportRunner::run(
            source, options, destination, connection, dialect,
            [this](const ExportProgress &progress) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                reports.append(progress);
            },
            std::move(token)));
    }

    QList<ExportProgress> reports;
};

} // namespace

TEST(ExportRunnerSQLTest, TableStatementAndPages)
{
    const PostgresSQLDialect dialect;
    const QStringList columns{s("id"), s("Name"), s("note")};
    const TableExportRequest plain{{s("sales"), s("Orders")}};
    const TableExportRequest sorted{{s("sales"), s("Orders")}, {}, std::nullopt, SortDescriptor{s("Name"), false}};
    const TableExportRequest filtered{{s("sales"), s("Orders")},
                                      {FilterPredicate{s("note"), FilterOperator::Equals, s("it's"), true},
                                       FilterPredicate{s("id"), FilterOperator::Equals, s("1"), false}},
                                      s("  id > 2\n"),
                                      SortDescriptor{s("id"), true}};
    const QString select = s("SELECT \"id\", \"Name\", \"note\" FROM \"sales\".\"Orders\"");
    const struct {
        TableExportRequest request;
        QStringList keys;
        qint64 page;
        QString sql;
    } cases[] = {
        {plain, {}, 0, select + s(" LIMIT 500")},
        {plain, {s("id"), s("Name")}, 0, select + s(" ORDER BY \"id\", \"Name\" LIMIT 500")},
        {plain, {s("id")}, 2, select + s(" ORDER BY \"id\" LIMIT 500 OFFSET 1000")},
        {sorted, {s("id")}, 1, select + s(" ORDER BY \"Name\" DESC LIMIT 500 OFFSET 500")},
        {filtered, {s("id")}, 0, select + s(" WHERE (\"note\" = 'it''s') AND (id > 2) ORDER BY \"id\" ASC LIMIT 500")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExportRunner::pageSQL(c.request, columns, c.keys, c.page, dialect), c.sql);
        // The export reads the same rows in the same order with one statement.
        EXPECT_EQ(ExportRunner::tableSQL(c.request, columns, c.keys, dialect) + QLatin1Char(' ')
                      + dialect.limitClause(500, c.page * 500),
                  c.sql);
    }
}

TEST_F(ExportRunnerTest, EveryValueKindInEachFormat)
{
    exec(QStringLiteral("CREATE TABLE %1.kinds (id int PRIMARY KEY, flag boolean, big bigint, ratio float8, "
                        "amount numeric, note text, day date, at timestamptz, local timestamp, tag uuid, doc jsonb, "
                        "data bytea, other xml)")
             .arg(schema));
    exec(QStringLiteral(
             "INSERT INTO %1.kinds VALUES "
             "(2, false, -9007199254740993, 'NaN', 'NaN', '', '2024-02-29', '2024-01-02 03:04:05.25+00', "
             "'1999-12-31 23:59:59.000001', NULL, '[1, \"x\"]', '', '<b>y</b>'), "
             "(1, true, 42, 0.1, 12.50, 'say \"hi\", it''s\nfine', '2024-01-02', '2024-01-02 03:04:05+00', "
             "'2024-01-02 03:04:05', '3f2504e0-4f89-11d3-9a0c-0305e82c3301', '{\"a\": 1}', '\\x00ff', '<a/>'), "
             "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
             .arg(schema));
    const auto source = ExportSource::table(TableExportRequest{table(s("kinds"))});

    EXPECT_EQ(runExport(source, path(s("kinds.csv")), optionsFor(ExportFormatKind::Csv)), 3);
    EXPECT_EQ(QString::fromUtf8(readAll(path(s("kinds.csv")))),
              s("id,flag,big,ratio,amount,note,day,at,local,tag,doc,data,other\n"
                "1,true,42,0.1,12.50,\"say \"\"hi\"\", it's\nfine\",2024-01-02,2024-01-02T03:04:05Z,"
                "2024-01-02T03:04:05Z,3f2504e0-4f89-11d3-9a0c-0305e82c3301,\"{\"\"a\"\": 1}\",0x00ff,<a/>\n"
                "2,false,-9007199254740993,nan,NaN,\"\",2024-02-29,2024-01-02T03:04:05.25Z,"
                "1999-12-31T23:59:59.000001Z,,\"[1, \"\"x\"\"]\",0x,<b>y</b>\n"
                "3,,,,,,,,,,,,\n"));

    EXPECT_EQ(runExport(source, path(s("kinds.json")), optionsFor(ExportFormatKind::Json)), 3);
    EXPECT_EQ(QString::fromUtf8(readAll(path(s("kinds.json")))),
              s("[{\"id\": 1, \"flag\": true, \"big\": 42, \"ratio\": 0.1, \"amount\": 12.50, "
                "\"note\": \"say \\\"hi\\\", it's\\nfine\", \"day\": \"2024-01-02\", \"at\": \"2024-01-02T03:04:05Z\", "
                "\"local\": \"2024-01-02T03:04:05Z\", \"tag\": \"3f2504e0-4f89-11d3-9a0c-0305e82c3301\", "
                "\"doc\": {\"a\": 1}, \"data\": \"0x00ff\", \"other\": \"<a/>\"},"
                "{\"id\": 2, \"flag\": false, \"big\": -9007199254740993, \"ratio\": \"nan\", \"amount\": \"NaN\", "
                "\"note\": \"\", \"day\": \"2024-02-29\", \"at\": \"2024-01-02T03:04:05.25Z\", "
                "\"local\": \"1999-12-31T23:59:59.000001Z\", \"tag\": null, \"doc\": [1, \"x\"], \"data\": \"0x\", "
                "\"other\": \"<b>y</b>\"},"
                "{\"id\": 3, \"flag\": null, \"big\": null, \"ratio\": null, \"amount\": null, \"note\": null, "
                "\"day\": null, \"at\": null, \"local\": null, \"tag\": null, \"doc\": null, \"data\": null, "
                "\"other\": null}]\n"));

    // The INSERT statements put back exactly the rows they were made from.
    ExportOptions sqlOptions = optionsFor(ExportFormatKind::SqlInsert);
    sqlOptions.insertBatchSize = 2;
    EXPECT_EQ(runExport(source, path(s("kinds.sql")), sqlOptions), 3);
    const QString script = QString::fromUtf8(readAll(path(s("kinds.sql"))));
    EXPECT_EQ(script.count(s("INSERT INTO \"") + schema + s("\".\"kinds\" (\"id\", \"flag\"")), 2);
    exec(QStringLiteral("CREATE TABLE %1.saved AS SELECT * FROM %1.kinds").arg(schema));
    exec(QStringLiteral("TRUNCATE %1.kinds").arg(schema));
    for (const QString &statement : script.split(s(";\n"), Qt::SkipEmptyParts))
        exec(statement);
    const QString differences = QStringLiteral(
        "SELECT count(*) FROM ((SELECT id, flag, big, ratio, amount, note, day, at, local, tag, doc, data, "
        "other::text FROM %1.kinds EXCEPT SELECT id, flag, big, ratio, amount, note, day, at, local, tag, doc, "
        "data, other::text FROM %1.saved) UNION ALL (SELECT id, flag, big, ratio, amount, note, day, at, local, "
        "tag, doc, data, other::text FROM %1.saved EXCEPT SELECT id, flag, big, ratio, amount, note, day, at, "
        "local, tag, doc, data, other::text FROM %1.kinds)) d");
    EXPECT_EQ(scalar(connection, differences.arg(schema)), DBValue::integer(0));
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM %1.kinds").arg(schema)), DBValue::integer(3));
}

TEST_F(ExportRunnerTest, ProgressInOrder)
{
    makeNumbers(s("thousand"), 1000);
    const qint64 estimate = 1000;
    const struct {
        ExportSource source;
        qint64 rows;
        QList<ExportProgress> reports;
    } cases[] = {
        // Unfiltered: the estimate every 500 rows and at the end of the rows, none at the very end.
        {ExportSource::table(TableExportRequest{table(s("thousand"))}),
         1000,
         {{500, estimate}, {1000, estimate}, {1000, estimate}, {1000, std::nullopt}}},
        {ExportSource::table(TableExportRequest{table(s("thousand")), {}, s("id > 400")}),
         600,
         {{500, std::nullopt}, {600, std::nullopt}, {600, std::nullopt}}},
        {ExportSource::table(
             TableExportRequest{table(s("thousand")),
                                {FilterPredicate{s("id"), FilterOperator::GreaterThan, s("999"), true}}}),
         1,
         {{1, std::nullopt}, {1, std::nullopt}}},
        // A disabled predicate filters nothing: the estimate stays.
        {ExportSource::table(TableExportRequest{table(s("thousand")),
                                                {FilterPredicate{s("id"), FilterOperator::GreaterThan, s("999"), false}},
                                                s("  ")}),
         1000,
         {{500, estimate}, {1000, estimate}, {1000, estimate}, {1000, std::nullopt}}},
        {ExportSource::query(s("SELECT g FROM generate_series(1, 1234) g")),
         1234,
         {{500, std::nullopt}, {1000, std::nullopt}, {1234, std::nullopt}}},
    };
    for (const auto &c : cases) {
        reports.clear();
        EXPECT_EQ(runExport(c.source, path(s("out.csv"))), c.rows);
        EXPECT_EQ(reports, c.reports);
        // A header line and a line per row.
        EXPECT_EQ(readAll(path(s("out.csv"))).count('\n'), c.rows + 1);
    }
}

TEST_F(ExportRunnerTest, RowsInTheRequestedOrderWithOrWithoutAKey)
{
    exec(QStringLiteral("CREATE TABLE %1.nokey (n int, word text)").arg(schema));
    exec(QStringLiteral("INSERT INTO %1.nokey SELECT g % 7, 'w' || g FROM generate_series(1, 2000) g").arg(schema));
    // Many equal sort values and no key: every row exactly once all the same.
    const auto source = ExportSource::table(
        TableExportRequest{table(s("nokey")), {}, std::nullopt, SortDescriptor{s("n"), false}});
    EXPECT_EQ(runExport(source, path(s("nokey.csv"))), 2000);
    QList<QByteArray> lines = readAll(path(s("nokey.csv"))).split('\n');
    ASSERT_EQ(lines.takeFirst(), "n,word");
    ASSERT_EQ(lines.takeLast(), "");
    QSet<QByteArray> words;
    int previous = 7;
    for (const QByteArray &line : lines) {
        const int n = line.split(',').at(0).toInt();
        EXPECT_LE(n, previous);
        previous = n;
        words.insert(line.split(',').at(1));
    }
    EXPECT_EQ(words.size(), 2000);
}

TEST_F(ExportRunnerTest, FailuresLeaveTheDestinationAsItWas)
{
    // A destination in a folder that does not exist.
    const QString missing = path(s("gone/out.csv"));
    try {
        runExport(ExportSource::query(s("SELECT 1")), missing);
        ADD_FAILURE() << "expected a FileSystemError";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.description(), s("cannot create out.csv: No such file or directory"));
    }
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A server error after well over one write of rows, and a cancellation, straight onto an
    // earlier file and through a link to it: the file keeps its content, the link stays a link.
    writeAll(path(s("old.csv")), "an earlier export");
    ASSERT_TRUE(QFile::link(path(s("old.csv")), path(s("link.csv"))));
    const auto failing = ExportSource::query(
        s("SELECT g, repeat('x', 100), 1 / (g - 3000) FROM generate_series(1, 5000) g"));
    for (const QString &name : {s("old.csv"), s("link.csv")}) {
        SCOPED_TRACE(name.toStdString());
        reports.clear();
        try {
            runExport(failing, path(name));
            ADD_FAILURE() << "expected a DBError";
        } catch (const DBError &error) {
            EXPECT_EQ(error.sqlState(), s("22012"));
        }
        EXPECT_GE(reports.size(), 5); // rows had been written

        std::stop_source stop;
        EXPECT_THROW(await(ExportRunner::run(
                         failing, ExportOptions(), path(name), connection, dialect,
                         [&](const ExportProgress &) { stop.request_stop(); }, stop.get_token())),
                     CancellationError);
        EXPECT_EQ(readAll(path(s("old.csv"))), "an earlier export");
        EXPECT_TRUE(QFileInfo(path(s("link.csv"))).isSymLink());
        EXPECT_EQ(files(), (QStringList{s("link.csv"), s("old.csv")}));
    }
    // A finished export through the link replaces the link's target and keeps the link.
    EXPECT_EQ(runExport(ExportSource::query(s("SELECT 1 AS one")), path(s("link.csv"))), 1);
    EXPECT_EQ(readAll(path(s("old.csv"))), "one\n1\n");
    EXPECT_TRUE(QFileInfo(path(s("link.csv"))).isSymLink());
    ASSERT_TRUE(QFile::remove(path(s("link.csv"))));

    // A write that the system refuses names the system's reason.
    {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        small.rlim_cur = 100'000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &previous); });
        try {
            runExport(ExportSource::query(s("SELECT g, repeat('x', 100) FROM generate_series(1, 5000) g")),
                      path(s("old.csv")));
            ADD_FAILURE() << "expected a FileSystemError";
        } catch (const FileSystemError &error) {
            EXPECT_EQ(error.description(), s("cannot write old.csv: File too large"));
        }
    }
    EXPECT_EQ(readAll(path(s("old.csv"))), "one\n1\n");
    ASSERT_TRUE(QFile::remove(path(s("old.csv"))));

    // A statement that changes data is not run again.
    makeNumbers(s("kept"), 3);
    for (const QString &sql :
         {QStringLiteral("DELETE FROM %1.kept RETURNING *"), QStringLiteral("UPDATE %1.kept SET id = -id RETURNING id"),
          QStringLiteral("WITH gone AS (DELETE FROM %1.kept RETURNING *) SELECT * FROM gone"),
          QStringLiteral("SELECT * INTO %1.copy FROM %1.kept"), QStringLiteral("EXPLAIN ANALYZE DELETE FROM %1.kept")}) {
        try {
            runExport(ExportSource::query(sql.arg(schema)), path(s("changed.csv")));
            ADD_FAILURE() << "expected a DBError for " << sql.toStdString();
        } catch (const DBError &error) {
            EXPECT_EQ(error.errorDescription(), s("SQL error: exporting runs the statement again, so only the "
                                                  "result of a read-only statement can be exported"));
        }
    }
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT sum(id) FROM %1.kept").arg(schema)), DBValue::integer(6));
    EXPECT_EQ(files(), QStringList());

    // A table that does not exist.
    EXPECT_THROW(runExport(ExportSource::table(TableExportRequest{table(s("missing"))}), path(s("m.csv"))), DBError);
    EXPECT_EQ(files(), QStringList());
}

TEST_F(ExportRunnerTest, CancelLeavesNoFile)
{
    std::stop_source stop;
    const auto cancelAt = [&](qint64 rows) {
        return [&, rows](const ExportProgress &progress) {
            reports.append(progress);
            if (progress.rowsWritten >= rows)
                stop.request_stop();
        };
    };
    const auto source = ExportSource::query(s("SELECT g, repeat('x', 200) FROM generate_series(1, 200000) g"));
    EXPECT_THROW(await(ExportRunner::run(source, ExportOptions(), path(s("big.csv")), connection, dialect,
                                         cancelAt(2000), stop.get_token())),
                 CancellationError);
    EXPECT_EQ(reports.last().rowsWritten, 2000); // no row after the stop
    EXPECT_EQ(files(), QStringList());

    // A stop while the statement has not yet returned a row cancels it on the server.
    std::stop_source early;
    QTimer::singleShot(300, [&] { early.request_stop(); });
    EXPECT_THROW(await(ExportRunner::run(ExportSource::query(s("SELECT 1, pg_sleep(20)")), ExportOptions(),
                                         path(s("slow.csv")), connection, dialect, {}, early.get_token()),
                       10'000),
                 CancellationError);
    EXPECT_EQ(files(), QStringList());
    // The connection is still usable.
    EXPECT_EQ(scalar(connection, s("SELECT 7")), DBValue::integer(7));
}

// What must not be replaced is refused before any statement runs: opening a pipe would wait for
// a writer, and moving a file over a device node or a folder would destroy it.
TEST_F(ExportRunnerTest, DestinationsThatAreNoRegularFilesAreRefused)
{
    struct Case {
        QString name;
        std::function<bool(const QString &)> place;
        const char *reason;
    };
    QList<Case> cases;
    for (const NonRegularFile &kind : nonRegularFiles) {
        cases.append({fileNameFor(kind), kind.place,
                      s(kind.label) == s("a folder") ? "it is a folder" : "it is not a regular file"});
    }
    cases.append({s("dangling"), [](const QString &at) { return QFile::link(s("/nowhere/at/all"), at); },
                  "it is a link to nothing"});
    for (const Case &kind : cases) {
        SCOPED_TRACE(kind.name.toStdString());
        ASSERT_TRUE(kind.place(path(kind.name)));
        try {
            // The statement would fail if it ran.
            runExport(ExportSource::query(s("SELECT 1 / 0")), path(kind.name));
            ADD_FAILURE() << "expected a FileSystemError";
        } catch (const FileSystemError &error) {
            EXPECT_EQ(error.description(), s("cannot create %1: %2").arg(kind.name, s(kind.reason)));
        }
        EXPECT_TRUE(QFileInfo(path(kind.name)).isSymLink() || QFileInfo::exists(path(kind.name)));
    }
    EXPECT_TRUE(reports.isEmpty());
}
