/*
 * Runs the text that PostgresSQLDialect builds on a live PostgreSQL server and compares what comes
 * back, in the server's own text output. Each test opens its own connection, checks it before the
 * first statement and sets the session settings that its expected text depends on. Statements go
 * through run, which hands back either a result or the server's message; exec and scalar sit on
 * top of it and turn a message into a test failure. Tables are temporary, so they vanish with the
 * session and no cleanup is needed after a failed test.
 */
#include "core/postgres/PostgresSQLDialect.h"
#include "support/LibpqConnection.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <libpq-fe.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace pelidor;

namespace {

using Connection = test::LibpqConnection;
using Result = test::LibpqResult;

Connection connect(const test::PostgresService &pg)
{
    return test::connectLibpq(pg);
}

// Runs a statement with text parameters; on failure returns the server's message instead.
struct Outcome {
    // Holds no result after a failure, so callers look at the error before they read rows.
    Result result;
    QString error;
};

// Parameters travel beside the statement and never become part of its text, which keeps the
// dialect's quoting the only quoting under test. A NULL parameter can't be passed, since each
// string is sent as a value.
Outcome run(PGconn *conn, const QString &sql, const QStringList &parameters = {})
{
    const QByteArray text = sql.toUtf8();
    std::vector<QByteArray> bytes;
    std::vector<const char *> values;
    for (const QString &p : parameters)
        bytes.push_back(p.toUtf8());
    // These pointers lead into the byte arrays above, which therefore have to stay alive and
    // unchanged until PQexecParams returns.
    for (const QByteArray &b : bytes)
        values.push_back(b.constData());
    // Without given types the server infers each parameter's type from the statement, so a cast
    // around a placeholder decides how its text is read. The final 0 asks for results as text.
    // PQexecParams accepts just one command per call, so a literal that ended early and let a
    // second command through would show up as an error.
    Result result(PQexecParams(conn, text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    // Queries report the first status and commands without rows, such as SET or CREATE, the
    // second; both count as success.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        return {nullptr, QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed()};
    return {std::move(result), {}};
}

void exec(PGconn *conn, const QString &sql)
{
    const Outcome outcome = run(conn, sql);
    // A fatal assertion needs a function returning void and leaves only this helper: the calling
    // test carries on with the failure recorded.
    ASSERT_TRUE(outcome.error.isEmpty()) << sql.toStdString() << ": " << outcome.error.toStdString();
}

// The first column of the first row as text, or nullopt for SQL NULL.
std::optional<QString> scalar(PGconn *conn, const QString &sql, const QStringList &parameters = {})
{
    const Outcome outcome = run(conn, sql, parameters);
    // A query without rows is a failure too, not a NULL.
    if (!outcome.error.isEmpty() || PQntuples(outcome.result.get()) < 1) {
        ADD_FAILURE() << sql.toStdString() << ": " << outcome.error.toStdString();
        // The placeholder text keeps a failure apart from nullopt, which callers expect where the
        // server should answer NULL.
        return QStringLiteral("<failed>");
    }
    // Has to be asked first, because PQgetvalue gives an empty string for NULL as well.
    if (PQgetisnull(outcome.result.get(), 0, 0))
        return std::nullopt;
    return QString::fromUtf8(PQgetvalue(outcome.result.get(), 0, 0));
}

Instant utcInstant(int year, int month, int day, int hour, int minute, int second, int microseconds)
{
    // QTime stops at milliseconds, so the microseconds are added to the whole seconds afterwards:
    // 2024-05-01 12:30:00 is 1714566600 s, and with 250'000 the instant is 1714566600250000.
    const QDateTime dt(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    return Instant::fromMicrosecondsSinceEpoch(dt.toSecsSinceEpoch() * 1'000'000 + microseconds);
}

} // namespace

// Literals are also run by sessions other than the program's own (an export, copied rows): they
// read the same with standard_conforming_strings off, and draw no escape_string_warning.
TEST(PostgresSQLDialectServerTest, LiteralsReadBackAsTheirValues)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const Connection conn = connect(pg);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK);
    QStringList notices;
    // libpq takes a plain function pointer, so the lambda captures nothing and reaches the list
    // through the argument passed along with it. Installed before the first statement, it gathers
    // the notices and warnings of the whole test.
    PQsetNoticeReceiver(
        conn.get(),
        [](void *into, const PGresult *result) {
            static_cast<QStringList *>(into)->append(QString::fromUtf8(PQresultErrorMessage(result)));
        },
        &notices);
    // The server prints timestamptz in the session's zone; the expected texts end in +00.
    exec(conn.get(), QStringLiteral("SET TimeZone = 'UTC'"));
    // With this on, a backslash in an ordinary quoted literal draws a warning while
    // standard_conforming_strings is off, and the warning lands in the list checked at the end.
    exec(conn.get(), QStringLiteral("SET escape_string_warning = on"));

    const PostgresSQLDialect d;
    struct Case {
        DBValue value;
        const char *type;
        std::optional<QString> expected; // the server's text output; nullopt for NULL
    };
    const Case cases[] = {
        {DBValue::null(), "integer", std::nullopt},
        {DBValue::boolean(true), "boolean", QStringLiteral("t")},
        {DBValue::integer(std::numeric_limits<qint64>::min()), "bigint", QStringLiteral("-9223372036854775808")},
        {DBValue::floating(0.1), "double precision", QStringLiteral("0.1")},
        {DBValue::floating(1e-05), "double precision", QStringLiteral("1e-05")},
        {DBValue::floating(1e16), "double precision", QStringLiteral("1e+16")},
        {DBValue::floating(std::nan("")), "double precision", QStringLiteral("NaN")},
        {DBValue::floating(-INFINITY), "double precision", QStringLiteral("-Infinity")},
        {DBValue::decimal(QStringLiteral("12.50")), "numeric", QStringLiteral("12.50")},
        {DBValue::string(QStringLiteral("it's a \\ back\\slash 'q' \"d\"\n\tŜ \U0001F418")), "text",
         QStringLiteral("it's a \\ back\\slash 'q' \"d\"\n\tŜ \U0001F418")},
        {DBValue::string(QStringLiteral("\\'); SELECT 1/0; --\\")), "text", QStringLiteral("\\'); SELECT 1/0; --\\")},
        {DBValue::string(QStringLiteral("\\x41\\n\\\\")), "text", QStringLiteral("\\x41\\n\\\\")},
        {DBValue::unsupported(QStringLiteral("text[]"), QStringLiteral("{\"a\\\\b\",\"c\\\"d\",NULL,\"NULL\"}")),
         "text[]", QStringLiteral("{\"a\\\\b\",\"c\\\"d\",NULL,\"NULL\"}")},
        {DBValue::date(QStringLiteral("2024-02-29")), "date", QStringLiteral("2024-02-29")},
        {DBValue::json(QStringLiteral("{\"a\": \"it's \\\\ \\\"x\\\"\"}")), "jsonb",
         QStringLiteral("{\"a\": \"it's \\\\ \\\"x\\\"\"}")},
        {DBValue::timestamp(utcInstant(2024, 5, 1, 12, 30, 0, 0)), "timestamptz",
         QStringLiteral("2024-05-01 12:30:00+00")},
        {DBValue::timestamp(utcInstant(2024, 5, 1, 12, 30, 0, 250'000)), "timestamptz",
         QStringLiteral("2024-05-01 12:30:00.25+00")},
        {DBValue::timestamp(utcInstant(2024, 5, 1, 12, 30, 0, 250'001)), "timestamptz",
         QStringLiteral("2024-05-01 12:30:00.250001+00")},
        {DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(-1)), "timestamptz",
         QStringLiteral("1969-12-31 23:59:59.999999+00")},
        {DBValue::timestamp(utcInstant(10000, 1, 1, 0, 0, 0, 0)), "timestamptz",
         QStringLiteral("10000-01-01 00:00:00+00")},
        {DBValue::uuid(QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"))), "uuid",
         QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
        {DBValue::bytes(QByteArray::fromHex("0027225cff")), "bytea", QStringLiteral("\\x0027225cff")},
        {DBValue::bytes({}), "bytea", QStringLiteral("\\x")},
        {DBValue::unsupported(QStringLiteral("point"), QStringLiteral("(1,2)")), "point", QStringLiteral("(1,2)")},
    };
    for (const char *setting : {"on", "off"}) {
        SCOPED_TRACE(setting);
        exec(conn.get(), QStringLiteral("SET standard_conforming_strings = ") + QLatin1String(setting));
        for (const auto &c : cases) {
            // Parenthesised, since a cast binds tighter than a leading minus.
            const QString sql = QStringLiteral("SELECT (%1)::%2").arg(d.literal(c.value), QLatin1String(c.type));
            // For the smallest bigint the bare cast would apply to 9223372036854775808, one more
            // than bigint holds, and fail before the minus was reached.
            EXPECT_EQ(scalar(conn.get(), sql), c.expected) << sql.toStdString();
        }
    }
    // One check covers both passes of the loop, so a warning under either setting fails the test.
    EXPECT_EQ(notices, QStringList());
}

TEST(PostgresSQLDialectServerTest, NamesRoundTripAsIdentifiers)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const Connection conn = connect(pg);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK);
    exec(conn.get(), QStringLiteral("SET standard_conforming_strings = on"));

    const PostgresSQLDialect d;
    // Each name would break or change if left unquoted: capitals would be folded, the dot would
    // split schema from table, and select is a keyword. With their suffixes they stay below the
    // server's usual limit of 63 bytes, beyond which the catalog would hold a shortened name.
    const QString names[] = {
        QStringLiteral("MyTable"),    QStringLiteral("a\"b"),
        QStringLiteral("\"\""),       QStringLiteral("it's"),
        QStringLiteral("a.b"),        QStringLiteral("select"),
        QStringLiteral("with space"), QStringLiteral("Ŝtraße \U0001F418"),
        QStringLiteral("x\\y"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString column = name + QStringLiteral(" Col");
        // Tables and indexes share one set of names within a schema, so the index can't reuse the
        // table's name.
        const QString index = name + QStringLiteral(" Idx");
        // pg_temp stands for the session's own temporary schema, whatever its real name is.
        const TableIdentifier table{QStringLiteral("pg_temp"), name};
        exec(conn.get(), QStringLiteral("CREATE TEMP TABLE %1 (%2 integer)")
                             .arg(d.quoteIdentifier(name), d.quoteIdentifier(column)));
        // The index name goes in without a schema, as CREATE INDEX demands; the index lands in its
        // table's schema, where the drop below finds it.
        exec(conn.get(), QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                             .arg(d.quoteIdentifier(index), d.qualifiedName(table), d.quoteIdentifier(column)));

        // The catalog holds exactly the names we wrote.
        EXPECT_EQ(scalar(conn.get(), QStringLiteral("SELECT relname FROM pg_class WHERE oid = to_regclass($1)"),
                         {d.quoteIdentifier(name)}),
                  name);
        // to_regclass parses its argument as SQL would, hence the quoted name. If it found no
        // table, no row would match and scalar would report a failure. The table's first column
        // has attnum 1.
        EXPECT_EQ(scalar(conn.get(),
                         QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass($1) "
                                        "AND attnum = 1"),
                         {d.quoteIdentifier(name)}),
                  column);

        exec(conn.get(),
             QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(d.qualifiedName(table), d.literal(DBValue::integer(7))));
        // A plain conversion of 7 would give 7, so reading 7x below proves that the USING
        // expression ran.
        exec(conn.get(), d.alterColumnTypeStatement(d.qualifiedName(table), column, QStringLiteral("text"),
                                                    QStringLiteral(" %1::text || 'x' ").arg(d.quoteIdentifier(column))));
        EXPECT_EQ(scalar(conn.get(),
                         QStringLiteral("SELECT %1 FROM %2").arg(d.quoteIdentifier(column), d.qualifiedName(table))),
                  QStringLiteral("7x"));

        exec(conn.get(), d.dropIndexStatement({QStringLiteral("pg_temp"), index}, table));
        // to_regclass answers NULL for a missing relation instead of raising an error, so nullopt
        // shows that the index is gone.
        EXPECT_EQ(scalar(conn.get(), QStringLiteral("SELECT to_regclass($1)::text"),
                         {d.qualifiedName({QStringLiteral("pg_temp"), index})}),
                  std::nullopt);
    }

    // The clause belongs in the subquery: outside it would limit the single row of the aggregate.
    // Offset 2 skips 1 and 2, and limit 3 keeps 3, 4 and 5.
    EXPECT_EQ(scalar(conn.get(), QStringLiteral("SELECT string_agg(g::text, ',') FROM "
                                                "(SELECT g FROM generate_series(1, 10) g ORDER BY g %1) s")
                                     .arg(d.limitClause(3, 2))),
              QStringLiteral("3,4,5"));
}

// An explicit cast to a type with a length cuts silently: hello as character(2) becomes he. The
// dialect's cast leaves the length out, so the whole value reaches the column and the column
// itself refuses, pads or rounds it.
TEST(PostgresSQLDialectServerTest, CastsKeepTheColumnsFullValue)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const Connection conn = connect(pg);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK);

    const PostgresSQLDialect d;
    struct Case {
        const char *columnType;
        QString input;
        QString stored;        // the server's text of the stored value, when it is accepted
        bool rejected = false; // the column's own modifier refuses the value
    };
    // Refusals are the telling cases: with its length in the cast, 101 would be padded to 1010 for
    // bit(4), and abcd cut to abc for character varying(3). Rounding is still the column's work,
    // as 12.345 stored as 12.35 shows.
    const Case cases[] = {
        {"character(5)", QStringLiteral("hello"), QStringLiteral("hello")},
        {"character(5)", QStringLiteral("hi"), QStringLiteral("hi   ")},
        {"character(2)", QStringLiteral("hello"), {}, true},
        {"character(3)[]", QStringLiteral("{abc,de}"), QStringLiteral("{abc,\"de \"}")},
        {"bit(4)", QStringLiteral("1010"), QStringLiteral("1010")},
        {"bit(4)", QStringLiteral("101"), {}, true},
        {"character varying(3)", QStringLiteral("abcd"), {}, true},
        {"numeric(10,2)", QStringLiteral("12.345"), QStringLiteral("12.35")},
        {"timestamp(0) with time zone", QStringLiteral("2024-05-01 12:30:00.6+00"),
         QStringLiteral("2024-05-01 12:30:01+00")},
    };
    exec(conn.get(), QStringLiteral("SET TimeZone = 'UTC'"));
    for (const auto &c : cases) {
        const QString type = QString::fromLatin1(c.columnType);
        SCOPED_TRACE(type.toStdString());
        exec(conn.get(), QStringLiteral("CREATE TEMP TABLE cast_target (v %1)").arg(type));
        // Uses run and not exec, since an error is the expected outcome for some cases. No
        // transaction block is open, so a refused insert doesn't stop the statements after it.
        const Outcome insert = run(conn.get(),
                                   QStringLiteral("INSERT INTO cast_target VALUES (%1)")
                                       .arg(d.castExpression(d.parameterPlaceholder(1), type)),
                                   {c.input});
        if (c.rejected) {
            EXPECT_FALSE(insert.error.isEmpty());
        } else {
            EXPECT_TRUE(insert.error.isEmpty()) << insert.error.toStdString();
            EXPECT_EQ(scalar(conn.get(), QStringLiteral("SELECT v FROM cast_target")), c.stored);
        }
        // The next case creates a table of the same name with another column type.
        exec(conn.get(), QStringLiteral("DROP TABLE cast_target"));
    }
}
