// Statements on a PostgreSQL connection: binding, decoding, streaming, time-outs, cancellation.

#include "PostgresTestSupport.h"

#include "core/postgres/PostgresTypes.h"
#include "core/util/CancellationError.h"
#include "support/SSHServerSessions.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// A literal that does not parse records a test failure and yields a default Instant, so the caller
// goes on instead of reading an empty optional.
Instant instantAt(const char *iso)
{
    const auto instant = Instant::fromIso8601(QString::fromLatin1(iso));
    EXPECT_TRUE(instant.has_value()) << iso;
    return instant.value_or(Instant());
}

// A port on 127.0.0.1 whose first connection is relayed to the server at `targetPort`; every
// later one is accepted and never answered: a server that stopped taking new sessions.
class FirstConnectionRelay
{
public:
    // Binding to port 0 lets the kernel pick a free port, and getsockname reads the chosen one
    // back into the same address. If one of the three calls fails, m_port stays 0.
    explicit FirstConnectionRelay(int targetPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        // getsockname reads this as the size of the buffer and overwrites it with the size it
        // used, so it cannot be a constant.
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_listener, 16) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        // Started last: run() reads m_listener without a lock, so the socket has to be set up
        // before the thread exists.
        m_thread = std::thread([this, targetPort] { run(targetPort); });
    }
    // The order matters. The flag ends the loop in run(), the join waits for that, and then the
    // descriptors are closed. Closing them earlier would let the thread poll a number the process
    // may already have reused for something else.
    ~FirstConnectionRelay()
    {
        m_stop = true;
        m_thread.join();
        // The relay loop shuts sockets down but leaves them open, so each descriptor in this list
        // is closed once, here.
        for (const int fd : m_sockets)
            ::close(fd);
        ::close(m_listener);
    }
    // A copy would close the same descriptors a second time, and the running thread holds a
    // pointer to this one object.
    FirstConnectionRelay(const FirstConnectionRelay &) = delete;
    FirstConnectionRelay &operator=(const FirstConnectionRelay &) = delete;

    int port() const { return m_port; }
    // The connections accepted after the first.
    int held() const { return m_held; }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // One thread does the accepting and the copying in both directions. client and server are
    // either both set, while a pair is being relayed, or both -1.
    void run(int targetPort)
    {
        int client = -1;
        int server = -1;
        while (!m_stop) {
            // Rebuilt in each round: slot 0 is the listener, and slots 1 and 2 are the two ends of
            // the pair once there is one.
            std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
            if (client >= 0)
                watched.insert(watched.end(), {{client, POLLIN, 0}, {server, POLLIN, 0}});
            // The 20 ms limit is what lets the loop notice m_stop on idle sockets, and so bounds
            // how long the destructor waits in join. A time-out and a failed poll both lead back
            // to the check of the flag.
            if (::poll(watched.data(), nfds_t(watched.size()), 20) <= 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0)
                    continue;
                m_sockets.push_back(accepted);
                // A pair is already in place, so this socket is kept open and never read. The peer
                // sees its connect succeed and then waits for an answer. Data of the pair that was
                // ready in the same round is not lost: poll reports it again in the next one.
                if (client >= 0 || server >= 0) {
                    ++m_held;
                    continue;
                }
                server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                // Recorded before the connect, so that the destructor closes it even if the
                // connect fails and the thread returns.
                m_sockets.push_back(server);
                const sockaddr_in target = loopback(targetPort);
                if (::connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0)
                    return;
                // Set only once the server end is connected, so the loop never polls a client that
                // has nowhere to send to.
                client = accepted;
            }
            // In the round that made the pair, the list still holds just the listener, so nothing
            // is copied until the next poll.
            for (std::size_t i = 1; i < watched.size(); ++i) {
                // poll reports POLLHUP and POLLERR without being asked for them. They go through
                // recv as well, which then returns what is left, or zero or an error, and so leads
                // to the teardown below.
                if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // Up to 16 KiB are moved per round and direction. Whatever is left in the socket
                // makes the next poll return at once.
                char buffer[16384];
                const ssize_t n = ::recv(watched[i].fd, buffer, sizeof buffer, 0);
                const int other = watched[i].fd == client ? server : client;
                // Zero is an orderly end, a negative count an error, and a short send counts as a
                // failure too. MSG_NOSIGNAL turns a write to a closed peer into an error, where
                // SIGPIPE would end the test program. Both ends are shut down, so that each peer
                // sees the end of its connection.
                if (n <= 0 || ::send(other, buffer, size_t(n), MSG_NOSIGNAL) != n) {
                    ::shutdown(client, SHUT_RDWR);
                    ::shutdown(server, SHUT_RDWR);
                    // The break is needed: the rest of the watched list still names the old
                    // descriptors, while client and server no longer do, so the choice of the
                    // other end would come out as -1.
                    client = server = -1;
                    break;
                }
            }
        }
    }

    int m_listener = -1;
    int m_port = 0;
    // Written by the destructor and read by the relay's thread; m_held goes the other way, counted
    // by the thread and read by the test. Both are atomic because no lock covers them.
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_held = 0;
    std::vector<int> m_sockets; // the relay's thread only, until it was joined
    std::thread m_thread;
};

} // namespace

TEST(PostgresQueryTest, ServerErrorsCarrySQLStateAndPosition)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);

    const DBError syntax = errorOf(connection->query(QStringLiteral("SELECT * FORM nowhere")));
    EXPECT_EQ(syntax.stage(), DBError::Stage::Sql);
    EXPECT_EQ(syntax.sqlState(), QStringLiteral("42601"));
    // Positions count characters from 1: "SELECT" takes 1 to 6, the star is 8, and the F of FORM
    // is 10.
    EXPECT_EQ(syntax.position(), 10);
    EXPECT_EQ(syntax.message(), QStringLiteral("syntax error at or near \"FORM\""));

    const DBError missing = errorOf(connection->execute(QStringLiteral("DELETE FROM no_such_table")));
    EXPECT_EQ(missing.stage(), DBError::Stage::Sql);
    EXPECT_EQ(missing.sqlState(), QStringLiteral("42P01"));
    // "DELETE FROM " is 12 characters long, so the unknown table name starts at 13.
    EXPECT_EQ(missing.position(), 13);

    // An error after the first rows ends the stream; the rows before it stay delivered.
    auto failing = [&]() -> QCoro::Task<int> {
        // The divisor reaches zero at g = 500. Rows 1 to 499 come out before it, which is the
        // count expected below, and SQLSTATE 22012 is division by zero.
        QueryStream stream = co_await connection->query(
            QStringLiteral("SELECT 1 / (500 - g) FROM generate_series(1, 1000) g"));
        int seen = 0;
        try {
            while (co_await stream.rows.next())
                ++seen;
        } catch (const DBError &error) {
            EXPECT_EQ(error.stage(), DBError::Stage::Sql);
            EXPECT_EQ(error.sqlState(), QStringLiteral("22012"));
            co_return seen;
        }
        ADD_FAILURE() << "the stream ended without the error";
        co_return -1;
    };
    EXPECT_EQ(await(failing()), 499);

    // The session is still usable after all of these.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 2")), DBValue::integer(2));
    await(connection->close());
}

// execute returns the number of rows sent back, not the number changed. The INSERT and the plain
// UPDATE touch five rows and give 0, the same UPDATE with RETURNING gives 5, and id > 3 matches 4
// and 5 and gives 2.
TEST(PostgresQueryTest, ExecuteCountsReturnedRowsAndQueryReportsEmptyResults)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    EXPECT_EQ(await(connection->execute(QStringLiteral("CREATE TEMP TABLE items (id int PRIMARY KEY, n int)"))), 0);
    EXPECT_EQ(await(connection->execute(QStringLiteral("INSERT INTO items SELECT g, 0 FROM generate_series(1, 5) g"))),
              0);
    EXPECT_EQ(await(connection->execute(QStringLiteral("UPDATE items SET n = n + 1"))), 0);
    EXPECT_EQ(await(connection->execute(QStringLiteral("UPDATE items SET n = n + 1 RETURNING 1"))), 5);
    EXPECT_EQ(await(connection->execute(QStringLiteral("SELECT * FROM items WHERE id > $1"), {DBValue::integer(3)})), 2);

    // A command: no columns, no rows, and the server's tag.
    auto command = await(connection->query(QStringLiteral("INSERT INTO items VALUES (6, 0)")));
    EXPECT_TRUE(command.columns.isEmpty());
    // In an INSERT tag the last number is the row count. The tag and the columns are checked
    // before the stream is moved into readAll.
    EXPECT_EQ(command.commandTag, QLatin1String("INSERT 0 1"));
    EXPECT_TRUE(await(readAll(std::move(command))).isEmpty());
    // A query without rows: its columns, no rows.
    auto empty = await(connection->query(QStringLiteral("SELECT id, n FROM items WHERE false")));
    // An ASSERT, because the next line indexes the list and must not run on an empty one.
    ASSERT_EQ(empty.columns.size(), 2);
    EXPECT_EQ(empty.columns[0].name, QLatin1String("id"));
    EXPECT_EQ(empty.commandTag, QLatin1String("SELECT 0"));
    EXPECT_TRUE(await(readAll(std::move(empty))).isEmpty());
    await(connection->close());
}

TEST(PostgresQueryTest, DecodesEachTypeOfTheResult)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    struct Case {
        const char *expression;
        const char *typeName;
        DBValue expected; // an unsupported value: only its type name and that it has a text count
    };
    // Values are picked where a detour would show. -9007199254740993 is one past 2^53 in size,
    // which a double cannot hold, so decoding int8 through a double would change it.
    // 1.5::numeric(10,3) has to keep its scale and read "1.500". 12:34:56 at +02 is 10:34:56 in
    // UTC, and half a second before 1970 is -500000 microseconds, which covers a negative time
    // with a fraction.
    const QList<Case> cases = {
        {"true", "BOOLEAN", DBValue::boolean(true)},
        {"NULL::boolean", "BOOLEAN", DBValue::null()},
        {"(-2)::int2", "SMALLINT", DBValue::integer(-2)},
        {"2147483647::int4", "INTEGER", DBValue::integer(2147483647)},
        {"(-9007199254740993)::int8", "BIGINT", DBValue::integer(-9007199254740993LL)},
        {"1.5::float4", "REAL", DBValue::floating(1.5)},
        // A float4 is the double its own shortest text reads as.
        {"0.1::float4", "REAL", DBValue::floating(0.1)},
        {"0.1::float8", "DOUBLE PRECISION", DBValue::floating(0.1)},
        {"'-12345.6789'::numeric", "NUMERIC", DBValue::decimal(QStringLiteral("-12345.6789"))},
        {"0.000123::numeric", "NUMERIC", DBValue::decimal(QStringLiteral("0.000123"))},
        {"10000::numeric", "NUMERIC", DBValue::decimal(QStringLiteral("10000"))},
        {"1.5::numeric(10,3)", "NUMERIC", DBValue::decimal(QStringLiteral("1.500"))},
        {"0::numeric", "NUMERIC", DBValue::decimal(QStringLiteral("0"))},
        {"'123456789012345678901234567890.000000001'::numeric", "NUMERIC",
         DBValue::decimal(QStringLiteral("123456789012345678901234567890.000000001"))},
        {"'NaN'::numeric", "NUMERIC", DBValue::unsupported(QStringLiteral("NUMERIC"), QString())},
        {"'héllo'::text", "TEXT", DBValue::string(QStringLiteral("héllo"))},
        {"'v'::varchar(3)", "VARCHAR", DBValue::string(QStringLiteral("v"))},
        {"'n'::name", "NAME", DBValue::string(QStringLiteral("n"))},
        {"'ab'::char(3)", "BPCHAR", DBValue::string(QStringLiteral("ab "))},
        {"'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid", "UUID",
         DBValue::uuid(QUuid(QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")))},
        {"'{\"b\": [1, 2]}'::json", "JSON", DBValue::json(QStringLiteral("{\"b\": [1, 2]}"))},
        {"'{\"b\":2, \"a\":1}'::jsonb", "JSONB", DBValue::json(QStringLiteral("{\"a\": 1, \"b\": 2}"))},
        {"'2024-02-29'::date", "DATE", DBValue::date(QStringLiteral("2024-02-29"))},
        {"'infinity'::date", "DATE", DBValue::unsupported(QStringLiteral("DATE"), QString())},
        {"'2024-02-29 12:34:56.123456'::timestamp", "TIMESTAMP",
         DBValue::timestamp(instantAt("2024-02-29T12:34:56.123456Z"))},
        {"'2024-02-29 12:34:56.123456+02'::timestamptz", "TIMESTAMPTZ",
         DBValue::timestamp(instantAt("2024-02-29T10:34:56.123456Z"))},
        {"'1969-12-31 23:59:59.5+00'::timestamptz", "TIMESTAMPTZ",
         DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(-500'000))},
        {"'\\x00ff10'::bytea", "BYTEA", DBValue::bytes(QByteArray("\x00\xff\x10", 3))},
        {"'1 day'::interval", "INTERVAL", DBValue::unsupported(QStringLiteral("INTERVAL"), QString())},
        {"NULL::interval", "INTERVAL", DBValue::null()},
        {"'{1,2}'::int2[]", "SMALLINT[]", DBValue::unsupported(QStringLiteral("SMALLINT[]"), QString())},
        {"'1:2:'::txid_snapshot", "UNKNOWN 2970", DBValue::unsupported(QStringLiteral("UNKNOWN 2970"), QString())},
    };
    QStringList expressions;
    for (const Case &c : cases)
        expressions.push_back(QString::fromUtf8(c.expression));
    // The expressions become one SELECT list, so column i of the single row belongs to cases[i].
    // An expression that the server rejects fails the whole statement, not just its own case.
    auto stream = await(connection->query(QStringLiteral("SELECT ") + expressions.join(QStringLiteral(", "))));
    // Copied out first, because the stream is moved away on the next line.
    const QList<QueryColumn> columns = stream.columns;
    const Rows rows = await(readAll(std::move(stream)));
    // These three checks stop the test before the loop indexes rows and columns by the number of
    // cases.
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0].size(), cases.size());
    ASSERT_EQ(columns.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(columns[i].typeName, QLatin1String(c.typeName));
        const DBValue &value = rows[0][i];
        if (c.expected.kind() == DBValue::Kind::Unsupported) {
            ASSERT_EQ(value.kind(), DBValue::Kind::Unsupported);
            EXPECT_EQ(value.unsupportedTypeName(), c.expected.unsupportedTypeName());
            EXPECT_TRUE(value.unsupportedText().has_value());
        } else {
            EXPECT_EQ(value, c.expected) << value.displayString().toStdString();
        }
    }
    await(connection->close());
}

TEST(PostgresQueryTest, ColumnsNameTheirSourceTable)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    // Attribute numbers are not reassigned when a column is dropped. With "dropped" gone, a is
    // still 1 and b is still 3, so a position counted over the remaining columns would give 2 for
    // b and fail.
    await(connection->execute(QStringLiteral("CREATE TEMP TABLE sourced (a int, dropped int, b text)")));
    await(connection->execute(QStringLiteral("ALTER TABLE sourced DROP COLUMN dropped")));
    // The cast to int8 makes the server send the oid as a BIGINT, which is decoded to an integer
    // value.
    const qint64 oid = scalar(connection, QStringLiteral("SELECT 'sourced'::regclass::oid::int8")).intValue();
    auto stream = await(
        connection->query(QStringLiteral("SELECT b, a AS renamed, a + 1 AS computed, 'x' FROM sourced")));
    // The alias changes the name but not the source of a. An expression and a literal come from no
    // table column, so both the table and the attribute number are absent, and PostgreSQL names
    // the unnamed literal "?column?".
    const QList<QueryColumn> expected = {
        {QStringLiteral("b"), QStringLiteral("TEXT"), quint32(oid), qint16(3)},
        {QStringLiteral("renamed"), QStringLiteral("INTEGER"), quint32(oid), qint16(1)},
        {QStringLiteral("computed"), QStringLiteral("INTEGER"), std::nullopt, std::nullopt},
        {QStringLiteral("?column?"), QStringLiteral("TEXT"), std::nullopt, std::nullopt},
    };
    EXPECT_EQ(stream.columns, expected);
    await(connection->close());
}

// Each statement returns its parameter and, next to it, what pg_typeof says, so a value that
// survives the round trip under the wrong parameter type still fails.
TEST(PostgresQueryTest, BindsEveryKindOfValue)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    const Instant instant = Instant::fromMicrosecondsSinceEpoch(1'709'210'096'123'456);
    struct Case {
        const char *label;
        DBValue bound;
        const char *sql;
        DBValue expected;
    };
    // Kinds that are bound as text carry a cast in their SQL to reach their real type, while
    // pg_typeof looks at the bare $1 and so reports text. The timestamp case applies pg_typeof to
    // the cast, so there it reports the type of the cast. The last two cases select a literal
    // instead, since their point is the null itself.
    const Case cases[] = {
        {"bool", DBValue::boolean(true), "SELECT $1, pg_typeof($1)::text", DBValue::boolean(true)},
        {"int", DBValue::integer(-9007199254740993LL), "SELECT $1, pg_typeof($1)::text",
         DBValue::integer(-9007199254740993LL)},
        {"double", DBValue::floating(0.1), "SELECT $1, pg_typeof($1)::text", DBValue::floating(0.1)},
        {"decimal as text", DBValue::decimal(QStringLiteral("12.3400")), "SELECT $1::numeric, pg_typeof($1)::text",
         DBValue::decimal(QStringLiteral("12.3400"))},
        {"string", DBValue::string(QStringLiteral("it's \\ \"x\" é")), "SELECT $1, pg_typeof($1)::text",
         DBValue::string(QStringLiteral("it's \\ \"x\" é"))},
        {"date", DBValue::date(QStringLiteral("2024-02-29")), "SELECT $1::date, pg_typeof($1)::text",
         DBValue::date(QStringLiteral("2024-02-29"))},
        {"timestamp", DBValue::timestamp(instant), "SELECT $1::timestamptz, pg_typeof($1::timestamptz)::text",
         DBValue::timestamp(instant)},
        {"uuid", DBValue::uuid(QUuid(QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"))),
         "SELECT $1, pg_typeof($1)::text", DBValue::uuid(QUuid(QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")))},
        {"json", DBValue::json(QStringLiteral("{\"a\": [1, 2]}")), "SELECT $1::json, pg_typeof($1)::text",
         DBValue::json(QStringLiteral("{\"a\": [1, 2]}"))},
        {"bytes", DBValue::bytes(QByteArray("\x00\xff'\\", 4)), "SELECT $1, pg_typeof($1)::text",
         DBValue::bytes(QByteArray("\x00\xff'\\", 4))},
        {"unsupported with text", DBValue::unsupported(QStringLiteral("INTERVAL"), QStringLiteral("3 days")),
         "SELECT $1::interval::text, pg_typeof($1)::text", DBValue::string(QStringLiteral("3 days"))},
        {"unsupported without text", DBValue::unsupported(QStringLiteral("INTERVAL"), std::nullopt),
         "SELECT $1::interval, 'null'", DBValue::null()},
        {"null", DBValue::null(), "SELECT $1::int8, 'null'", DBValue::null()},
    };
    // Matched to the cases by position: a case added, removed or moved above needs the same change
    // here.
    const QStringList boundTypes = {
        QStringLiteral("boolean"),
        QStringLiteral("bigint"),
        QStringLiteral("double precision"),
        QStringLiteral("text"),
        QStringLiteral("text"),
        QStringLiteral("text"),
        QStringLiteral("timestamp with time zone"),
        QStringLiteral("uuid"),
        QStringLiteral("text"),
        QStringLiteral("bytea"),
        QStringLiteral("text"),
        QStringLiteral("null"),
        QStringLiteral("null"),
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const Rows rows = rowsOf(connection, QString::fromUtf8(c.sql), {c.bound});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0], c.expected) << rows[0][0].displayString().toStdString();
        EXPECT_EQ(rows[0][1], DBValue::string(boundTypes[i++]));
    }
    await(connection->close());
}

// With the session in New York, a conversion through the session's zone would move this February
// time by five hours, from 12:34 to 07:34, and fail the comparison.
TEST(PostgresQueryTest, TimestampsIgnoreTheSessionTimeZone)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    await(connection->execute(QStringLiteral("SET TimeZone = 'America/New_York'")));
    await(connection->execute(QStringLiteral("CREATE TEMP TABLE stamps (local timestamp, zoned timestamptz)")));
    const Instant instant = instantAt("2024-02-29T12:34:56.123456Z");
    // Midnight of 0001-01-01 in UTC, in microseconds before 1970: far outside what a 64-bit count
    // of nanoseconds could hold.
    const Instant ancient = Instant::fromMicrosecondsSinceEpoch(-62'135'596'800'000'000LL);
    // Each instant goes in twice, once with bare parameters and once with casts, which makes the
    // four rows read below.
    for (const Instant value : {instant, ancient}) {
        await(connection->execute(QStringLiteral("INSERT INTO stamps VALUES ($1, $2)"),
                                  {DBValue::timestamp(value), DBValue::timestamp(value)}));
        // The cast form the edit statements use reads the same.
        await(connection->execute(QStringLiteral("INSERT INTO stamps VALUES ($1::timestamp, $2::timestamptz)"),
                                  {DBValue::timestamp(value), DBValue::timestamp(value)}));
    }
    const Rows rows = rowsOf(connection, QStringLiteral("SELECT local, zoned, local::text FROM stamps"));
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // The rows are taken in the order they were inserted: 0 and 1 hold the recent instant, 2
        // and 3 the ancient one.
        const Instant expected = i < 2 ? instant : ancient;
        EXPECT_EQ(rows[i][0], DBValue::timestamp(expected)) << rows[i][0].displayString().toStdString();
        EXPECT_EQ(rows[i][1], DBValue::timestamp(expected)) << rows[i][1].displayString().toStdString();
    }
    // The text is made by the server, so it shows what was stored without relying on the client's
    // decoder. An error made alike in binding and decoding would cancel out in the checks above,
    // but not here.
    EXPECT_EQ(rows[0][2], DBValue::string(QStringLiteral("2024-02-29 12:34:56.123456")));
    EXPECT_EQ(rows[2][2], DBValue::string(QStringLiteral("0001-01-01 00:00:00")));
    // Before the common era.
    const qint64 firstDayOfTheEra = -62'135'596'800'000'000LL;
    // 86,400,000,000 microseconds are one day. The day before 0001-01-01 is the last of 1 BC,
    // since PostgreSQL's calendar has no year zero.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT $1::timestamp::text"),
                     {DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(firstDayOfTheEra - 86'400'000'000LL))}),
              DBValue::string(QStringLiteral("0001-12-31 00:00:00 BC")));
    await(connection->close());
}

TEST(PostgresQueryTest, RefusesTextThatLibpqWouldCut)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    // As a zero-terminated string this would end after "before", and the server would take the
    // shorter value without an error.
    const QString withNul = QStringLiteral("before") + QChar(0) + QStringLiteral("after");

    const DBError parameter = errorOf(
        connection->execute(QStringLiteral("SELECT $1::text"), {DBValue::string(withNul)}));
    EXPECT_EQ(parameter.stage(), DBError::Stage::Sql);
    EXPECT_TRUE(parameter.message().contains(QLatin1String("$1"))) << parameter.message().toStdString();
    EXPECT_TRUE(parameter.message().contains(QLatin1String("U+0000")));

    // Cut at the zero, this would still be a valid "SELECT 1", so the loss would go unnoticed if
    // the statement were sent.
    const DBError statement = errorOf(connection->query(QStringLiteral("SELECT 1") + QChar(0) + QStringLiteral("; x")));
    EXPECT_EQ(statement.stage(), DBError::Stage::Sql);
    EXPECT_TRUE(statement.message().contains(QLatin1String("U+0000")));

    // Bytes may hold zeros.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT length($1)"), {DBValue::bytes(QByteArray(3, '\0'))}),
              DBValue::integer(3));
    await(connection->close());
}

TEST(PostgresQueryTest, EarlyStopDiscardsTheRestAndKeepsTheStatementsEffect)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    await(connection->execute(
        QStringLiteral("CREATE TEMP TABLE doomed AS SELECT g AS id FROM generate_series(1, 5000) g")));

    auto readSome = [&]() -> QCoro::Task<int> {
        QueryStream stream = co_await connection->query(QStringLiteral("DELETE FROM doomed RETURNING id"));
        int seen = 0;
        // The count is tested first, so the loop stops after 501 rows without asking for another
        // one, far from the end of the 5000.
        while (seen < 501 && co_await stream.rows.next())
            ++seen;
        co_return seen; // the stream is dropped here
    };
    EXPECT_EQ(await(readSome()), 501);
    // The next statement runs after the rest was read: the delete was not rolled back.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM doomed")), DBValue::integer(0));
    await(connection->close());
}

// A connection runs one statement at a time, so a second one issued early has to wait its turn and
// must not mix with the rows of the first.
TEST(PostgresQueryTest, StatementsRunOneAfterAnother)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    auto first = await(connection->query(QStringLiteral("SELECT g FROM generate_series(1, 300000) g")));
    // Issued while the first one's rows are still coming: it waits for them.
    auto second = connection->execute(QStringLiteral("SELECT g FROM generate_series(1, 7) g"));
    // qWait keeps the event loop running, so the second statement had every chance to finish if
    // nothing held it back.
    QTest::qWait(200);
    EXPECT_FALSE(second.isReady());
    // The first result is read to its end before the second is awaited, because the second can
    // start only after that.
    const Rows rows = await(readAll(std::move(first)));
    EXPECT_EQ(rows.size(), 300000);
    EXPECT_EQ(rows.back(), (QList<DBValue>{DBValue::integer(300000)}));
    EXPECT_EQ(await(std::move(second)), 7);
    await(connection->close());
}

TEST(PostgresQueryTest, CancelEndsARunningStatement)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    // The connection under test is busy with the sleep, so its state has to be read over a second
    // session, by the process id taken beforehand.
    const auto observer = connectSuperuser(pg);
    const qint64 pid = backendPID(connection);
    auto sleeping = connection->execute(QStringLiteral("SELECT pg_sleep(30)"));
    // The cancel must not be sent before the server reports the statement as active. With nothing
    // running yet it would have no effect, and the sleep would last its full 30 s.
    ASSERT_TRUE(eventually([&] {
        return scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1::int"),
                      {DBValue::integer(pid)})
               == DBValue::string(QStringLiteral("active"));
    }));
    await(connection->cancelRunningQuery());
    const DBError error = errorOf(std::move(sleeping));
    EXPECT_EQ(error.stage(), DBError::Stage::Sql);
    // 57014 is PostgreSQL's code for a cancelled query. The error comes from the server, and the
    // session itself survives, as the next statement shows.
    EXPECT_EQ(error.sqlState(), QStringLiteral("57014"));
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 3")), DBValue::integer(3));

    // With nothing running, a cancel request does nothing.
    await(connection->cancelRunningQuery());
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 4")), DBValue::integer(4));
    await(connection->close());
    await(observer->close());
}

TEST(PostgresQueryTest, TimeOutCancelsTheStatement)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // The time-out also bounds connecting: long enough for a connect on a loaded machine.
    const auto connection = connectUser(pg, ConnectionTuning{.queryTimeout = 3.0, .maxSessions = 1});
    const auto observer = connectSuperuser(pg);
    const qint64 pid = backendPID(connection);
    // Either report counts as a time-out: the client's own message, or the server's 57014 for the
    // statement that was cancelled because of it.
    const auto timedOut = [](const DBError &error) {
        return error.stage() == DBError::Stage::Sql
               && (error.message() == QLatin1String("statement timed out after 3 s (client-side limit)")
                   || error.sqlState() == QLatin1String("57014"));
    };

    const DBError opening = errorOf(connection->query(QStringLiteral("SELECT pg_sleep(10)")));
    EXPECT_TRUE(timedOut(opening)) << opening.errorDescription().toStdString();
    // The caller hears of it only after the server has stopped.
    EXPECT_EQ(scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1::int"),
                     {DBValue::integer(pid)}),
              DBValue::string(QStringLiteral("idle")));

    // execute: the limit bounds the statement as a whole.
    const DBError whole = errorOf(
        connection->execute(QStringLiteral("SELECT g, repeat('x', 20000), pg_sleep(1) FROM generate_series(1, 6) g")));
    EXPECT_TRUE(timedOut(whole)) << whole.errorDescription().toStdString();

    // query: the limit bounds each wait for a row, never the total. Rows this wide are sent as
    // they are made, one every second, 6 s in all.
    const Rows slow = rowsOf(connection,
                             QStringLiteral("SELECT g, repeat('x', 20000), pg_sleep(1) FROM generate_series(1, 6) g"));
    EXPECT_EQ(slow.size(), 6);

    // A consumer that takes its time is not a server that does.
    auto patient = [&]() -> QCoro::Task<int> {
        QueryStream stream = co_await connection->query(QStringLiteral("SELECT g FROM generate_series(1, 100000) g"));
        co_await stream.rows.next();
        // The 4 s pause is longer than the limit of 3 s. If the clock ran while nobody asked for a
        // row, the loop below would throw.
        QTest::qWait(4000);
        // Starts at 1 for the row read before the pause, so that the total comes to 100000.
        int seen = 1;
        while (co_await stream.rows.next())
            ++seen;
        co_return seen;
    };
    EXPECT_EQ(await(patient()), 100000);
    await(connection->close());
    await(observer->close());
}

// Both statements share one session, so the second spends its time in the queue while the first
// one's rows are read. Were its 3 s counted from the call to execute, they would run out before it
// was sent.
TEST(PostgresQueryTest, ATimeOutStartsWhenItsStatementIsSent)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg, ConnectionTuning{.queryTimeout = 3.0, .maxSessions = 1});
    // A row every second: no wait reaches the limit, the whole result takes 6 s.
    QueryStream slow = await(
        connection->query(QStringLiteral("SELECT g, repeat('x', 20000), pg_sleep(1) FROM generate_series(1, 6) g")));
    // Queued behind it, longer than its own limit: it must neither time out nor cancel the first.
    auto queued = connection->execute(QStringLiteral("SELECT 1"));
    EXPECT_EQ(await(readAll(std::move(slow))).size(), 6);
    EXPECT_EQ(await(std::move(queued)), 1);
    await(connection->close());
}

TEST(PostgresQueryTest, AStopRequestEndsTheWaitAndCancelsTheStatementOnTheServer)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    const auto observer = connectSuperuser(pg);
    const qint64 pid = backendPID(connection);
    // Asked over the observer, because the connection under test may still be held by the
    // statement whose state is wanted.
    const auto stateOf = [&] {
        return scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1::int"),
                      {DBValue::integer(pid)});
    };

    const auto stoppedAfter = [](int milliseconds) {
        // Shared between the timer's callback and the caller, so the source lives until both are
        // done with it, whichever comes last. The timer fires from the event loop, so the request
        // arrives while the test is waiting.
        auto stop = std::make_shared<std::stop_source>();
        QTimer::singleShot(milliseconds, [stop] { stop->request_stop(); });
        return stop;
    };
    // query and execute alike: the call ends at once, and the server stops the statement.
    for (const bool streaming : {false, true}) {
        const auto stop = stoppedAfter(300);
        QElapsedTimer clock;
        clock.start();
        const QString sql = QStringLiteral("SELECT pg_sleep(30)");
        if (streaming)
            EXPECT_THROW(await(connection->query(sql, {}, stop->get_token()), 5'000), CancellationError);
        else
            EXPECT_THROW(await(connection->execute(sql, {}, stop->get_token()), 5'000), CancellationError);
        // The stop ended the wait, not the statement's own end 30 s later.
        EXPECT_LT(clock.elapsed(), 300 + 5'000);
        // Polled, not checked once: the call returns as soon as the stop is requested, and the
        // server may take a moment longer to end the statement.
        EXPECT_TRUE(eventually([&] { return stateOf() == DBValue::string(QStringLiteral("idle")); }, 5'000));
        EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 2")), DBValue::integer(2));
    }

    // A statement still waiting in the queue is taken back: it never runs, and the one ahead of
    // it goes on undisturbed.
    await(connection->execute(QStringLiteral("CREATE TEMP TABLE marks (x int)")));
    auto ahead = connection->execute(QStringLiteral("SELECT pg_sleep(1)"));
    std::stop_source stop;
    auto queued = connection->execute(QStringLiteral("INSERT INTO marks VALUES (1)"), {}, stop.get_token());
    // Long enough for the event loop to turn, yet well within the 1 s sleep ahead, so the INSERT
    // is still queued when its stop is requested.
    QTest::qWait(100);
    stop.request_stop();
    EXPECT_THROW(await(std::move(queued), 5'000), CancellationError);
    // One row and no error: the stop reached the queued statement alone. The empty table checked
    // next shows that the INSERT did not run later either.
    EXPECT_EQ(await(std::move(ahead)), 1);
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM marks")), DBValue::integer(0));
    await(connection->close());
    await(observer->close());
}

namespace {

// Guards the captured list, because Qt calls a message handler on whichever thread logs the
// message.
std::mutex capturedMutex;
QStringList captured;
QtMessageHandler priorMessageHandler = nullptr;

// Keeps warnings of one logging category and hands every message on to the handler that was there
// before, if there was one. The lock is released before that call, so the earlier handler does not
// run under it.
void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && context.category
        && QLatin1String(context.category) == QLatin1String("pelidor.postgres")) {
        std::lock_guard lock(capturedMutex);
        captured.push_back(message);
    }
    if (priorMessageHandler)
        priorMessageHandler(type, context, message);
}

} // namespace

// A statement given up through its stop token leaves its cancel request on the way, here to a
// server that never answers it. close() ends that request before it returns: a cancel session
// still connecting after its connection was closed could still be at it when the program exits.
TEST(PostgresQueryTest, CloseEndsACancelRequestStillOnItsWay)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // Declared before the connections and so destroyed after them, also when an ASSERT leaves the
    // test early.
    const FirstConnectionRelay relay(pg.plainPort);
    ConnectionConfig config = configFor(pg, relay.port(), TLSMode::Disable);
    // The relay listens on the IPv4 loopback address alone, so a host name that resolves to
    // something else would miss it.
    config.host = QStringLiteral("127.0.0.1");
    // This has to be the first connection through the relay, the one that is passed on to the
    // server. The cancel session comes later and is held.
    const auto connection = connectAs(config, pg.password);
    // Goes straight to the server. Through the relay it would be a later connection, get no answer
    // and add to held().
    const auto observer = connectAs(configFor(pg, pg.plainPort, TLSMode::Disable), pg.password);
    const qint64 pid = backendPID(connection);

    std::stop_source stop;
    auto sleeping = connection->execute(QStringLiteral("SELECT pg_sleep(30)"), {}, stop.get_token());
    // The stop has to find the statement running. One still waiting in the queue is taken back
    // without a cancel request, and the relay would have nothing to hold.
    ASSERT_TRUE(eventually(
        [&] {
            return scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1::int"),
                          {DBValue::integer(pid)})
                   == DBValue::string(QStringLiteral("active"));
        },
        60'000));
    stop.request_stop();
    EXPECT_THROW(await(std::move(sleeping)), CancellationError);
    // The relay has accepted the cancel session but sends it nothing, so the request is certain to
    // be unfinished when close() is called.
    ASSERT_TRUE(eventually([&] { return relay.held() == 1; }, 60'000)) << "no cancel request was made";

    await(connection->close());
    EXPECT_EQ(ownConnectionsTo(relay.port()), 0) << "a cancel session outlived the close";
    // The statement was never cancelled: end it, so that it does not outlast the test.
    EXPECT_EQ(scalar(observer, QStringLiteral("SELECT pg_terminate_backend($1::int)"), {DBValue::integer(pid)}),
              DBValue::boolean(true));
    await(observer->close());
}

TEST(PostgresQueryTest, TimeOutWithoutACancelWaitsForTheStatement)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // A role of its own, whose password changes after it connected: the cancel request's
    // session can then not log in, and the statement ends on its own.
    const auto admin = connectSuperuser(pg);
    // Roles belong to the whole server and outlast a connection, so the random number keeps this
    // one apart from a role left by another run.
    const QString role = QStringLiteral("pelidor_timeout_%1").arg(QRandomGenerator::global()->generate());
    const QString password = QStringLiteral("first-%1").arg(QRandomGenerator::global()->generate());
    const QString changed = QStringLiteral("second-%1").arg(QRandomGenerator::global()->generate());
    // PostgreSQL takes no bound parameters in CREATE ROLE, so the values are put into the text.
    // They consist of letters, digits, underscores and hyphens, so nothing in them can end the
    // quoted password early.
    await(admin->execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)));
    const auto connection = connectAs(configFor(pg, pg.tlsPort, TLSMode::Require, role), password,
                                      ConnectionTuning{.queryTimeout = 3.5, .maxSessions = 1});
    // A new password affects later logins, not sessions already open: the connection goes on
    // working, while the cancel session offers the old password and is refused.
    await(admin->execute(QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(role, changed)));

    {
        std::lock_guard lock(capturedMutex);
        captured.clear();
    }
    // Installed for this one statement and put back right after it, so warnings from setting up
    // and closing are not counted.
    priorMessageHandler = qInstallMessageHandler(captureWarnings);
    // The sleep of 5 s passes the limit of 3.5 s but ends by itself soon after, which is what lets
    // the call return without a working cancel.
    const DBError error = errorOf(connection->execute(QStringLiteral("SELECT pg_sleep(5)")));
    qInstallMessageHandler(priorMessageHandler);

    EXPECT_EQ(error.stage(), DBError::Stage::Sql);
    // The limit is 3.5 s and the message says 3: it shows whole seconds, with the fraction cut
    // off.
    EXPECT_EQ(error.message(), QLatin1String("statement timed out after 3 s (client-side limit)"));
    // The server reported no error for this statement, so there is neither an SQLSTATE nor a
    // position to pass on.
    EXPECT_FALSE(error.sqlState().has_value());
    EXPECT_FALSE(error.position().has_value());
    {
        std::lock_guard lock(capturedMutex);
        // Exactly one warning is expected for the failed cancel, and the ASSERT protects the calls
        // to front() below.
        ASSERT_EQ(captured.size(), 1);
        EXPECT_TRUE(captured.front().startsWith(QLatin1String("cancel request failed: authentication error: ")))
            << captured.front().toStdString();
        // The text of an authentication error goes to the log, so it must contain neither the
        // password that was tried nor the new one.
        EXPECT_FALSE(captured.front().contains(password) || captured.front().contains(changed));
    }
    await(connection->close());
    await(admin->execute(QStringLiteral("DROP ROLE %1").arg(role)));
    await(admin->close());
}
