// Rows written for elsewhere — table and multi-table exports, a CSV export loaded back by the
// import, rows copied from a table tab and from a SQL tab — read back as the same values in a
// session whose DateStyle, IntervalStyle, TimeZone, extra_float_digits and
// standard_conforming_strings differ from those of the database they came from.
#include "core/importexport/CopyFormat.h"
#include "core/importexport/CopyOutcome.h"
#include "core/importexport/ExportRunner.h"
#include "core/importexport/ImportRunner.h"
#include "core/importexport/MultiTableExport.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTestSupport.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/TableTabStore.h"
#include "support/ConnectionHandOver.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestServices.h"
#include "support/ToolTestSupport.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Values that a session's settings print differently, that end a literal early where
// backslashes escape, or that lose precision when printed short. Row 9's values are longer than
// a grid cell holds, so only the exports carry it.
const char *const RoundTripFixture[] = {
    "CREATE TYPE mood AS ENUM ('it''s', 'back\\slash', 'plain')",
    "CREATE TYPE pair AS (a text, b float8, c date)",
    "CREATE TABLE vals (id int PRIMARY KEY, t text, n numeric, f8 float8, f4 real, d date, ts timestamp, "
    "tstz timestamptz, iv interval, tm time, tmtz timetz, b bytea, j json, jb jsonb, arr text[], farr float8[], "
    "darr date[], tsarr timestamptz[], ivarr interval[], comp pair, m mood, x xml, bits varbit, u uuid, ip inet)",
    R"sql(INSERT INTO vals VALUES
    (1, $t$it's "q" \ \\ $$ \' $x$
\! touch /tmp/never-run
	tab$t$ || U&'\2028' || U&'\200F' || 'שלום',
     '123456789012345678901234567890.123456789012345678901', 'NaN', 'Infinity',
     '0099-02-01 BC', '0044-03-15 12:34:56.789 BC', 'infinity', '-1 day +02:03:04', '23:59:59.999999',
     '12:00:00+05:45', '\x00275c27ff', '{"a":  "x\ny \"q\" \\ \u00e9", "n": 1.0}', '{"b": "\\''); --"}',
     '{"it''s","a\\b","c\"d",NULL,"NULL","$$"}', '{NaN,-0,1.0000000000000002,5e-324}',
     '{0099-02-01 BC,2024-01-31}', '{"2024-01-01 00:00:00.5+00","infinity"}', '{"-1 day +02:03:04","1 mon -00:00:01"}',
     ROW($p$it's \ "q",$p$, 0.1, '0001-01-01 BC'), 'it''s', '<a b="&amp;">x&lt;</a>', B'0101', gen_random_uuid(),
     '::ffff:10.0.0.1/120'),
    (2, '', '-0.000000000000000000000000000000000000000000000000001', '-Infinity', '-0', 'infinity', '-infinity',
     '2024-01-01 00:00:00.5+00', '1 year 2 mons -3 days 04:05:06.789', '00:00', '00:00:00-12', '', '[]', '0',
     '{}', '{-Infinity}', '{}', '{}', '{"-1 year -2 mons +3 days -04:05:06"}', ROW(NULL, 'NaN', 'infinity'),
     'back\slash', '<!-- x -->', B'', '00000000-0000-0000-0000-000000000000', '10.0.0.1'),
    (3, 'NULL', '0', '5e-324', '1.1', '2024-02-29', '2024-02-29 23:59:59.999999', '0010-03-04 05:06:07+05:45 BC',
     '-00:00:00.000001', '12:34:56', '23:59:59.999999+14', '\x5c', '"\u2028"', '{"a": [1, 2.50, "\\u0000x"]}',
     '{"\\\\",""}', '{1.7976931348623157e308}', '{infinity}', '{"0044-03-15 12:00:00+00 BC"}', '{}', ROW('', -0.0, NULL),
     'plain', 'text only', B'1', NULL, '::1'),
    (4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, NULL, NULL, NULL),
    (9, repeat('y', 60000) || 'END', repeat('9', 1100)::numeric, 1, 1, '2024-01-01', '2024-01-01', '2024-01-01 00:00+00',
     '1 day', '00:00', '00:00+00', decode(repeat('ab', 600), 'hex'),
     ('{"k": "' || repeat('z', 2300) || '"}')::json, ('{"k": "' || repeat('z', 2300) || '"}')::jsonb, NULL, NULL,
     NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL))sql",
};

// hstore, where the server has it: keys and values that need quoting.
const char *const HstoreFixture[] = {
    "CREATE EXTENSION hstore",
    "ALTER TABLE vals ADD COLUMN h hstore",
    R"sql(UPDATE vals SET h = hstore(ARRAY['it''s', 'a"b', 'c\d', 'NULL', 'e'], ARRAY['=>', E'x\ny', NULL, 'NULL', '']) WHERE id = 1)sql",
    "UPDATE vals SET h = '' WHERE id = 2",
};

const QString AllRows = QStringLiteral("{1,2,3,4,9}");

// What the database's sessions start with, and what the loading session starts with.
struct Settings {
    const char *source; // ALTER DATABASE … SET statements' "name = value" pairs, ";"-separated
    const char *load;   // PGOPTIONS of psql
};

const Settings SettingsCombinations[] = {
    {"DateStyle = 'SQL, DMY'; IntervalStyle = 'sql_standard'; TimeZone = 'Asia/Kathmandu'; extra_float_digits = 0; "
     "standard_conforming_strings = off",
     ""},
    {"DateStyle = 'German'; IntervalStyle = 'iso_8601'; TimeZone = 'America/St_Johns'; extra_float_digits = -3",
     "-c DateStyle=SQL,DMY -c IntervalStyle=sql_standard -c TimeZone=Pacific/Chatham -c extra_float_digits=-15 "
     "-c standard_conforming_strings=off"},
    {"DateStyle = 'Postgres, YMD'; IntervalStyle = 'postgres_verbose'",
     "-c DateStyle=German -c IntervalStyle=iso_8601 -c TimeZone=America/St_Johns -c extra_float_digits=0"},
};

// The fixed forms in which loaded rows are compared with the source's, as text: xml, json and
// points have no equality, and a float's text tells -0 from 0.
const char *const FixedForms = "SET DateStyle = ISO; SET IntervalStyle = postgres; SET TimeZone = UTC; "
                               "SET extra_float_digits = 3;";

class RoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto service = postgresService();
        PELIDOR_REQUIRE_SERVICE(service.has_value(), "the test PostgreSQL service");
        pg = *service;
        ASSERT_TRUE(folder.isValid());
        database.emplace(pg, false, QStringLiteral("roundtrip_"));
        fixed = connect();
        for (const char *sql : RoundTripFixture)
            await(fixed->execute(s(sql)));
        hasHstore = scalar(fixed, s("SELECT count(*) FROM pg_available_extensions WHERE name = 'hstore'")).intValue()
                    > 0;
        if (hasHstore) {
            for (const char *sql : HstoreFixture)
                await(fixed->execute(s(sql)));
        }
        await(fixed->execute(s("CREATE TABLE vals2 (LIKE vals INCLUDING ALL)")));
        await(fixed->execute(s("INSERT INTO vals2 SELECT * FROM vals")));
    }

    void TearDown() override
    {
        if (fixed)
            await(fixed->close());
    }

    std::shared_ptr<DatabaseConnection> connect()
    {
        ConnectionConfig config = configFor(pg, pg.plainPort, TLSMode::Disable);
        config.database = database->name();
        return connectAs(config, pg.password);
    }

    void setSourceSettings(const Settings &settings)
    {
        await(fixed->execute(s("ALTER DATABASE %1 RESET ALL").arg(quotedIdentifier(database->name()))));
        for (const QString &pair : s(settings.source).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            await(fixed->execute(s("ALTER DATABASE %1 SET %2").arg(quotedIdentifier(database->name()), pair)));
    }

    QString path(const QString &name) const { return QDir(folder.path()).filePath(name); }

    // A psql block that loads `file` into an empty copy of `table` inside a transaction it rolls
    // back, then prints "<label>|<id>|<source row>|<loaded row>" for each row of `ids` that differs from the source.
    static QString loadBlock(const QString &label, const QString &table, const QString &file, const QString &ids)
    {
        return s("BEGIN;\nALTER TABLE %1 RENAME TO source_rows;\nCREATE TABLE %1 (LIKE source_rows);\n\\i %2\n%3\n"
                 "SELECT '%4', coalesce(s.id, l.id), s::text, l::text FROM (SELECT * FROM source_rows WHERE id = ANY "
                 "('%5')) s "
                 "FULL JOIN %1 l ON l.id = s.id WHERE s::text IS DISTINCT FROM l::text ORDER BY 2;\nROLLBACK;\n")
            .arg(table, file, s(FixedForms), label, ids);
    }

    // Runs the script with psql, its session started with `options`; returns what it printed.
    QString runPsql(const QString &script, const char *options)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("PGPASSWORD"), pg.password);
        environment.insert(s("PGSSLMODE"), s("disable"));
        environment.insert(s("PGOPTIONS"), s(options));
        QProcess psql;
        psql.setProcessEnvironment(environment);
        psql.start(s("psql"),
                   {s("-X"), s("-q"), s("-A"), s("-t"), s("-v"), s("ON_ERROR_STOP=1"), s("-h"), pg.host, s("-p"),
                    QString::number(pg.plainPort), s("-U"), pg.user, s("-d"), database->name(), s("-f"), s("-")});
        psql.write(script.toUtf8());
        psql.closeWriteChannel();
        EXPECT_TRUE(psql.waitForFinished(60'000));
        const QString errors = QString::fromUtf8(psql.readAllStandardError());
        EXPECT_EQ(psql.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(errors, QString());
        return QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
    }

    // The rows of `ids` that the JSON array's objects give otherwise, read in the fixed session:
    // each field through its column's text input, bytea from its "0x" hex, json and jsonb as the
    // documents embedded (a json null document would read as SQL NULL, so the fixture has none).
    QString jsonMismatches(const QString &label, const QString &json, const QString &ids)
    {
        QStringList columns{s("t"),     s("n"),    s("f8"),   s("f4"),  s("d"),    s("ts"),   s("tstz"),
                            s("iv"),    s("tm"),   s("tmtz"), s("arr"), s("farr"), s("darr"), s("tsarr"),
                            s("ivarr"), s("comp"), s("m"),    s("x"),   s("bits"), s("u"),    s("ip")};
        QStringList left, right;
        for (const QString &column : columns) {
            left.append(s("s.") + column);
            right.append(s("l.") + column);
        }
        const QString source = s("ROW(%1, s.j::text, s.jb)::text").arg(left.join(s(", ")));
        const QString loaded = s("ROW(%1, l.jtext, l.jbdoc)::text").arg(right.join(s(", ")));
        const DBValue differing =
            scalar(fixed,
                   s("SELECT string_agg(coalesce(s.id, l.id) || ': ' || %1 || ' <> ' || %2 || ' bytes ' "
                     "|| coalesce(l.hex::text, 'NULL'), E'\\n' ORDER BY coalesce(s.id, l.id)) "
                     "FROM (SELECT * FROM vals WHERE id = ANY ($2::int[])) s FULL JOIN ("
                     "SELECT r.*, decode(substr(e->>'b', 3), 'hex') AS hex, "
                     "CASE WHEN json_typeof(e->'j') <> 'null' THEN (e->'j')::text END AS jtext, "
                     "CASE WHEN json_typeof(e->'jb') <> 'null' THEN (e->'jb')::jsonb END AS jbdoc "
                     "FROM json_array_elements($1::json) e, json_populate_record(NULL::vals, e) r) l ON l.id = s.id "
                     "WHERE %1 IS DISTINCT FROM %2 OR s.b IS DISTINCT FROM l.hex")
                       .arg(source, loaded),
                   {DBValue::string(json), DBValue::string(ids)});
        return differing.isNull() ? QString() : label + QLatin1Char(' ') + differing.text();
    }

    // A copy's text: every value whole, none left cut.
    static QString copied(QCoro::Task<CopyOutcome> copy)
    {
        const CopyOutcome outcome = await(std::move(copy));
        EXPECT_TRUE(outcome.cutCells.isEmpty());
        return outcome.text.value_or(QString());
    }

    // TSV and Markdown carry the grid's text of each value: the long ones whole, a line a row.
    static void expectWholeGridText(const QString &label, const QString &text, qsizetype lines)
    {
        const QString longText = QString(60000, QLatin1Char('y')) + s("END");
        EXPECT_TRUE(text.contains(longText)) << label.toStdString();
        EXPECT_TRUE(text.contains(QString(1100, QLatin1Char('9')))) << label.toStdString();
        EXPECT_EQ(text.count(QLatin1Char('\n')) + 1, lines) << label.toStdString();
    }

    PostgresService pg;
    QTemporaryDir folder;
    std::optional<ScratchDatabase> database;
    std::shared_ptr<DatabaseConnection> fixed;
    bool hasHstore = false;
    const std::shared_ptr<const SQLDialect> dialect = std::make_shared<PostgresSQLDialect>();
};

} // namespace

TEST_F(RoundTripTest, ValuesReadTheSameUnderAnySettings)
{
    if (!fixed)
        return;
    const TableIdentifier vals{s("public"), s("vals")};
    const TableIdentifier vals2{s("public"), s("vals2")};
    for (const char *sql :
         {"SET DateStyle = ISO", "SET IntervalStyle = postgres", "SET TimeZone = UTC", "SET extra_float_digits = 3"})
        await(fixed->execute(s(sql)));

    int round = 0;
    for (const Settings &settings : SettingsCombinations) {
        SCOPED_TRACE(settings.source);
        setSourceSettings(settings);
        const QString dir = path(s("round%1").arg(++round));
        ASSERT_TRUE(QDir().mkpath(dir));
        const auto source = connect();
        QString script;
        QStringList jsonDiffs;

        // Exports: one table, several, and CSV loaded back by the import.
        const QString single = dir + s("/single.sql");
        await(ExportRunner::run(ExportSource::table({vals}), {.kind = ExportFormatKind::SqlInsert}, single, source,
                                dialect));
        script += loadBlock(s("export"), s("vals"), single, AllRows);
        await(MultiTableExport::run({vals, vals2}, {.kind = ExportFormatKind::SqlInsert}, dir, source, dialect));
        script += loadBlock(s("multi"), s("vals"), dir + s("/vals.sql"), AllRows);
        script += loadBlock(s("multi"), s("vals2"), dir + s("/vals2.sql"), AllRows);
        const QString json = dir + s("/vals.json");
        await(ExportRunner::run(ExportSource::table({vals}), {.kind = ExportFormatKind::Json}, json, source, dialect));
        jsonDiffs.append(jsonMismatches(s("json export"), QString::fromUtf8(readAll(json)), AllRows));

        const QString csv = dir + s("/vals.csv");
        await(ExportRunner::run(ExportSource::table({vals}), {.kind = ExportFormatKind::Csv}, csv, source, dialect));
        await(fixed->execute(s("CREATE TABLE imported (LIKE vals)")));
        ImportRequest request{.fileURL = csv, .delimiter = s(","), .table = {s("public"), s("imported")}};
        const TableInfo info = await(fixed->tableInfo(vals));
        for (qsizetype i = 0; i < info.columns.size(); ++i) {
            request.mappings.append({i, info.columns[i].name, info.columns[i].name});
            request.columnTypes.insert(info.columns[i].name, info.columns[i].typeName);
        }
        await(ImportRunner::run(request, source, dialect));
        EXPECT_EQ(scalar(fixed, s("SELECT string_agg(coalesce(v.id, i.id)::text, ' ') FROM vals v FULL JOIN imported i "
                                  "ON i.id = v.id WHERE v::text IS DISTINCT FROM i::text")),
                  DBValue::null())
            << "the CSV export loaded by the import";
        await(fixed->execute(s("DROP TABLE imported")));

        // Copies from a table tab, cut cells (row 9's) read again in full.
        TableTabStore tab(vals, database->name(), dialect, providerOf(source), 300, 0, {});
        tab.activate();
        ASSERT_TRUE(waitUntil([&] { return tab.phase() == TableTabStore::Phase::loaded(); }));
        QList<int> tabRows;
        for (int i = 0; i < tab.rows().size(); ++i)
            tabRows.append(i);
        const QString tabCopy = dir + s("/tab.sql");
        writeAll(tabCopy, copied(tab.copyRows(tabRows, CopyFormat::SqlInsert)).toUtf8());
        script += loadBlock(s("table tab copy"), s("vals"), tabCopy, AllRows);
        jsonDiffs.append(
            jsonMismatches(s("table tab JSON copy"), copied(tab.copyRows(tabRows, CopyFormat::Json)), AllRows));
        expectWholeGridText(s("table tab TSV copy"), copied(tab.copyRows(tabRows, CopyFormat::Tsv)), 6);
        expectWholeGridText(s("table tab Markdown copy"), copied(tab.copyRows(tabRows, CopyFormat::Markdown)), 7);

        // Copies from a SQL tab whose session's settings code on the server changed (its own SETs of
        // them are refused): they are put back before the query.
        SQLEditorStore editor(database->name(), dialect, providerOf(source), SQLEditorStore::defaultSplitDebounce,
                              SQLEditorStore::defaultResultRowCap, SQLEditorStore::defaultResultSetLimit,
                              SQLEditorStore::defaultMessageLimit, SQLEditorStore::defaultTransactionTimeout,
                              SQLEditorStore::defaultTransactionWarningLead, HistoryRecorder());
        editor.setText(s("DO $$ BEGIN PERFORM set_config('DateStyle', 'SQL, DMY', false); "
                         "PERFORM set_config('IntervalStyle', 'sql_standard', false); "
                         "PERFORM set_config('extra_float_digits', '0', false); "
                         "PERFORM set_config('client_encoding', 'LATIN1', false); END $$;\n"
                         "SELECT * FROM vals ORDER BY id"));
        editor.runAll();
        ASSERT_TRUE(waitUntil(
            [&] { return !editor.isRunning() && !editor.results().isEmpty() && editor.results().last().editability; }));
        const SQLResultSet &result = editor.results().last();
        QList<int> resultRows;
        for (int i = 0; i < result.rows.size(); ++i)
            resultRows.append(i);
        const QString editorCopy = dir + s("/editor.sql");
        writeAll(editorCopy, copied(editor.copyRows(result.id, resultRows, CopyFormat::SqlInsert)).toUtf8());
        script += loadBlock(s("SQL tab copy"), s("vals"), editorCopy, AllRows);
        jsonDiffs.append(jsonMismatches(s("SQL tab JSON copy"),
                                        copied(editor.copyRows(result.id, resultRows, CopyFormat::Json)), AllRows));
        expectWholeGridText(s("SQL tab TSV copy"), copied(editor.copyRows(result.id, resultRows, CopyFormat::Tsv)), 6);
        editor.teardown();

        EXPECT_EQ(runPsql(script, settings.load), QString())
            << "rows that load back otherwise, under " << settings.load;
        jsonDiffs.removeAll(QString());
        EXPECT_EQ(jsonDiffs, QStringList());
        await(source->close());
    }
}
