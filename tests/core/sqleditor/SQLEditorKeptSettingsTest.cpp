// The settings a SQL tab keeps in fixed forms (client_encoding, DateStyle's output, IntervalStyle,
// extra_float_digits), in a database whose own defaults are other forms: every way of changing
// one, run in a tab, compared with what the tab says and with the server's state afterwards (the
// settings read from the tab, the values a statement after it stored, read from another
// session); and the values a statement would set, judged before it runs, compared with what the
// server itself makes of them.

#include "SQLEditorTestSupport.h"

#include "core/postgres/PostgresTestSupport.h"
#include "support/ConnectionHandOver.h"
#include "support/ToolTestSupport.h"

#include "core/workspace/ExportStore.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Access = SQLEditorStoreTestAccess;

// The tab's settings as its statements read them.
const char *const ReadSettings = "SELECT current_setting('DateStyle'), current_setting('IntervalStyle'), "
                                 "current_setting('client_encoding'), current_setting('extra_float_digits')";

// A line of the log as the cases name it: "refused <names>", "put back <name>", "default <name>",
// "OK", "rows", "error".
QString lineName(const SQLStatementOutcome &line)
{
    static const QRegularExpression refused(QStringLiteral("^not run: it would set (.*?); this tab keeps "));
    static const QRegularExpression putBack(
        QStringLiteral("^(\\w+) was found set to .* and was put back: this tab keeps "));
    static const QRegularExpression byDefault(QStringLiteral("^this session's default (\\w+) is .*; this tab keeps "));
    static const QRegularExpression refusedName(QStringLiteral("(\\w+) to "));
    const QString text = line.text();
    if (const QRegularExpressionMatch match = refused.match(text); match.hasMatch()) {
        QStringList names;
        for (auto it = refusedName.globalMatch(match.captured(1)); it.hasNext();)
            names.append(it.next().captured(1));
        return QStringLiteral("refused ") + names.join(u',');
    }
    if (const QRegularExpressionMatch match = putBack.match(text); match.hasMatch())
        return QStringLiteral("put back ") + match.captured(1);
    if (const QRegularExpressionMatch match = byDefault.match(text); match.hasMatch())
        return QStringLiteral("default ") + match.captured(1);
    switch (line.kind.kindCase()) {
    case SQLStatementOutcome::Kind::Case::Ok:
    case SQLStatementOutcome::Kind::Case::Counted: // "INSERT 0 1"
        return QStringLiteral("OK");
    case SQLStatementOutcome::Kind::Case::Rows:
        return QStringLiteral("rows");
    default:
        return QStringLiteral("error: ") + text;
    }
}

class SQLEditorKeptSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto service = postgresService();
        PELIDOR_REQUIRE_SERVICE(service.has_value(), "the test PostgreSQL service");
        pg = *service;
        database.emplace(pg, false, QStringLiteral("kept_settings_"));
        owner = database->connect();
        const QString name = quotedIdentifier(database->name());
        for (const char *pair : {"DateStyle = 'SQL, DMY'", "IntervalStyle = iso_8601", "extra_float_digits = 0"})
            test::execute(owner.get(), QStringLiteral("ALTER DATABASE %1 SET %2").arg(name, QLatin1String(pair)));
        test::execute(owner.get(), QStringLiteral("CREATE TABLE ds (k text PRIMARY KEY, v text)"));
        ConnectionConfig config = configFor(pg, pg.plainPort, TLSMode::Disable);
        config.database = database->name();
        connection = connectAs(config, pg.password);
        store = makeStore({.provider = providerOf(connection)}, database->name());
    }

    void TearDown() override
    {
        if (!connection)
            return;
        store->teardown();
        store.reset();
        EXPECT_TRUE(eventually([&] { return connection->leasedSessionCount() == 0; }, 30'000));
        await(connection->close());
    }

    // Runs the text in the tab as Run All does; the names of the lines it logged.
    QStringList runAll(const QString &text)
    {
        store->setText(text);
        store->runAll();
        EXPECT_TRUE(waitUntil([&] { return !store->isRunning(); }));
        QStringList names;
        for (const SQLStatementOutcome &line : store->messages())
            names.append(lineName(line));
        return names;
    }

    // The tab's settings, read by a statement of the tab.
    QStringList tabSettings()
    {
        EXPECT_EQ(runAll(QString::fromLatin1(ReadSettings)), QStringList{QStringLiteral("rows")});
        QStringList values;
        if (!store->results().isEmpty())
            for (const GridCell &cell : store->results().last().rows.value(0))
                values.append(cell.value.displayString());
        return values;
    }

    PostgresService pg;
    std::optional<ScratchDatabase> database;
    LibpqConnection owner;
    std::shared_ptr<DatabaseConnection> connection;
    std::unique_ptr<SQLEditorStore> store;
};

TEST_F(SQLEditorKeptSettingsTest, EveryWayOfChangingAKeptSettingIsRefusedOrToldAndTheTabKeepsItsForms)
{
    if (!connection)
        return;
    // The session's first run tells which defaults it changed, once.
    EXPECT_EQ(runAll(QStringLiteral("SELECT 1")),
              (QStringList{QStringLiteral("default DateStyle"), QStringLiteral("default IntervalStyle"),
                           QStringLiteral("default extra_float_digits"), QStringLiteral("rows")}));
    EXPECT_EQ(store->messages().front().text(),
              QStringLiteral("this session's default DateStyle is \"SQL, DMY\"; this tab keeps DateStyle's output at "
                             "ISO (the field order is yours: SET DateStyle = 'ISO, DMY' runs)"));
    EXPECT_EQ(runAll(QStringLiteral("SELECT 1")), QStringList{QStringLiteral("rows")});
    const QStringList kept{QStringLiteral("ISO, DMY"), QStringLiteral("postgres"), QStringLiteral("UTF8"),
                           QStringLiteral("3")};
    EXPECT_EQ(tabSettings(), kept);

    const struct Setting {
        const char *name;
        const char *away;       // a value away from the kept form
        const char *expression; // a server-side conversion the setting shapes
        const char *stored;     // what the expression gives under the kept form
        bool resetRefused;      // the database's default is away from the kept form
    } settings[] = {
        {"DateStyle", "'SQL, DMY'", "'2024-02-03'::date::text", "2024-02-03", true},
        {"IntervalStyle", "'iso_8601'", "(interval '1 day 2 hours')::text", "1 day 02:00:00", true},
        {"client_encoding", "'LATIN1'", "current_setting('client_encoding')", "UTF8", false},
        {"extra_float_digits", "'0'", "(0.1::float8 + 0.2::float8)::text", "0.30000000000000004", true},
    };
    const struct Form {
        const char *text; // {name} the setting, {value} the value, {key} the row's key, {expression}
        QStringList lines;
        bool stores;
        bool opensBlock = false;
    } forms[] = {
        {"SET {name} = {value}; INSERT INTO ds VALUES ('{key}', {expression})", {"refused {name}"}, false},
        {"BEGIN; SET LOCAL {name} TO {value}; INSERT INTO ds VALUES ('{key}', {expression}); COMMIT",
         {"OK", "refused {name}"},
         false,
         true},
        {"RESET {name}; INSERT INTO ds VALUES ('{key}', {expression})", {"refused {name}"}, false},
        {"SELECT set_config('{name}', {value}, false); INSERT INTO ds VALUES ('{key}', {expression})",
         {"refused {name}"},
         false},
        {"DO $$ BEGIN PERFORM set_config('{name}', {value}, false); END $$; INSERT INTO ds VALUES ('{key}', "
         "{expression})",
         {"OK", "put back {name}", "OK"},
         true},
        {"SELECT set_config(n, v, false) FROM (VALUES ('{name}', {value})) AS t (n, v); INSERT INTO ds VALUES "
         "('{key}', {expression})",
         {"rows", "put back {name}", "OK"},
         true},
    };
    int key = 0;
    for (const Setting &setting : settings) {
        for (const Form &form : forms) {
            const QString name = QString::fromLatin1(setting.name);
            const QString text = QString::fromLatin1(form.text)
                                     .replace(QStringLiteral("{name}"), name)
                                     .replace(QStringLiteral("{value}"), QLatin1String(setting.away))
                                     .replace(QStringLiteral("{key}"), QString::number(++key))
                                     .replace(QStringLiteral("{expression}"), QLatin1String(setting.expression));
            SCOPED_TRACE(text.toStdString());
            // A RESET runs where the database's default is the kept form.
            const bool reset = text.startsWith(u"RESET");
            const bool resets = reset && !setting.resetRefused;
            QStringList lines;
            for (const QString &line : resets ? QStringList{"OK", "OK"} : form.lines)
                lines.append(QString(line).replace(QStringLiteral("{name}"), name));
            EXPECT_EQ(runAll(text), lines);
            EXPECT_EQ(store->transactionState(), form.opensBlock ? TransactionState::Active : TransactionState::Idle);
            if (form.opensBlock)
                runAll(QStringLiteral("ROLLBACK"));
            EXPECT_EQ(tabSettings(), kept);
            EXPECT_EQ(queryText(owner.get(), QStringLiteral("SELECT coalesce(v, 'NULL') FROM ds WHERE k = '%1' "
                                                            "UNION ALL SELECT 'none' LIMIT 1")
                                                 .arg(key)),
                      form.stores || resets ? QLatin1String(setting.stored) : QLatin1String("none"));
        }
    }

    // The whole refusal, once.
    runAll(QStringLiteral("SELECT 1;\nSET IntervalStyle = sql_standard; SELECT 2"));
    EXPECT_EQ(messageTexts(*store).last(),
              QStringLiteral("not run: it would set IntervalStyle to \"sql_standard\"; this tab keeps IntervalStyle "
                             "at postgres, so that the values it copies, exports and writes back read the same in "
                             "any session"));
    EXPECT_EQ(store->errorHighlight()->statementRange, (UTF16Range{10, 42}));
    for (const char *all : {"RESET ALL", "DISCARD ALL"})
        EXPECT_EQ(runAll(QString::fromLatin1(all)), QStringList{"refused DateStyle,IntervalStyle,extra_float_digits"});

    // What an export's run of the statement changed is told as the next run starts, not as the
    // doing of its first statement. (Load more never runs such a statement again: it calls a
    // VOLATILE function; the export runs it again, past the row cap, once agreed to.)
    EXPECT_EQ(runAll(QStringLiteral("SELECT set_config(n, v, false), g FROM (VALUES ('IntervalStyle', 'iso_8601')) "
                                    "AS t (n, v), generate_series(1, 501) AS g")),
              (QStringList{"rows", "put back IntervalStyle"}));
    store->setConfirmExportRerun([](ProductionQuestion, QObject *) -> QCoro::Task<bool> { co_return true; });
    std::unique_ptr<ExportStore> exported = await(store->makeResultExport(*store->selectedResultID()));
    ASSERT_NE(exported, nullptr);
    QTemporaryDir folder;
    exported->start(folder.filePath(QStringLiteral("settings.csv")));
    ASSERT_TRUE(waitUntil([&] { return !exported->isRunning() && !exported->isAsking(); }));
    EXPECT_EQ(exported->phase(), ExportStore::Phase::finished(501));
    EXPECT_EQ(runAll(QStringLiteral("SELECT 1")), (QStringList{"put back IntervalStyle", "rows"}));
    EXPECT_EQ(store->messages().front().statementRange, std::nullopt);

    // Values that keep the forms run, and hold: nothing is put back behind them.
    EXPECT_EQ(runAll(QStringLiteral("SET DateStyle = 'ISO, YMD'; SET IntervalStyle TO Postgres; SET NAMES 'utf-8'; "
                                    "SELECT set_config('extra_float_digits', '2', false); INSERT INTO ds VALUES "
                                    "('accepted', '2024-02-03'::date::text || ' ' || (0.1::float8 + "
                                    "0.2::float8)::text)")),
              (QStringList{"OK", "OK", "OK", "rows", "OK"}));
    EXPECT_EQ(tabSettings(), (QStringList{"ISO, YMD", "postgres", "UTF8", "2"}));
    EXPECT_EQ(queryText(owner.get(), QStringLiteral("SELECT v FROM ds WHERE k = 'accepted'")),
              QStringLiteral("2024-02-03 0.30000000000000004"));
}

TEST_F(SQLEditorKeptSettingsTest, ValuesAreJudgedAsTheServerReadsThem)
{
    if (!connection)
        return;
    // Each statement runs on a plain session of the same database brought to the tab's forms: the
    // tab refuses exactly those the server takes and that leave a setting away from its form, and
    // a client_encoding other than UTF8 the server would refuse too.
    const struct {
        const char *sql;
        bool serverRefusesItToo = false;
    } statements[] = {
        {"SET DateStyle = ISO"},
        {"SET DateStyle = 'DMY'"},
        {"SET DateStyle TO euro"},
        {"SET DateStyle = US, ISO"},
        {"SET DateStyle = 'iso, ymd'"},
        {"SET DateStyle = \"SQL\""},
        {"SET DateStyle = postgres"},
        {"SET DateStyle = 'PostgresX, MDY'"},
        {"SET DateStyle = 'German'"},
        {"SET DateStyle = 'ISO, SQL'"},
        {"SET DateStyle = 'ISO, Nonsense'"},
        {"SET DateStyle = DEFAULT"},
        {"SET DateStyle = 'ISO, DEFAULT'"},
        {"SET DateStyle = 'default'"},
        {"RESET DateStyle"},
        {"SET IntervalStyle = POSTGRES"},
        {"SET IntervalStyle = 'postgres_verbose'"},
        {"SET IntervalStyle = sql_standard"},
        {"SET IntervalStyle = 'nonsense'"},
        {"SET IntervalStyle TO DEFAULT"},
        {"SET client_encoding = 'utf-8'"},
        {"SET client_encoding = 'Unicode'"},
        {"SET client_encoding = 'UTF_8'"},
        {"SET client_encoding = 'LATIN1'"},
        {"SET client_encoding = win1252"},
        {"SET client_encoding = 'SQL_ASCII'"},
        {"SET client_encoding = 'MULE_INTERNAL'", true},
        {"SET client_encoding = 'nonsense'", true},
        {"SET NAMES 'utf8'"},
        {"RESET client_encoding"},
        {"SET extra_float_digits = 3"},
        {"SET extra_float_digits = 1"},
        {"SET extra_float_digits = '0x2'"},
        {"SET extra_float_digits = 0"},
        {"SET extra_float_digits = -15"},
        {"SET extra_float_digits = 0.4"},
        {"SET extra_float_digits = 0.6"},
        {"SET extra_float_digits = 4"},
        {"SET extra_float_digits = 'x'"},
        {"SET extra_float_digits TO DEFAULT"},
        {"SELECT set_config('datestyle', 'SQL', false)"},
        {"SELECT set_config('IntervalStyle', 'postgres', true)"},
        {"SELECT set_config(E'Date\\x53tyle', E'\\123\\u0051L', false)"},
        {"SELECT \"set_config\"(U&'DateStyle', 'SQL', false)"},
        {"SET U&\"d!0061teStyle\" UESCAPE '!' = U&'\\+000053QL'"},
        {"SET U&\"\\0044ateStyle\" = U&'SQL'"},
        // Stored or planned, not run.
        {"EXPLAIN SELECT set_config('DateStyle', 'SQL', false)"},
        {"CREATE OR REPLACE TEMP VIEW v AS SELECT set_config('IntervalStyle', 'sql_standard', false)"},
        {"CREATE FUNCTION f() RETURNS text LANGUAGE sql RETURN set_config('extra_float_digits', '0', false)"},
        {"PREPARE p AS SELECT set_config('DateStyle', 'SQL', false)"},
        {"RESET ALL"},
        {"DISCARD ALL"},
    };
    // Opened after the database's defaults were set, as the tab's session was.
    const LibpqConnection plain = database->connect();
    int refusals = 0;
    for (const auto &[statement, serverRefusesItToo] : statements) {
        SCOPED_TRACE(statement);
        test::execute(plain.get(), QStringLiteral("SET DateStyle = ISO; SET IntervalStyle = postgres; "
                                                  "SET client_encoding = UTF8; SET extra_float_digits = 3"));
        // DISCARD ALL runs outside a block only.
        const bool inBlock = !QByteArrayView(statement).startsWith("DISCARD");
        if (inBlock)
            test::execute(plain.get(), QStringLiteral("BEGIN"));
        const LibpqResult ran(PQexec(plain.get(), statement));
        const LibpqResult read(PQexec(plain.get(), ReadSettings));
        const bool took = PQresultStatus(read.get()) == PGRES_TUPLES_OK;
        const auto value = [&](int column) { return QString::fromUtf8(PQgetvalue(read.get(), 0, column)); };
        const bool away = took
                          && (!value(0).startsWith(u"ISO") || value(1) != u"postgres" || value(2) != u"UTF8"
                              || value(3).toInt() < 1);
        if (inBlock)
            test::execute(plain.get(), QStringLiteral("ROLLBACK"));
        const bool refused = !connection->keptSettingsChangedBy(QString::fromLatin1(statement)).isEmpty();
        EXPECT_EQ(refused, away || serverRefusesItToo)
            << (took ? value(0) + u'|' + value(1) + u'|' + value(2) + u'|' + value(3)
                     : QString::fromUtf8(PQerrorMessage(plain.get())))
                   .toStdString();
        refusals += refused;
    }
    EXPECT_GT(refusals, 0);
}

} // namespace
