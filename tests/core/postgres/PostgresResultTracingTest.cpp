// How many reads of a table one row of a statement's result draws on, from the server's plan:
// self-joins, CTEs, subqueries, views, partitions and inheritance, data changes with RETURNING
// (planned, never run), a table of the same name in another schema, the session's temporary
// tables; and inside a transaction block, which the trace and the description of the result's
// table leave as they were.

#include "support/ServerSchemaTest.h"

using namespace pelidor;
using namespace pelidor::test;

namespace {

const char *const TracingFixture[] = {
    "CREATE TABLE %T(It\"ems) (id int PRIMARY KEY, name text)",
    "INSERT INTO %T(It\"ems) SELECT i, 'n' || i FROM generate_series(1, 5) AS i",
    "CREATE TABLE %T(other) (id int PRIMARY KEY, name text)",
    "CREATE VIEW %T(shown) AS SELECT * FROM %T(It\"ems)",
    "CREATE TABLE %T(Parts) (id int PRIMARY KEY, name text) PARTITION BY RANGE (id)",
    "CREATE TABLE %T(Parts low) PARTITION OF %T(Parts) FOR VALUES FROM (0) TO (3)",
    "CREATE TABLE %T(Parts high) PARTITION OF %T(Parts) FOR VALUES FROM (3) TO (100) PARTITION BY RANGE (id)",
    "CREATE TABLE %T(Parts top) PARTITION OF %T(Parts high) FOR VALUES FROM (3) TO (100)",
    "INSERT INTO %T(Parts) SELECT i, 'p' || i FROM generate_series(1, 5) AS i",
    "CREATE TABLE %T(base) (id int PRIMARY KEY, name text)",
    "CREATE TABLE %T(kid) (extra int) INHERITS (%T(base))",
    "INSERT INTO %T(base) VALUES (1, 'b1')",
    "INSERT INTO %T(kid) VALUES (2, 'k2', 0)",
    // The same name in another schema.
    "CREATE TEMPORARY TABLE \"It\"\"ems\" (id int, name text)",
    "PREPARE self_join AS SELECT a.id, b.id FROM %T(It\"ems) a JOIN %T(It\"ems) b ON b.id = a.id + 1",
};

class PostgresResultTracingTest : public ServerSchemaTest
{
protected:
    PostgresResultTracingTest() : ServerSchemaTest(QStringLiteral("plan \"reads\" \u00e9 ")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        for (const char *sql : TracingFixture)
            await(connection->execute(expandTables(QString::fromUtf8(sql))));
    }

    quint32 oid(const QString &name) const
    {
        return quint32(
            scalar(connection, QStringLiteral("SELECT to_regclass($1)::oid::int8"), {DBValue::string(qualified(name))})
                .intValue());
    }

    std::optional<int> reads(const QString &sql, const QString &name)
    {
        return await(connection->sourceTableReadsPerRow(expandTables(sql), oid(name)));
    }
};

} // namespace

TEST_F(PostgresResultTracingTest, CountsTheReadsOneRowDrawsOn)
{
    const QString items = QStringLiteral("It\"ems");
    const struct {
        const char *sql;
        int reads;
        const char *table = "It\"ems";
    } cases[] = {
        {"SELECT * FROM %T(It\"ems)", 1},
        {"SELECT a.id, b.id FROM %T(It\"ems) a JOIN %T(It\"ems) b ON b.id = a.id + 1", 2},
        {"SELECT a.id, b.name FROM %T(It\"ems) a JOIN %T(It\"ems) b ON b.id = a.id + 1", 2},
        {"SELECT b.* FROM %T(It\"ems) a, LATERAL (SELECT * FROM %T(It\"ems) c WHERE c.id > a.id LIMIT 1) b", 2},
        {"EXECUTE self_join", 2},
        // Another table beside it, or one of the same name in another schema.
        {"SELECT i.id, i.name FROM %T(It\"ems) i JOIN %T(other) o ON o.id = i.id", 1},
        {"SELECT i.* FROM %T(It\"ems) i JOIN pg_temp.\"It\"\"ems\" t ON t.id = i.id", 1},
        {"SELECT * FROM %T(other)", 0},
        // A CTE counts where it is read.
        {"WITH c AS MATERIALIZED (SELECT * FROM %T(It\"ems)) SELECT * FROM c", 1},
        {"WITH c AS MATERIALIZED (SELECT * FROM %T(It\"ems)) SELECT a.id, b.name FROM c a JOIN c b ON b.id = a.id + 1",
         2},
        {"WITH c AS (SELECT * FROM %T(It\"ems)) SELECT a.id, b.name FROM c a JOIN c b ON b.id = a.id + 1", 2},
        {"WITH RECURSIVE r AS (SELECT * FROM %T(It\"ems) WHERE id = 1 UNION ALL "
         "SELECT i.* FROM %T(It\"ems) i JOIN r ON i.id = r.id + 1) SELECT * FROM r",
         2},
        // Subqueries that give values or filter, never columns.
        {"SELECT * FROM %T(It\"ems) WHERE id = (SELECT max(id) FROM %T(It\"ems))", 1},
        {"SELECT id, (SELECT max(id) FROM %T(It\"ems)) FROM %T(It\"ems)", 1},
        {"SELECT * FROM %T(It\"ems) i WHERE EXISTS (SELECT 1 FROM %T(It\"ems) j WHERE j.name > i.name)", 1},
        // Errs high: on a key the planner makes the semi-join a plain join.
        {"SELECT * FROM %T(It\"ems) i WHERE EXISTS (SELECT 1 FROM %T(It\"ems) j WHERE j.id = i.id + 1)", 2},
        {"SELECT * FROM %T(It\"ems) i WHERE NOT EXISTS (SELECT 1 FROM %T(It\"ems) j WHERE j.id = i.id + 1)", 1},
        // A view reads the table again; a union's row comes from one branch.
        {"SELECT i.* FROM %T(It\"ems) i JOIN %T(shown) s ON s.id = i.id + 1", 2},
        {"SELECT id FROM %T(It\"ems) UNION ALL SELECT id FROM %T(It\"ems)", 1},
        // Partitions (two levels) and inheritance children are the table.
        {"SELECT * FROM %T(Parts)", 1, "Parts"},
        {"SELECT * FROM %T(Parts) WHERE id = 4", 1, "Parts"},
        {"SELECT a.id, b.id FROM %T(Parts) a JOIN %T(Parts) b ON b.id = a.id + 1", 2, "Parts"},
        {"SELECT * FROM %T(base)", 1, "base"},
        {"SELECT a.id, b.name FROM %T(base) a JOIN %T(base) b ON b.id = a.id + 1", 2, "base"},
        // Data changes: planned only.
        {"UPDATE %T(It\"ems) SET name = 'changed' RETURNING *", 1},
        {"DELETE FROM %T(It\"ems) RETURNING *", 1},
        {"INSERT INTO %T(It\"ems) VALUES (100, 'new') RETURNING *", 1},
        {"UPDATE %T(It\"ems) i SET name = o.name FROM %T(It\"ems) o WHERE o.id = i.id + 1 RETURNING o.*", 2},
        {"UPDATE %T(Parts) SET name = name RETURNING *", 1, "Parts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(reads(QString::fromUtf8(c.sql), QString::fromUtf8(c.table)), c.reads);
    }
    // Nothing was run.
    EXPECT_EQ(rowsOf(connection, expandTables(QStringLiteral("SELECT id, name FROM %T(It\"ems) ORDER BY id"))),
              rowsOf(connection, QStringLiteral("SELECT i, 'n' || i FROM generate_series(1, 5) AS i")));

    // A statement the server cannot plan fails as the statement would.
    const DBError error = errorOf(
        connection->sourceTableReadsPerRow(QStringLiteral("FETCH ALL FROM nowhere"), oid(items)));
    EXPECT_EQ(error.stage(), DBError::Stage::Sql);
    EXPECT_EQ(error.sqlState(), QStringLiteral("42601"));

    // The session's own temporary table: the plan names its schema pg_temp, wherever search_path
    // puts it, and none of the catalog's names is taken from a temporary table of that name.
    const quint32 temporary = quint32(
        scalar(connection, QStringLiteral("SELECT 'pg_temp.\"It\"\"ems\"'::regclass::oid::int8")).intValue());
    await(connection->execute(QStringLiteral("CREATE TEMPORARY TABLE pg_class (oid oid, relname name)")));
    const struct {
        const char *sql;
        int reads;
    } temporaryCases[] = {
        {"SELECT * FROM pg_temp.\"It\"\"ems\"", 1},
        {"SELECT a.id, b.name FROM pg_temp.\"It\"\"ems\" a JOIN pg_temp.\"It\"\"ems\" b ON b.id = a.id + 1", 2},
        {"SELECT t.* FROM pg_temp.\"It\"\"ems\" t JOIN %T(It\"ems) i ON i.id = t.id", 1},
        {"SET search_path TO pg_catalog, pg_temp", 0},
        {"SELECT * FROM \"It\"\"ems\"", 1},
    };
    for (const auto &c : temporaryCases) {
        SCOPED_TRACE(c.sql);
        if (c.reads == 0)
            await(connection->execute(QString::fromUtf8(c.sql)));
        else
            EXPECT_EQ(await(connection->sourceTableReadsPerRow(expandTables(QString::fromUtf8(c.sql)), temporary)),
                      c.reads);
    }
}

TEST_F(PostgresResultTracingTest, InsideATransactionBlockTheTraceLeavesItAsItWas)
{
    const auto run = [&](const QString &sql) { await(connection->execute(expandTables(sql))); };
    const auto others = [&] {
        return rowsOf(connection, expandTables(QStringLiteral("SELECT id FROM %T(other) ORDER BY id")));
    };
    // Rows written around the user's own savepoints, one of them of the trace's own name.
    run(QStringLiteral("BEGIN"));
    run(QStringLiteral("INSERT INTO %T(other) VALUES (1, 'a')"));
    run(QStringLiteral("SAVEPOINT outer_one"));
    run(QStringLiteral("INSERT INTO %T(other) VALUES (2, 'b')"));
    run(QStringLiteral("SAVEPOINT \"_pelidor_trace\""));
    run(QStringLiteral("INSERT INTO %T(other) VALUES (3, 'c')"));

    EXPECT_EQ(reads(QStringLiteral("SELECT * FROM %T(It\"ems)"), QStringLiteral("It\"ems")), 1);
    const DBError error = errorOf(
        connection->sourceTableReadsPerRow(expandTables(QStringLiteral("SELECT * FROM %T(missing)")),
                                           oid(QStringLiteral("It\"ems"))));
    EXPECT_EQ(error.sqlState(), QStringLiteral("42P01"));
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Active);
    EXPECT_EQ(others(), (Rows{{DBValue::integer(1)}, {DBValue::integer(2)}, {DBValue::integer(3)}}));
    // The user's savepoints are where they were.
    run(QStringLiteral("ROLLBACK TO SAVEPOINT \"_pelidor_trace\""));
    EXPECT_EQ(others(), (Rows{{DBValue::integer(1)}, {DBValue::integer(2)}}));
    run(QStringLiteral("ROLLBACK TO SAVEPOINT outer_one"));
    EXPECT_EQ(others(), Rows{{DBValue::integer(1)}});

    // The table's description is read the same way.
    const quint32 items = oid(QStringLiteral("It\"ems"));
    const std::optional<TableInfo> description = await(connection->tableInfoForSourceTableID(items));
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->primaryKeyColumns, QStringList{QStringLiteral("id")});
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Active);

    // A failed transaction plans and describes nothing.
    EXPECT_EQ(errorOf(connection->execute(QStringLiteral("SELECT 1 / 0"))).sqlState(), QStringLiteral("22012"));
    EXPECT_EQ(await(
                  connection->sourceTableReadsPerRow(expandTables(QStringLiteral("SELECT * FROM %T(It\"ems)")), items)),
              std::nullopt);
    EXPECT_EQ(await(connection->tableInfoForSourceTableID(items)), std::nullopt);
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Failed);
    run(QStringLiteral("ROLLBACK TO SAVEPOINT outer_one"));
    EXPECT_EQ(others(), Rows{{DBValue::integer(1)}});
    run(QStringLiteral("ROLLBACK"));
}
