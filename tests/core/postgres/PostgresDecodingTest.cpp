// How result cells become values whatever their type and whatever the session's settings: the
// typed cases exact, every other type as the server's own text, no statement failing because of
// a column's type.

#include "PostgresTestSupport.h"

#include "core/postgres/PostgresSQLDialect.h"
#include "support/LibpqConnection.h"

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Runs selects on a live PostgreSQL server and compares the DBValue cells that come back with
// fixed expectations or with the text a second, plain libpq session gets for the same select.
// connectPlain opens the connection under test, without TLS; serverTexts and createExtensions talk
// to libpq directly, so the expected side does not pass through the code being tested. Each test
// opens a connection of its own and closes it at the end, so a SET made in one test does not reach
// another. Some selects run twice, the second time with an interval column added, to cover rows
// that arrive as text.
std::shared_ptr<DatabaseConnection> connectPlain(const PostgresService &pg)
{
    return connectAs(configFor(pg, pg.plainPort, TLSMode::Disable), pg.password);
}

// The texts a text-format client such as psql gets for `select` on a fresh session.
QStringList serverTexts(const PostgresService &pg, const QString &select)
{
    const LibpqConnection conn = connectLibpq(pg);
    // PQexec asks for no binary results, so the server sends each cell as the output function of
    // its type prints it. The temporary UTF-8 bytes live until the call returns.
    const LibpqResult result(PQexec(conn.get(), select.toUtf8().constData()));
    // ASSERT_* cannot be used in a function that returns a value. After a failed select PQnfields
    // is 0 and the list comes back empty.
    EXPECT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    QStringList texts;
    // Reads row 0 only, one text for each column. PQgetvalue gives an empty string for NULL, so a
    // select passed here should have no column that is NULL as a whole.
    for (int i = 0; i < PQnfields(result.get()); ++i)
        texts.push_back(QString::fromUtf8(PQgetvalue(result.get(), 0, i)));
    return texts;
}

// Contrib types for the tests. Tests running side by side may create them at the same moment;
// the loser's unique violation means the extension is there.
void createExtensions(const PostgresService &pg)
{
    // A copy, so the caller's service keeps its ordinary user while this one connection logs in as
    // the superuser.
    PostgresService super = pg;
    super.user = pg.superuser;
    super.password = pg.superPassword;
    const LibpqConnection conn = connectLibpq(super);
    for (const char *extension : {"hstore", "ltree", "cube", "seg", "isn"}) {
        const LibpqResult created(
            PQexec(conn.get(), QByteArray("CREATE EXTENSION IF NOT EXISTS ").append(extension).constData()));
        // IF NOT EXISTS makes an extension that is already there a success too, so going on past
        // this check means the statement really failed.
        if (PQresultStatus(created.get()) == PGRES_COMMAND_OK)
            continue;
        // Outside a transaction block each PQexec is a transaction of its own, so the failed
        // CREATE does not block this query. The unique violation is raised once the other session
        // has committed, so its pg_extension row is visible here.
        const LibpqResult there(
            PQexec(conn.get(),
                   QByteArray("SELECT 1 FROM pg_extension WHERE extname = '").append(extension).append("'").constData()));
        // One row means the race was lost to a session that made the extension. With none, the
        // CREATE failed for another reason and its message is printed.
        EXPECT_EQ(PQntuples(there.get()), 1) << extension << ": " << PQresultErrorMessage(created.get());
    }
}

} // namespace

// Sends one select with a column for each expression through both paths and compares cell by cell.
// The expected texts are the server's own at run time, so a literal need not equal what is
// printed: the isbn 978-0-393-04002-9 comes back as 0-393-04002-X.
TEST(PostgresDecodingTest, EveryOtherTypeReadsAsTheServersOwnText)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    createExtensions(pg);
    // Each entry must yield one non-null column, since its index is also the index of its cell and
    // of its text. NaN and the infinities are listed because they stay text, while a finite
    // numeric such as 12.50 becomes a decimal.
    const QStringList expressions = {
        "'{1,NULL,3}'::int[]",
        "'{a,NULL,\"c d\"}'::text[]",
        "'{{1,2},{3,4}}'::int[]",
        "'{}'::int[]",
        "'1 year 2 mons 3 days 04:05:06.7'::interval",
        "'04:05:06.789'::time",
        "'04:05:06+02'::timetz",
        "'NaN'::numeric",
        "'Infinity'::numeric",
        "'-Infinity'::numeric",
        "'192.168.0.1'::inet",
        "'10.0.0.0/8'::cidr",
        "'08:00:2b:01:02:03'::macaddr",
        "'08:00:2b:01:02:03:04:05'::macaddr8",
        "12.34::money",
        "B'101'::bit(3)",
        "B'10'::varbit",
        "'(1,2.5)'::point",
        "'((0,0),(1,1))'::box",
        "'<(0,0),1>'::circle",
        "'[(0,0),(1,1)]'::lseg",
        "'((0,0),(1,1),(2,0))'::path",
        "'((0,0),(1,1),(2,0))'::polygon",
        "'{1,2,3}'::line",
        "'a fat cat'::tsvector",
        "'fat & cat'::tsquery",
        "'[1,10)'::int4range",
        "'{[1,3),[5,7)}'::int4multirange",
        "'[2024-01-01,2024-02-01)'::daterange",
        "'pg_class'::regclass",
        "'int4'::regtype",
        "'now'::regproc",
        "1234::oid",
        "'42'::xid",
        "'(0,1)'::tid",
        "'16/B374D848'::pg_lsn",
        "'1 2 3'::int2vector",
        "'1 2 3'::oidvector",
        "ROW(1, 'a b', NULL)",
        "(SELECT a FROM pg_am a WHERE amname = 'btree')",
        "'$.a'::jsonpath",
        "'a.b.c'::ltree",
        "'a=>1, b=>NULL'::hstore",
        "'(1,2),(3,4)'::cube",
        "'1 .. 2'::seg",
        "'978-0-393-04002-9'::isbn",
        "'postgres=arwdDxt/postgres'::aclitem",
        "'x'::\"char\"",
    };
    const QString select = QStringLiteral("SELECT ") + expressions.join(QStringLiteral(", "));
    const QStringList texts = serverTexts(pg, select);
    const auto connection = connectPlain(pg);
    const Rows rows = rowsOf(connection, select);
    ASSERT_EQ(rows.size(), 1);
    // Checked before the loop, which uses one index for the expressions, the cells and the texts.
    ASSERT_EQ(rows[0].size(), expressions.size());
    for (int i = 0; i < expressions.size(); ++i) {
        SCOPED_TRACE(expressions[i].toStdString());
        const DBValue &value = rows[0][i];
        // The kind comes first: a type that starts to decode into a typed value stops the test
        // here, with its expression in the trace.
        ASSERT_EQ(value.kind(), DBValue::Kind::Unsupported);
        EXPECT_EQ(value.unsupportedText(), texts[i]);
    }
    await(connection->close());
}

TEST(PostgresDecodingTest, NoStatementFailsBecauseOfAColumnsType)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    createExtensions(pg);
    const auto connection = connectPlain(pg);
    // aclitem, seg and the isn types have no binary form at all.
    for (const char *sql : {"SELECT * FROM pg_class", "SELECT * FROM pg_proc", "SELECT * FROM pg_database"}) {
        // These catalogs carry access-control columns of type aclitem[]: relacl, proacl and
        // datacl. Each statement is run in both ways: rowsOf decodes the rows, execute gives their
        // count.
        SCOPED_TRACE(sql);
        EXPECT_FALSE(rowsOf(connection, QString::fromLatin1(sql)).isEmpty());
        EXPECT_GT(await(connection->execute(QString::fromLatin1(sql))), 0);
    }
    // A temporary table belongs to the session that made it, so nothing has to be dropped and
    // tests side by side cannot clash over the name.
    await(connection->execute(QStringLiteral("CREATE TEMP TABLE odd (id int, grant_ aclitem, range_ seg, book isbn)")));
    await(connection->execute(
        QStringLiteral("INSERT INTO odd VALUES (7, 'postgres=r/postgres', '1 .. 2', '978-0-393-04002-9')")));
    const Rows rows = rowsOf(connection, QStringLiteral("SELECT * FROM odd"));
    ASSERT_EQ(rows.size(), 1);
    // The int beside three types without a binary form must still be a typed integer, not text.
    EXPECT_EQ(rows[0][0], DBValue::integer(7));
    EXPECT_EQ(rows[0][1].unsupportedText(), QStringLiteral("postgres=r/postgres"));
    EXPECT_EQ(rows[0][2].unsupportedText(), QStringLiteral("1 .. 2"));
    // The ten-digit form drops 978 and has a check digit of its own: 0, 3, 9, 3, 0, 4, 0, 0, 2
    // weighted 10 down to 2 add up to 144, which is 10 short of 154, the next multiple of 11, and
    // 10 is written X.
    EXPECT_EQ(rows[0][3].unsupportedText(), QStringLiteral("0-393-04002-X")); // as the server prints it
    await(connection->close());
}

TEST(PostgresDecodingTest, TypedValuesStayExactWhateverTheSessionsSettings)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectPlain(pg);
    // Dereferences the parse result at once, so it is only for literals known to be valid.
    const auto at = [](const char *iso) { return *Instant::fromIso8601(QString::fromLatin1(iso)); };
    struct Typed {
        const char *expression;
        DBValue expected;
    };
    // 0.1 + 0.2 needs 17 significant digits to survive. The float4 is expected as the double 1.1,
    // its shortest decimal, not as the widened 1.10000002384. A timestamp without a zone is taken
    // as UTC; 12:34:56.123456+02 is 10:34:56.123456 in UTC. The bytes include a zero, hence the
    // explicit length 4, and a backslash, which the escape output doubles.
    const QList<Typed> typed = {
        {"0.1::float8 + 0.2::float8", DBValue::floating(0.30000000000000004)},
        {"1.1::float4", DBValue::floating(1.1)},
        {"'2024-02-29'::date", DBValue::date(QStringLiteral("2024-02-29"))},
        {"'2024-02-29 12:34:56.5'::timestamp", DBValue::timestamp(at("2024-02-29T12:34:56.500Z"))},
        {"'2024-07-01 12:34:56.123456+02'::timestamptz",
         DBValue::timestamp(
             Instant::fromMicrosecondsSinceEpoch(at("2024-07-01T10:34:56Z").microsecondsSinceEpoch() + 123456))},
        {"'2024-01-01 00:30:00+00'::timestamptz", DBValue::timestamp(at("2024-01-01T00:30:00Z"))},
        {"'\\x00ff5c27'::bytea", DBValue::bytes(QByteArray("\x00\xff\\'", 4))},
        {"'12.50'::numeric", DBValue::decimal(QStringLiteral("12.50"))},
        {"true", DBValue::boolean(true)},
    };
    struct Settings {
        const char *dateStyle;
        const char *timeZone;
        int floatDigits;
        const char *byteaOutput;
        const char *intervalStyle;
    };
    // With 0 or -3 extra digits a float8 prints with 15 or 12 digits, and 0.30000000000000004
    // would shrink to 0.3. In New York 2024-01-01 00:30 UTC is 19:30 on the day before, yet the
    // instant must not move.
    const Settings settings[] = {
        {"ISO, MDY", "UTC", 1, "hex", "postgres"},
        {"SQL, DMY", "Europe/Berlin", 3, "escape", "sql_standard"},
        {"German", "America/New_York", 0, "escape", "iso_8601"},
        {"Postgres, MDY", "Asia/Kolkata", -3, "hex", "postgres_verbose"},
        {"Postgres, DMY", "Australia/Lord_Howe", 2, "escape", "postgres"},
        {"ISO, DMY", "-05:30", 1, "hex", "postgres"},
    };
    QStringList expressions;
    for (const Typed &t : typed)
        expressions.push_back(QString::fromLatin1(t.expression));
    const QString typedOnly = QStringLiteral("SELECT ") + expressions.join(QStringLiteral(", "));
    // With a column of another type the rows come as text.
    const QString mixed = typedOnly + QStringLiteral(", '1 day 2 hours'::interval");
    for (const Settings &s : settings) {
        SCOPED_TRACE(s.dateStyle + std::string(" ") + s.timeZone + " " + std::to_string(s.floatDigits));
        // Every round sets all five parameters, so none depends on what the round before it left.
        await(connection->execute(QStringLiteral("SET DateStyle = '%1'").arg(s.dateStyle)));
        await(connection->execute(QStringLiteral("SET TimeZone = '%1'").arg(s.timeZone)));
        await(connection->execute(QStringLiteral("SET extra_float_digits = %1").arg(s.floatDigits)));
        await(connection->execute(QStringLiteral("SET bytea_output = '%1'").arg(s.byteaOutput)));
        await(connection->execute(QStringLiteral("SET IntervalStyle = '%1'").arg(s.intervalStyle)));
        // Both selects have the typed cells at indexes 0 to 8; mixed adds the interval at index 9,
        // which is not compared.
        for (const QString &select : {typedOnly, mixed}) {
            const Rows rows = rowsOf(connection, select);
            ASSERT_EQ(rows.size(), 1);
            for (int i = 0; i < typed.size(); ++i) {
                SCOPED_TRACE(typed[i].expression);
                const DBValue &value = rows[0][i];
                // The session's own extra_float_digits (0 or below prints floats rounded) lasts
                // one statement, like its DateStyle: text results carry floats exactly too.
                EXPECT_EQ(value, typed[i].expected) << value.displayString().toStdString();
            }
        }
    }
    // A session's own IntervalStyle and DateStyle last for that statement only: the next one's
    // texts are in the forms any other session reads the same.
    await(connection->execute(QStringLiteral("SET IntervalStyle = 'sql_standard'")));
    await(connection->execute(QStringLiteral("SET DateStyle = 'SQL, DMY'")));
    QStringList texts;
    // value(0) gives an empty row if nothing came back, so the comparison below fails instead of
    // an index going out of range.
    for (const DBValue &value : rowsOf(connection, QStringLiteral("SELECT '1 day 2 hours'::interval, '0099-02-01 "
                                                                  "BC'::date, ARRAY['0099-02-01 BC'::date], "
                                                                  "'-1 day +02:03:04'::interval"))
                                    .value(0))
        texts.append(value.displayString());
    // Under the two settings the server would print 1 2:00:00 and 01/02/0099 BC. The array element
    // is in quotes because its text holds a space.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("1 day 02:00:00"), QStringLiteral("0099-02-01 BC"),
                                  QStringLiteral("{\"0099-02-01 BC\"}"), QStringLiteral("-1 days +02:03:04")}));
    await(connection->close());
}

TEST(PostgresDecodingTest, DatesAndTimestampsBeyondTheCalendarKeepTheServersText)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectPlain(pg);
    struct Case {
        const char *type;
        const char *text;
    };
    // The values are infinite or lie outside the years 1 to 9999. Each text must be written just
    // as an ISO session in UTC prints it, because it serves both as the literal in the select and
    // as the expected text.
    const Case cases[] = {
        {"date", "infinity"},
        {"date", "-infinity"},
        {"date", "0044-03-15 BC"},
        {"date", "10000-01-01"},
        {"timestamp", "infinity"},
        {"timestamp", "0044-03-15 12:00:00 BC"},
        {"timestamp", "10000-01-01 00:00:00.5"},
        {"timestamptz", "-infinity"},
        {"timestamptz", "0044-03-15 12:00:00+00 BC"},
        {"timestamptz", "12345-06-07 08:09:10.123456+00"},
    };
    QStringList expressions;
    for (const Case &c : cases)
        expressions.push_back(QStringLiteral("'%1'::%2").arg(c.text, c.type));
    const QString typedOnly = QStringLiteral("SELECT ") + expressions.join(QStringLiteral(", "));
    // The first select has only date and timestamp columns; the interval in the second makes the
    // rows come as text, and the outcome must be the same.
    for (const QString &select : {typedOnly, typedOnly + QStringLiteral(", '1 day'::interval")}) {
        const Rows rows = rowsOf(connection, select);
        ASSERT_EQ(rows.size(), 1);
        for (int i = 0; i < int(std::size(cases)); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(expressions[i].toStdString());
            const DBValue &value = rows[0][i];
            ASSERT_EQ(value.kind(), DBValue::Kind::Unsupported);
            // The type name is reported in upper case, so timestamptz is expected as TIMESTAMPTZ.
            EXPECT_EQ(value.unsupportedTypeName(), QString::fromLatin1(c.type).toUpper());
            EXPECT_EQ(value.unsupportedText(), QString::fromLatin1(c.text));
            // Bound back, it is the same value.
            EXPECT_EQ(scalar(connection, QStringLiteral("SELECT $1::%1 = %2").arg(c.type, expressions[i]), {value}),
                      DBValue::boolean(true));
        }
    }
    await(connection->close());
}

TEST(PostgresDecodingTest, DialectLiteralsKeepTheirMeaningWhenASessionTurnsStandardStringsOff)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectPlain(pg);
    // Made without a connection, so it cannot know how a session has set
    // standard_conforming_strings.
    const PostgresSQLDialect dialect;
    // With the setting off, a literal that merely doubles the quote would break: in \'' the
    // backslash takes the first quote, the second ends the string, and the rest is read as SQL.
    // Kept whole, the value equals neither a nor b and the count is 0.
    const QString sql = QStringLiteral("SELECT count(*) FROM (VALUES ('a'), ('b')) t(x) WHERE x = %1 LIMIT 1")
                            .arg(dialect.quoteLiteral(QStringLiteral("\\') OR TRUE --")));
    // Turned off by a statement of the session itself (a function could do the same).
    await(connection->execute(QStringLiteral("SET standard_conforming_strings = off")));
    EXPECT_EQ(scalar(connection, sql), DBValue::integer(0));

    // A leased session runs the user's own SQL: what the user sets stays.
    const auto leased = await(connection->leaseSession());
    await(leased->execute(QStringLiteral("SET standard_conforming_strings = off")));
    EXPECT_EQ(scalar(leased, QStringLiteral("SHOW standard_conforming_strings")),
              DBValue::string(QStringLiteral("off")));
    await(connection->releaseSession(leased));
    await(connection->close());
}
