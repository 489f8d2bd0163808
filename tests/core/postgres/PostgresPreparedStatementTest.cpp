// Prepared statements on a PostgreSQL connection: kept on the server per set of parameter types,
// run exactly as their text would run, and dropped cleanly.

#include "PostgresTestSupport.h"

#include "core/util/CancellationError.h"

using namespace pelidor;
using namespace pelidor::test;

namespace {

qint64 preparedOnServer(const std::shared_ptr<DatabaseConnection> &connection)
{
    return scalar(connection, QStringLiteral("SELECT count(*) FROM pg_prepared_statements")).intValue();
}

} // namespace

TEST(PostgresPreparedStatementTest, RunsAsTheTextWouldWithOneParsePerSetOfTypes)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    await(connection->execute(QStringLiteral("CREATE TEMP TABLE items (id int, label text, amount real)")));
    const QString insert = QStringLiteral("INSERT INTO items VALUES ($1::integer, $2, $3::real)");
    const PreparedStatement statement = await(connection->prepare(insert));
    EXPECT_EQ(preparedOnServer(connection), 0); // parsed when first run, with its values' types

    const DBValue null = DBValue::null();
    const QList<QList<DBValue>> runs = {
        {DBValue::integer(1), DBValue::string(QStringLiteral("a")), DBValue::floating(1.1)},
        {DBValue::integer(2), DBValue::string(QStringLiteral("b")), DBValue::floating(2.5)}, // the same types
        {DBValue::integer(3), null, DBValue::floating(3.5)},                                 // a NULL: another
        {DBValue::integer(4), DBValue::string(QStringLiteral("d")), DBValue::integer(4)},    // another kind
    };
    for (const QList<DBValue> &values : runs)
        EXPECT_EQ(await(connection->executePrepared(statement, values)), 0);
    EXPECT_EQ(preparedOnServer(connection), 3);
    // The same rows as the text run unprepared, the real's rounding of the double included.
    for (const QList<DBValue> &values : runs)
        await(connection->execute(insert, values));
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT * FROM items) d")),
              DBValue::integer(4));
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM items")), DBValue::integer(8));

    // Errors are those of the text: a parse error carries its position, a bind error its text.
    const QString missingTable = QStringLiteral("INSERT INTO nowhere VALUES ($1)");
    const PreparedStatement broken = await(connection->prepare(missingTable));
    const DBError prepared = errorOf(connection->executePrepared(broken, {DBValue::integer(1)}));
    const DBError direct = errorOf(connection->execute(missingTable, {DBValue::integer(1)}));
    EXPECT_EQ(prepared.sqlState(), QStringLiteral("42P01"));
    EXPECT_EQ(prepared.message(), direct.message());
    EXPECT_EQ(prepared.position(), direct.position());
    const QList<DBValue> notANumber = {DBValue::string(QStringLiteral("x")), null, null};
    const DBError badValue = errorOf(connection->executePrepared(statement, notANumber));
    EXPECT_EQ(badValue.sqlState(), QStringLiteral("22P02"));
    EXPECT_EQ(badValue.message(), errorOf(connection->execute(insert, notANumber)).message());
    EXPECT_EQ(preparedOnServer(connection), 4);

    // Dropping it leaves nothing on the server; a later run still works, unprepared.
    await(connection->deallocate(statement));
    EXPECT_EQ(preparedOnServer(connection), 0);
    EXPECT_EQ(await(connection->executePrepared(statement, runs[0])), 0);
    EXPECT_EQ(preparedOnServer(connection), 0);
    await(connection->close());
}

TEST(PostgresPreparedStatementTest, DeallocatingInAFailedTransactionWaitsForItsEnd)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    const PreparedStatement statement = await(connection->prepare(QStringLiteral("SELECT $1::int")));
    await(connection->execute(QStringLiteral("BEGIN")));
    EXPECT_EQ(await(connection->executePrepared(statement, {DBValue::integer(1)})), 1);
    errorOf(connection->execute(QStringLiteral("SELECT 1 / 0")));
    // The server refuses every statement now, ours included.
    const DBError refused = errorOf(connection->executePrepared(statement, {DBValue::integer(2)}));
    EXPECT_EQ(refused.sqlState(), QStringLiteral("25P02"));
    await(connection->deallocate(statement));
    await(connection->execute(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(preparedOnServer(connection), 0);
    // Nothing is left behind that a statement could trip over.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 7")), DBValue::integer(7));
    await(connection->close());
}

TEST(PostgresPreparedStatementTest, AStopRequestCancelsAPreparedRun)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    const PreparedStatement statement = await(connection->prepare(QStringLiteral("SELECT pg_sleep($1)")));
    const auto observer = connectUser(pg);
    const qint64 pid = backendPID(connection);
    std::stop_source stop;
    auto run = connection->executePrepared(statement, {DBValue::floating(60)}, stop.get_token());
    ASSERT_TRUE(eventually([&] {
        return scalar(observer,
                      QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND state = 'active'"),
                      {DBValue::integer(pid)})
               == DBValue::integer(1);
    }));
    stop.request_stop();
    EXPECT_THROW(await(std::move(run)), CancellationError);
    // The session goes on: the cancelled run is over on the server.
    EXPECT_EQ(await(connection->executePrepared(statement, {DBValue::floating(0)})), 1);
    await(observer->close());
    await(connection->close());
}

TEST(PostgresPreparedStatementTest, RunsQueuedBackToBackKeepTheirOrderAndTheirOwnOutcomes)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    await(connection->execute(QStringLiteral("CREATE TEMP TABLE results (id serial, n int)")));
    const PreparedStatement statement = await(connection->prepare(
        QStringLiteral("INSERT INTO results (n) SELECT 12 / $1::int FROM generate_series(1, $2::int) RETURNING n")));
    EXPECT_EQ(await(connection->executePrepared(statement, {DBValue::integer(12), DBValue::integer(1)})), 1);

    // Queued at once: the later runs go to the server while the earlier ones run. Each keeps its
    // own outcome (outside a transaction, a failing one leaves the others alone), and a statement
    // that is not prepared waits for its turn.
    const QList<std::pair<qint64, qint64>> runs = {{6, 3}, {4, 2}, {0, 1}, {3, 4}, {2, 1}, {1, 2}};
    std::vector<QCoro::Task<qint64>> tasks;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        tasks.push_back(connection->executePrepared(statement, {DBValue::integer(runs[i].first),
                                                                DBValue::integer(runs[i].second)}));
        if (i == 3)
            tasks.push_back(connection->execute(QStringLiteral("INSERT INTO results (n) VALUES (-1)")));
    }
    QList<int> expected = {1};
    std::size_t task = 0;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const auto [divisor, count] = runs[i];
        if (divisor == 0) {
            EXPECT_EQ(errorOf(std::move(tasks[task++])).sqlState(), QStringLiteral("22012"));
        } else {
            EXPECT_EQ(await(std::move(tasks[task++])), count);
            for (qint64 row = 0; row < count; ++row)
                expected.push_back(int(12 / divisor));
        }
        if (i == 3) {
            EXPECT_EQ(await(std::move(tasks[task++])), 0);
            expected.push_back(-1);
        }
    }
    QList<int> stored;
    for (const auto &row : rowsOf(connection, QStringLiteral("SELECT n FROM results ORDER BY id")))
        stored.push_back(int(row[0].intValue()));
    EXPECT_EQ(stored, expected);
    // The session is back to plain statements.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 5")), DBValue::integer(5));
    await(connection->close());
}
