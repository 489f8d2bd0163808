// Whether a query changes nothing when run, by the server's plan and catalog (functions that
// write, sequences, advisory locks, a view or a row-security check that calls one, aggregates,
// operators and casts, calls the plan does not print), a query read again
// read-only: a write refused, nothing left, the user's transaction block as it was; and a
// statement run again at the user's word: what it did stays, its failure leaves the block healthy.

#include "support/ServerSchemaTest.h"

#include "core/util/CancellationError.h"

#include <random>

using namespace pelidor;
using namespace pelidor::test;

namespace {

const char *const EffectsFixture[] = {
    "CREATE TABLE %1.log (id serial PRIMARY KEY, note text)",
    "CREATE SEQUENCE %1.seq",
    "CREATE FUNCTION %1.fx_ins_sql(text) RETURNS int LANGUAGE sql AS "
    "'INSERT INTO %1.log (note) VALUES ($1) RETURNING id'",
    "CREATE FUNCTION %1.fx_ins_pl(t text) RETURNS int LANGUAGE plpgsql AS "
    "'DECLARE i int; BEGIN INSERT INTO %1.log (note) VALUES (t) RETURNING id INTO i; RETURN i; END'",
    "CREATE FUNCTION %1.\"Fx Quoted\"(text) RETURNS int LANGUAGE sql AS "
    "'INSERT INTO %1.log (note) VALUES ($1) RETURNING id'",
    "CREATE FUNCTION %1.\"fx \"\"q\\\"(text) RETURNS int LANGUAGE sql AS 'SELECT nextval(''%1.seq'')::int'",
    "CREATE FUNCTION %1.fx_stable(int) RETURNS int LANGUAGE sql STABLE AS 'SELECT $1 + 1'",
    "CREATE FUNCTION %1.fx_immutable(int) RETURNS int LANGUAGE plpgsql IMMUTABLE AS 'BEGIN RETURN $1 * 2; END'",
    "CREATE VIEW %1.writing AS SELECT %1.fx_ins_sql('view') AS id",
    // Calls the plan of a read of these views does not print.
    "CREATE VIEW %1.writing_values AS VALUES (%1.fx_ins_sql('view values')), (2)",
    "CREATE VIEW %1.writing_limit AS SELECT g FROM generate_series(1, 3) g LIMIT %1.fx_ins_pl('view limit')",
    "CREATE VIEW %1.\"Over Writing\" AS SELECT * FROM %1.writing_values",
    "CREATE FUNCTION %1.fx_step(int, int) RETURNS int LANGUAGE sql AS 'SELECT nextval(''%1.seq'')::int'",
    "CREATE AGGREGATE %1.fx_agg(int) (SFUNC = %1.fx_step, STYPE = int)",
    "CREATE TABLE %1.guarded (id int)",
    "INSERT INTO %1.guarded VALUES (1)",
    "ALTER TABLE %1.guarded ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE %1.guarded FORCE ROW LEVEL SECURITY",
    "CREATE POLICY audited ON %1.guarded USING (%1.fx_ins_sql('policy') > 0)",
    "CREATE TABLE %1.guarded_limit (id int)",
    "ALTER TABLE %1.guarded_limit ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE %1.guarded_limit FORCE ROW LEVEL SECURITY",
    "CREATE POLICY audited ON %1.guarded_limit USING (id IN (SELECT g FROM generate_series(1, 3) g LIMIT "
    "%1.fx_ins_pl('policy limit')))",
    // Called by the planner to estimate a condition, where the plan shows a STABLE call.
    "CREATE FUNCTION %1.fx_stable_writer(int) RETURNS int LANGUAGE plpgsql STABLE AS "
    "'BEGIN PERFORM %1.fx_ins_pl(''planned''); RETURN $1; END'",
};

class PostgresStatementEffectsTest : public ServerSchemaTest
{
protected:
    PostgresStatementEffectsTest() : ServerSchemaTest(QStringLiteral("effects ")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        runInSchema(connection, EffectsFixture);
    }

    QString inSchema(const QString &text) const
    {
        return text.contains(QLatin1String("%1")) ? text.arg(quotedSchema()) : text;
    }
    QString inSchema(const char *sql) const { return inSchema(QString::fromUtf8(sql)); }
    void run(const char *sql) { await(connection->execute(inSchema(sql))); }
    std::optional<bool> hasNoEffects(const char *sql)
    {
        return await(connection->statementHasNoEffects(inSchema(sql)));
    }
    qint64 logged() { return scalar(connection, inSchema("SELECT count(*) FROM %1.log")).intValue(); }
    // Whether a statement of another session is sleeping in pg_sleep(600) on the server, as
    // `observer` sees it.
    static bool sleepingOnTheServer(const std::shared_ptr<DatabaseConnection> &observer)
    {
        return scalar(observer, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' "
                                               "AND query LIKE '%pg_sleep(600)%' AND pid <> pg_backend_pid()"))
                   .intValue()
               > 0;
    }
};

} // namespace

TEST_F(PostgresStatementEffectsTest, AQueryChangesNothingOnlyWhenEveryFunctionItsPlanCallsIsStableOrImmutable)
{
    if (!serverReady())
        return;
    const struct {
        const char *sql;
        bool hasNoEffects;
    } cases[] = {
        {"SELECT * FROM %1.log", true},
        {"SELECT g, md5(g::text) FROM generate_series(1, 10) g", true},
        {"SELECT %1.fx_stable(1), %1.fx_immutable(2), now(), lower('A'), count(*) FROM %1.log", true},
        {"SELECT COALESCE(NULL, 1), EXTRACT(year FROM now()), 'x'::varchar(10), SUBSTRING('abc' FROM 1 FOR 2)", true},
        {"SELECT * FROM %1.log WHERE id IN (SELECT id FROM %1.log) AND note IS DISTINCT FROM 'x'", true},
        // Calls written in literals are no calls.
        {"SELECT 'fx_ins_sql(1)' AS a, 'it''s nextval(' AS b", true},
        {"SELECT %1.fx_ins_sql('x')", false},
        {"SELECT %1.fx_ins_pl('x') FROM generate_series(1, 3)", false},
        {"SELECT %1.\"Fx Quoted\"('x')", false},
        {"SELECT %1.\"fx \"\"q\\\"('x')", false},
        {"SELECT nextval('%1.seq')", false},
        {"SELECT pg_advisory_lock(4242)", false},
        {"SELECT random()", false},
        {"SELECT * FROM %1.writing", false},
        {"WITH w AS (SELECT %1.fx_ins_sql('cte') AS id) SELECT * FROM w", false},
        {"SELECT %1.fx_agg(g) FROM generate_series(1, 3) g", false},
        {"SELECT * FROM %1.guarded", false},
        {"SELECT * FROM %1.log FOR UPDATE", false},
        // The planner runs it; the write is refused and nothing stays.
        {"SELECT * FROM %1.log WHERE id = %1.fx_stable_writer(1)", false},
        // Expressions the plan does not print, read from the statement's text.
        {"VALUES (%1.\"Fx Quoted\"('v')), (2)", false},
        {"SELECT g FROM generate_series(1, 3) g LIMIT %1.fx_ins_pl('limit')", false},
        {"SELECT sum(g) OVER (ORDER BY g ROWS BETWEEN nextval('%1.seq') PRECEDING AND CURRENT ROW) "
         "FROM generate_series(1, 3) g",
         false},
        {"SELECT * FROM (VALUES (1), (2)) v (x) ORDER BY x LIMIT 1 OFFSET 1", true},
        {"SELECT * FROM %1.writing_values", false},
        {"SELECT * FROM %1.writing_limit", false},
        {"SELECT * FROM %1.\"Over Writing\"", false},
        {"SELECT * FROM %1.guarded_limit", false},
        {"SELECT * FROM %1.log LIMIT 1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(hasNoEffects(c.sql), c.hasNoEffects);
    }
    EXPECT_EQ(logged(), 0) << "planned, never run";

    // Operators and casts that call a VOLATILE function, made inside a block so that no other
    // session sees them: an operator where it prints, or where a sub-select hides it; a cast
    // anywhere, since an implicit one prints not at all.
    run("BEGIN");
    run("CREATE FUNCTION %1.fx_eq(int, int) RETURNS bool LANGUAGE sql AS 'SELECT nextval(''%1.seq'') > 0'");
    run("CREATE OPERATOR %1.=== (FUNCTION = %1.fx_eq, LEFTARG = int, RIGHTARG = int)");
    EXPECT_EQ(hasNoEffects("SELECT 1 + 1"), true);
    EXPECT_EQ(hasNoEffects("SELECT 1 OPERATOR(%1.===) 2"), false);
    EXPECT_EQ(hasNoEffects("SELECT id FROM %1.log WHERE id > ALL (SELECT id FROM %1.log)"), false);
    run("CREATE TYPE %1.mood AS ENUM ('ok')");
    run("CREATE FUNCTION %1.fx_mood(%1.mood) RETURNS int LANGUAGE sql AS 'SELECT nextval(''%1.seq'')::int'");
    run("CREATE CAST (%1.mood AS int) WITH FUNCTION %1.fx_mood(%1.mood)");
    EXPECT_EQ(hasNoEffects("SELECT 1"), false);
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Active);
    run("ROLLBACK");

    // A failed block plans nothing.
    run("BEGIN");
    EXPECT_EQ(errorOf(connection->execute(QStringLiteral("SELECT 1 / 0"))).sqlState(), QStringLiteral("22012"));
    EXPECT_EQ(hasNoEffects("SELECT 1"), std::nullopt);
    run("ROLLBACK");
}

TEST_F(PostgresStatementEffectsTest, AReadAgainIsRefusedAnyWriteAndLeavesTheTransactionAsItWas)
{
    if (!serverReady())
        return;
    const auto readAgain = [&](QString sql, std::stop_token token = {}) -> QCoro::Task<Rows> {
        co_return co_await readAll(co_await connection->queryReadOnly(inSchema(sql), {}, token));
    };
    const auto transactionReadOnly = [&] {
        return scalar(connection, QStringLiteral("SHOW transaction_read_only")).text();
    };

    const std::shared_ptr<DatabaseConnection> observer = connectUser(pg);

    // Outside a block: read in a read-only transaction, and the session idle after it.
    EXPECT_EQ(await(readAgain("SELECT note FROM %1.log")), Rows{});
    EXPECT_EQ(errorOf(readAgain("SELECT %1.fx_ins_sql('idle')")).sqlState(), QStringLiteral("25006"));
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Idle);
    EXPECT_EQ(transactionReadOnly(), QStringLiteral("off"));

    // A read whose caller stops waiting before its turn is never sent (an advisory lock, which a
    // read-only transaction lets through, would show).
    const int key = int(std::random_device()() % 1'000'000'000) + 1;
    QCoro::Task<qint64> busy = connection->execute(QStringLiteral("SELECT pg_sleep(0.5)"));
    std::stop_source early;
    QCoro::Task<Rows> unsent = readAgain(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key), early.get_token());
    early.request_stop();
    EXPECT_THROW(await(std::move(unsent)), CancellationError);
    await(std::move(busy));
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Idle);
    EXPECT_EQ(scalar(observer,
                     QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = %1").arg(key))
                  .intValue(),
              0);

    // Inside a block, beside a savepoint of the user's own of the same name: the block goes on,
    // with the user's rows and savepoints, writable.
    run("BEGIN");
    run("INSERT INTO %1.log (note) VALUES ('mine')");
    run("SAVEPOINT \"_pelidor_reread\"");
    run("INSERT INTO %1.log (note) VALUES ('after')");
    EXPECT_EQ(await(readAgain("SELECT note FROM %1.log ORDER BY id")),
              (Rows{{DBValue::string(QStringLiteral("mine"))}, {DBValue::string(QStringLiteral("after"))}}));
    EXPECT_EQ(errorOf(readAgain("SELECT %1.fx_ins_pl('inside')")).sqlState(), QStringLiteral("25006"));
    EXPECT_EQ(errorOf(readAgain("SELECT 1 / 0")).sqlState(), QStringLiteral("22012"));
    // A read stopped while it runs is cancelled on the server; its savepoint takes the error.
    std::stop_source stop;
    QCoro::Task<Rows> sleeping = readAgain("SELECT pg_sleep(600)", stop.get_token());
    ASSERT_TRUE(eventually([&] { return sleepingOnTheServer(observer); }));
    stop.request_stop();
    EXPECT_THROW(await(std::move(sleeping)), CancellationError);
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Active);
    EXPECT_EQ(transactionReadOnly(), QStringLiteral("off"));
    run("ROLLBACK TO SAVEPOINT \"_pelidor_reread\"");
    EXPECT_EQ(rowsOf(connection, inSchema("SELECT note FROM %1.log")), Rows{{DBValue::string(QStringLiteral("mine"))}});

    run("ROLLBACK");

    // A SERIALIZABLE block whose first snapshot a read again takes keeps its conflict checks:
    // writes skewed against another block's are refused as they would be without the read.
    run("BEGIN ISOLATION LEVEL SERIALIZABLE");
    await(readAgain("SELECT count(*) FROM %1.log"));
    run("SELECT count(*) FROM %1.log WHERE note = 'other'");
    for (const char *sql : {"BEGIN ISOLATION LEVEL SERIALIZABLE", "SELECT count(*) FROM %1.log WHERE note = 'mine'",
                            "INSERT INTO %1.log (note) VALUES ('other')", "COMMIT"})
        await(observer->execute(inSchema(sql)));
    std::optional<QString> refused;
    try {
        run("INSERT INTO %1.log (note) VALUES ('mine')");
        run("COMMIT");
    } catch (const DBError &error) {
        refused = error.sqlState();
    }
    EXPECT_EQ(refused, QStringLiteral("40001"));
    run("ROLLBACK");
    run("DELETE FROM %1.log");

    // A failed block: nothing is sent, and the refusal is the server's.
    run("BEGIN");
    EXPECT_EQ(errorOf(connection->execute(QStringLiteral("SELECT 1 / 0"))).sqlState(), QStringLiteral("22012"));
    EXPECT_EQ(errorOf(readAgain("SELECT 1")).sqlState(), QStringLiteral("25P02"));
    run("ROLLBACK");
    EXPECT_EQ(logged(), 0);
    await(observer->close());
}

TEST_F(PostgresStatementEffectsTest, AStatementRunAgainAtTheUsersWordKeepsWhatItDidAndItsFailureLeavesTheBlockHealthy)
{
    if (!serverReady())
        return;
    const auto runAgain = [&](QString sql, std::stop_token token = {}) -> QCoro::Task<Rows> {
        co_return co_await readAll(co_await connection->queryGuardingBlock(inSchema(sql), token));
    };
    const std::shared_ptr<DatabaseConnection> observer = connectUser(pg);
    const auto committed = [&] { return scalar(observer, inSchema("SELECT count(*) FROM %1.log")).intValue(); };
    const auto notes = [&] { return rowsOf(connection, inSchema("SELECT note FROM %1.log ORDER BY id")); };
    const auto note = [](const char *text) { return QList<DBValue>{DBValue::string(QString::fromUtf8(text))}; };
    const char *const Failing = "SELECT %1.fx_ins_pl('failing'), 1 / (g - 2) FROM generate_series(1, 3) g";

    // Outside a block it runs as any statement: its writes commit with it, or go with its failure.
    EXPECT_EQ(await(runAgain(QStringLiteral("SELECT %1.fx_ins_pl('idle') FROM generate_series(1, 3)"))).size(), 3);
    EXPECT_EQ(errorOf(runAgain(QString::fromUtf8(Failing))).sqlState(), QStringLiteral("22012"));
    EXPECT_EQ(committed(), 3);
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Idle);
    run("DELETE FROM %1.log");

    // Inside a block, above a savepoint of the user's own of the same name: what it wrote stays in
    // the block; a failure, or a stop while it runs, undoes its own writes and the block goes on.
    run("BEGIN");
    run("INSERT INTO %1.log (note) VALUES ('mine')");
    run("SAVEPOINT \"_pelidor_rerun\"");
    run("INSERT INTO %1.log (note) VALUES ('after')");
    EXPECT_EQ(await(runAgain(QStringLiteral("SELECT %1.fx_ins_sql('again')"))).size(), 1);
    EXPECT_EQ(errorOf(runAgain(QString::fromUtf8(Failing))).sqlState(), QStringLiteral("22012"));
    std::stop_source stop;
    QCoro::Task<Rows> sleeping = runAgain(QStringLiteral("SELECT %1.fx_ins_pl('slept'), pg_sleep(600)"),
                                          stop.get_token());
    ASSERT_TRUE(eventually([&] { return sleepingOnTheServer(observer); }));
    stop.request_stop();
    EXPECT_THROW(await(std::move(sleeping)), CancellationError);
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Active);
    EXPECT_EQ(notes(), (Rows{note("mine"), note("after"), note("again")}));

    // Its savepoint is released before anything queued behind it runs: the user's own is the one a
    // ROLLBACK TO queued meanwhile reaches, taking back what came after it, the run again included.
    QCoro::Task<Rows> again = runAgain(QStringLiteral("SELECT %1.fx_ins_sql('queued')"));
    QCoro::Task<qint64> back = connection->execute(QStringLiteral("ROLLBACK TO SAVEPOINT \"_pelidor_rerun\""));
    EXPECT_EQ(await(std::move(again)).size(), 1);
    await(std::move(back));
    EXPECT_EQ(notes(), (Rows{note("mine")}));
    run("COMMIT");
    EXPECT_EQ(committed(), 1);

    // A failed block: nothing is sent, and the refusal is the server's.
    run("BEGIN");
    EXPECT_EQ(errorOf(connection->execute(QStringLiteral("SELECT 1 / 0"))).sqlState(), QStringLiteral("22012"));
    EXPECT_EQ(errorOf(runAgain(QStringLiteral("SELECT %1.fx_ins_pl('refused')"))).sqlState(), QStringLiteral("25P02"));
    run("ROLLBACK");
    EXPECT_EQ(committed(), 1);
    await(observer->close());
}
