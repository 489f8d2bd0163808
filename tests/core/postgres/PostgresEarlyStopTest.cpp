// Stopping a row stream early on a PostgreSQL connection: cancelled on the server outside a
// transaction block, read to the end inside one, and a cancel request that never reaches the
// statement after the one it was meant for.

#include "PostgresTestSupport.h"

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Reads `count` rows of a stream opened by `open`, then drops the stream.
QCoro::Task<int> readSome(QCoro::Task<QueryStream> open, int count)
{
    QueryStream stream = co_await std::move(open);
    int seen = 0;
    while (seen < count && co_await stream.rows.next())
        ++seen;
    co_return seen;
}

// A billion rows, produced one at a time (a set-returning function in the select list streams;
// one in FROM would be materialised first). Read to its end, it would take many minutes.
const QString Endless = QStringLiteral("SELECT generate_series(1, 1000000000) AS g");

} // namespace

TEST(PostgresEarlyStopTest, AStoppedStreamIsCancelledOnTheServerOutsideATransactionBlock)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    EXPECT_EQ(await(readSome(connection->queryCancellingOnStop(Endless), 501)), 501);
    // Free long before the rest could have been read; twice, so the second stop is no accident.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 2")), DBValue::integer(2));
    EXPECT_EQ(await(readSome(connection->queryCancellingOnStop(Endless), 1)), 1);
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 3")), DBValue::integer(3));
    await(connection->close());
}

TEST(PostgresEarlyStopTest, InsideATransactionBlockTheRestIsReadAndTheTransactionStaysUsable)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    await(connection->execute(QStringLiteral("CREATE TEMP TABLE seen (n int)")));
    await(connection->execute(QStringLiteral("BEGIN")));
    await(connection->execute(QStringLiteral("INSERT INTO seen VALUES (1)")));
    // Long enough that a cancel would reach it (and abort the transaction).
    EXPECT_EQ(await(readSome(connection->queryCancellingOnStop(QStringLiteral("SELECT generate_series(1, 3000000)")),
                             10)),
              10);
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM seen")), DBValue::integer(1));
    await(connection->execute(QStringLiteral("COMMIT")));
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM seen")), DBValue::integer(1));
    await(connection->close());
}

// The statement after a cancelled one is sent only once the cancel request is over, so the
// request cannot reach it, even when the cancelled statement ends on its own first.
TEST(PostgresEarlyStopTest, ACancelRequestNeverReachesTheNextStatement)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    const QString nextStatement = QStringLiteral("SELECT pg_sleep(0.2), 7");
    for (int round = 0; round < 3; ++round) {
        // A small result that is sent whole before the cancel request gets through.
        EXPECT_EQ(await(readSome(connection->queryCancellingOnStop(QStringLiteral("SELECT generate_series(1, 2000)")),
                                 1)),
                  1);
        const Rows afterStop = await(queryAll(connection, nextStatement));
        ASSERT_EQ(afterStop.size(), 1);
        EXPECT_EQ(afterStop.front().at(1), DBValue::integer(7));

        // A cancel asked for while a short statement runs.
        auto shortStatement = connection->execute(QStringLiteral("SELECT 1"));
        auto cancel = connection->cancelRunningQuery();
        auto after = connection->execute(nextStatement);
        EXPECT_EQ(await(std::move(shortStatement)), 1);
        await(std::move(cancel));
        EXPECT_EQ(await(std::move(after)), 1);
    }
    await(connection->close());
}
