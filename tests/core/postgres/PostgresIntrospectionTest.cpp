// Catalog introspection against a fixture schema holding every kind of object it reports.

#include "PostgresTestSupport.h"

#include "support/CatalogShadows.h"

#include "core/postgres/PostgresSQLDialect.h"

#include <algorithm>
#include <tuple>
#include <random>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Unique per test process: ctest runs the cases of this suite side by side.
const quint32 FixtureNumber = std::random_device()();
// The double quote, the space, the accent and the mixed case make any statement fail that uses the
// name without proper quoting.
const QString Schema = QStringLiteral("Fix\"ture Schéma %1").arg(FixtureNumber);
// The form for SQL text, with the inner quote doubled: number 7 gives "Fix""ture Schéma 7". Calls
// that take a schema name get the raw Schema instead. These constants are initialised from top to
// bottom, so FixtureNumber and Schema must stay above this line.
const QString QuotedSchema = PostgresSQLDialect().quoteIdentifier(Schema);
// A foreign server belongs to no schema, so dropping the schema does not remove it. It needs a
// number in its own name and a DROP of its own. The name is lower-case and can go into SQL
// unquoted.
const QString FileServer = QStringLiteral("pelidor_files_%1").arg(FixtureNumber);

// Run from top to bottom with %1 as the quoted schema and %2 as the foreign server. After SET
// search_path the unqualified names land in the fixture schema, so that line must come before the
// first CREATE TABLE. Some expected names are the server's own: the serial column makes
// Child_id_seq, and the UNIQUE on c makes the index Parent_c_key. Adding a relation or routine
// here changes the lists and counts the tests compare.
const char *const FixtureStatements[] = {
    "DROP SCHEMA IF EXISTS %1 CASCADE",
    "CREATE EXTENSION IF NOT EXISTS file_fdw",
    "CREATE SCHEMA %1",
    "SET search_path = %1",
    "CREATE TABLE \"Parent\" (a int, \"B\" text, c int UNIQUE, PRIMARY KEY (\"B\", a))",
    "CREATE TABLE \"nö key\" (x int NOT NULL DEFAULT 42, y text, dropme int, z varchar(40))",
    "ALTER TABLE \"nö key\" DROP COLUMN dropme",
    "CREATE TABLE \"Child\" (id serial PRIMARY KEY, pa int, pb text, other int, note text, email text, "
    "tags text[], payload int DEFAULT 0, "
    "CONSTRAINT fk_cascade FOREIGN KEY (pb, pa) REFERENCES \"Parent\" (\"B\", a) ON DELETE CASCADE "
    "ON UPDATE RESTRICT, "
    "CONSTRAINT fk_set_null FOREIGN KEY (other) REFERENCES \"Parent\" (c) ON DELETE SET NULL, "
    "CONSTRAINT fk_default FOREIGN KEY (payload) REFERENCES \"Parent\" (c) ON DELETE SET DEFAULT "
    "ON UPDATE CASCADE, "
    "CONSTRAINT fk_plain FOREIGN KEY (other) REFERENCES \"Parent\" (c))",
    "CREATE INDEX idx_lower ON \"Child\" (lower(email))",
    "CREATE INDEX idx_partial ON \"Child\" (note) WHERE note IS NOT NULL",
    "CREATE INDEX idx_gin ON \"Child\" USING gin (tags)",
    "CREATE UNIQUE INDEX idx_include ON \"Child\" (pa) INCLUDE (note)",
    "CREATE INDEX idx_two ON \"Child\" (pb, pa)",
    "CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$",
    "CREATE TRIGGER b_trigger BEFORE INSERT ON \"Child\" FOR EACH ROW EXECUTE FUNCTION touch()",
    "CREATE TRIGGER a_trigger AFTER UPDATE ON \"Child\" FOR EACH ROW EXECUTE FUNCTION touch()",
    "CREATE TABLE parted (k int, v text) PARTITION BY RANGE (k)",
    "CREATE VIEW \"a view\" AS SELECT a, \"B\" FROM \"Parent\"",
    "CREATE MATERIALIZED VIEW matv AS SELECT 1 AS one",
    "CREATE SEQUENCE seq",
    "CREATE FUNCTION f(integer) RETURNS integer LANGUAGE sql AS 'SELECT $1'",
    "CREATE FUNCTION f(text, integer) RETURNS text LANGUAGE sql AS 'SELECT $1'",
    "CREATE PROCEDURE proc() LANGUAGE sql AS 'SELECT 1'",
    "CREATE AGGREGATE agg(int) (sfunc = int4pl, stype = int)",
    "DROP SERVER IF EXISTS %2 CASCADE",
    "CREATE SERVER %2 FOREIGN DATA WRAPPER file_fdw",
    "CREATE FOREIGN TABLE ft (a int) SERVER %2 OPTIONS (filename '/dev/null', format 'csv')",
};

// Builds the whole fixture schema anew for each test and drops it afterwards. The admin session
// creates and changes the objects, while the calls under test go through a second connection as
// the ordinary user, who has been granted only USAGE and SELECT on them. What is reported must
// therefore not depend on owning the objects or on having the schema in the search path.
class PostgresIntrospectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto service = postgresService();
        // Must come before the optional is dereferenced. If set-up ends here, admin and connection
        // are still null, which TearDown allows for.
        PELIDOR_REQUIRE_SERVICE(service.has_value(), "the test PostgreSQL service");
        pg = *service;
        admin = connectSuperuser(pg);
        // One fixture at a time: creating the extension concurrently can fail.
        await(admin->execute(QStringLiteral("SELECT pg_advisory_lock(5105)")));
        // Each statement commits by itself, but the advisory lock belongs to the session and stays
        // held over all of them. Plain text replacement is used because many of the statements
        // contain neither marker or just one of them.
        for (const char *sql : FixtureStatements)
            await(admin->execute(QString::fromUtf8(sql)
                                     .replace(QLatin1String("%1"), QuotedSchema)
                                     .replace(QLatin1String("%2"), FileServer)));
        // ON ALL TABLES covers just the tables and views that exist at this moment, so the grants
        // must follow the fixture statements. A table that a test adds later is not covered.
        for (const char *grant : {"GRANT USAGE ON SCHEMA %1 TO %2", "GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2"})
            await(admin->execute(QString::fromUtf8(grant).arg(QuotedSchema, pg.user)));
        // A session-level lock can be released only by the session that took it, hence admin
        // again. Other test processes wait for it before they build their own fixtures.
        await(admin->execute(QStringLiteral("SELECT pg_advisory_unlock(5105)")));
        connection = connectUser(pg);
    }

    void TearDown() override
    {
        // Either pointer is null when SetUp stopped before connecting.
        if (connection)
            await(connection->close());
        if (admin) {
            // CASCADE also removes the foreign table, which depends on the server. That is why the
            // DROP SERVER after it needs no CASCADE of its own; in the other order it would be
            // refused.
            await(admin->execute(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(QuotedSchema)));
            await(admin->execute(QStringLiteral("DROP SERVER %1").arg(FileServer)));
            await(admin->close());
        }
    }

    // Takes the name as it is stored, without SQL quotes, and reads it as UTF-8 because of names
    // such as nö key.
    TableIdentifier table(const char *name) const { return {Schema, QString::fromUtf8(name)}; }

    PostgresService pg;
    // The superuser's session. Its search_path stays on the fixture schema after SetUp, yet the
    // tests still qualify the names they use through it.
    std::shared_ptr<DatabaseConnection> admin;
    // The ordinary user's connection. The fixture never sets its search_path, so SQL sent through
    // it has to name the schema.
    std::shared_ptr<DatabaseConnection> connection;
};

} // namespace

TEST_F(PostgresIntrospectionTest, ListsDatabasesAndSchemas)
{
    const QStringList databases = await(connection->listDatabases());
    EXPECT_TRUE(databases.contains(pg.database));
    EXPECT_TRUE(databases.contains(QLatin1String("postgres")));
    // Both templates are left out, including template1, which accepts connections like any other
    // database.
    EXPECT_FALSE(databases.contains(QLatin1String("template0")) || databases.contains(QLatin1String("template1")));
    EXPECT_TRUE(std::is_sorted(databases.begin(), databases.end()));

    const QList<SchemaInfo> schemas = await(connection->listSchemas());
    // The flag marks system schemas; public does not count as one. The test looks for these four
    // instead of comparing the whole list, because fixtures of tests running at the same time add
    // schemas of their own.
    for (const SchemaInfo &expected :
         {SchemaInfo{Schema, false}, SchemaInfo{QStringLiteral("information_schema"), true},
          SchemaInfo{QStringLiteral("pg_catalog"), true}, SchemaInfo{QStringLiteral("public"), false}})
        EXPECT_TRUE(schemas.contains(expected)) << expected.name.toStdString();
    // The server keeps such schemas for out-of-line storage and for temporary tables; they must
    // not show up even as system schemas.
    for (const SchemaInfo &schema : schemas)
        EXPECT_FALSE(schema.name.startsWith(QLatin1String("pg_toast"))
                     || schema.name.startsWith(QLatin1String("pg_temp_")));
}

TEST_F(PostgresIntrospectionTest, ListsRelationsThenRoutines)
{
    const QList<DatabaseObject> objects = await(connection->listObjects(Schema));
    // The arguments tell relations from routines: a relation has none at all (nullopt), while a
    // routine without parameters has an empty string.
    const auto object = [](DatabaseObjectKind kind, const char *name, std::optional<QString> arguments = std::nullopt) {
        return DatabaseObject{kind, Schema, QString::fromUtf8(name), std::move(arguments)};
    };
    // Relations by name (the index, the foreign table and the aggregate are not listed).
    const QList<DatabaseObject> relations = {
        object(DatabaseObjectKind::Table, "Child"),           object(DatabaseObjectKind::Sequence, "Child_id_seq"),
        object(DatabaseObjectKind::Table, "Parent"),          object(DatabaseObjectKind::View, "a view"),
        object(DatabaseObjectKind::MaterializedView, "matv"), object(DatabaseObjectKind::Table, "nö key"),
        object(DatabaseObjectKind::Table, "parted"),          object(DatabaseObjectKind::Sequence, "seq"),
    };
    // The four are the routines: two overloads of f, then proc and touch. The size is settled
    // first because the code below indexes them.
    ASSERT_EQ(objects.size(), relations.size() + 4);
    // The order goes by character code, so upper case precedes lower case: Parent comes before a
    // view. The sequence behind the serial column is listed like one made by hand.
    EXPECT_EQ(objects.mid(0, relations.size()), relations);
    // Then the routines by name; the two overloads of f in either order.
    const QList<DatabaseObject> routines = objects.mid(relations.size());
    const QList<DatabaseObject> overloads = {object(DatabaseObjectKind::Function, "f", QStringLiteral("integer")),
                                             object(DatabaseObjectKind::Function, "f", QStringLiteral("text, integer"))};
    EXPECT_TRUE(routines.mid(0, 2) == overloads
                || routines.mid(0, 2) == (QList<DatabaseObject>{overloads[1], overloads[0]}));
    // A procedure is reported with the kind Function too, and so is a trigger function such as
    // touch.
    EXPECT_EQ(routines[2], object(DatabaseObjectKind::Function, "proc", QString()));
    EXPECT_EQ(routines[3], object(DatabaseObjectKind::Function, "touch", QString()));

    // An unknown schema is an empty list, not an error.
    EXPECT_TRUE(await(connection->listObjects(QStringLiteral("no such schema"))).isEmpty());

    // Several schemas in one call: each as listObjects lists it, in the order asked.
    const QStringList schemas = {QStringLiteral("no such schema"), Schema, QStringLiteral("pg_catalog")};
    const QList<QList<DatabaseObject>> bySchema = await(connection->listObjectsOfSchemas(schemas));
    // One list for each schema asked for, even an unknown one, so a result is matched to its
    // schema by position.
    ASSERT_EQ(bySchema.size(), 3);
    EXPECT_TRUE(bySchema[0].isEmpty());
    // Overloads share a name and come in either order.
    const auto sorted = [](QList<DatabaseObject> list) {
        // Adding the arguments to the key puts f(integer) and f(text, integer) in a fixed order.
        // Since both sides are sorted, the two comparisons below check which objects are listed
        // and not how they are ordered.
        std::stable_sort(list.begin(), list.end(), [](const DatabaseObject &a, const DatabaseObject &b) {
            return std::tie(a.kind, a.name, a.identityArguments) < std::tie(b.kind, b.name, b.identityArguments);
        });
        return list;
    };
    EXPECT_EQ(sorted(bySchema[1]), sorted(objects));
    EXPECT_EQ(sorted(bySchema[2]), sorted(await(connection->listObjects(QStringLiteral("pg_catalog")))));
    EXPECT_TRUE(await(connection->listObjectsOfSchemas({})).isEmpty());
}

// The description's statements are pipelined; each still comes as one whole result after a
// statement whose rows were read one by one, and the estimate queued behind reads its own.
TEST_F(PostgresIntrospectionTest, PipelinedReadsAfterARowByRowStatementKeepTheirResults)
{
    // Read while nothing else is queued, as the reference for the description read under load
    // below.
    const TableInfo first = await(connection->tableInfo(table("Child")));
    // For a select, execute returns the number of rows, here 3.
    EXPECT_EQ(await(connection->execute(QStringLiteral("SELECT g FROM generate_series(1, 3) g"))), 3);
    // Both calls are started before either is awaited, so the estimate is already waiting while
    // the description's statements run. Awaiting each at once would test no overlap.
    auto described = connection->tableInfo(table("Child"));
    auto estimated = connection->estimatedRowCount(table("Child"));
    EXPECT_EQ(await(std::move(described)), first);
    // Only has to finish without an error; its value is not compared here.
    await(std::move(estimated));
    // Keeps the comparison above from passing on two equally empty descriptions.
    EXPECT_EQ(first.columns.size(), 8);
}

TEST_F(PostgresIntrospectionTest, DescribesTables)
{
    const TableInfo child = await(connection->tableInfo(table("Child")));
    EXPECT_EQ(child.table, table("Child"));
    ASSERT_EQ(child.columns.size(), 8);
    EXPECT_EQ(child.columns[0].name, QLatin1String("id"));
    // serial is no type of its own: the column is an integer with a nextval default. Only the
    // start of that default is compared, because the rest names the sequence.
    EXPECT_EQ(child.columns[0].typeName, QLatin1String("integer"));
    EXPECT_FALSE(child.columns[0].isNullable);
    EXPECT_TRUE(child.columns[0].defaultExpression->startsWith(QLatin1String("nextval(")));
    // The last field is the column's position, counted from 1, so index 6 holds 7. The optional
    // before it is the default, absent here and the text 0 for payload.
    EXPECT_EQ(child.columns[6], (ColumnInfo{QStringLiteral("tags"), QStringLiteral("text[]"), true, std::nullopt, 7}));
    EXPECT_EQ(child.columns[7],
              (ColumnInfo{QStringLiteral("payload"), QStringLiteral("integer"), true, QStringLiteral("0"), 8}));
    EXPECT_EQ(child.primaryKeyColumns, QStringList{QStringLiteral("id")});
    EXPECT_EQ(child.primaryKeyName, QStringLiteral("Child_pkey"));

    QStringList indexNames;
    for (const IndexInfo &index : child.indexes)
        indexNames.push_back(index.name);
    // Ordered by name. The index behind the primary key, Child_pkey, is missing on purpose: the
    // key is reported through primaryKeyColumns and primaryKeyName.
    EXPECT_EQ(indexNames,
              (QStringList{QStringLiteral("idx_gin"), QStringLiteral("idx_include"), QStringLiteral("idx_lower"),
                           QStringLiteral("idx_partial"), QStringLiteral("idx_two")}));
    // Indexes 0 to 3 are the gin, the INCLUDE, the expression and the partial index. None of them
    // gives a column list; only idx_two, a plain index on whole columns, does.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(child.indexes[i].columns.isEmpty()) << child.indexes[i].name.toStdString();
    EXPECT_TRUE(child.indexes[1].isUnique);
    EXPECT_FALSE(child.indexes[4].isUnique);
    // Index order, not table order: in the table pa comes before pb.
    EXPECT_EQ(child.indexes[4].columns, (QStringList{QStringLiteral("pb"), QStringLiteral("pa")}));
    EXPECT_TRUE(child.indexes[2].definition.startsWith(QLatin1String("CREATE INDEX idx_lower ON ")));

    const TableIdentifier parent = table("Parent");
    // Name, own columns, referenced columns, ON DELETE, ON UPDATE, sorted by name as the result
    // is. The two column lists pair up by position: pb refers to B and pa to a. A constraint that
    // leaves out a clause is expected as NoAction, as fk_set_null is for updates.
    const QList<std::tuple<QString, QStringList, QStringList, FKAction, FKAction>> keys = {
        {QStringLiteral("fk_cascade"),
         {QStringLiteral("pb"), QStringLiteral("pa")},
         {QStringLiteral("B"), QStringLiteral("a")},
         FKAction::Cascade,
         FKAction::Restrict},
        {QStringLiteral("fk_default"),
         {QStringLiteral("payload")},
         {QStringLiteral("c")},
         FKAction::SetDefault,
         FKAction::Cascade},
        {QStringLiteral("fk_plain"),
         {QStringLiteral("other")},
         {QStringLiteral("c")},
         FKAction::NoAction,
         FKAction::NoAction},
        {QStringLiteral("fk_set_null"),
         {QStringLiteral("other")},
         {QStringLiteral("c")},
         FKAction::SetNull,
         FKAction::NoAction},
    };
    ASSERT_EQ(child.foreignKeys.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        const ForeignKeyInfo &fk = child.foreignKeys[i];
        EXPECT_EQ(fk.name, std::get<0>(keys[i]));
        EXPECT_EQ(fk.columns, std::get<1>(keys[i]));
        EXPECT_EQ(fk.referencedTable, parent);
        EXPECT_EQ(fk.referencedColumns, std::get<2>(keys[i]));
        EXPECT_EQ(fk.onDelete, std::get<3>(keys[i])) << fk.name.toStdString();
        EXPECT_EQ(fk.onUpdate, std::get<4>(keys[i])) << fk.name.toStdString();
        EXPECT_TRUE(fk.definition.startsWith(QLatin1String("FOREIGN KEY ("))) << fk.definition.toStdString();
    }
    ASSERT_EQ(child.triggers.size(), 2);
    // By name, not by creation: b_trigger was created first.
    EXPECT_EQ(child.triggers[0].name, QLatin1String("a_trigger"));
    EXPECT_TRUE(child.triggers[0].definition.startsWith(QLatin1String("CREATE TRIGGER a_trigger AFTER UPDATE ON ")));
    EXPECT_EQ(child.triggers[1].name, QLatin1String("b_trigger"));

    // A composite key in key order, not column order; a quoted, mixed-case name.
    const TableInfo parentInfo = await(connection->tableInfo(parent));
    // The table declares a before B, but the key is declared as (B, a).
    EXPECT_EQ(parentInfo.primaryKeyColumns, (QStringList{QStringLiteral("B"), QStringLiteral("a")}));
    EXPECT_EQ(parentInfo.primaryKeyName, QStringLiteral("Parent_pkey"));
    // One index, the one behind UNIQUE on c; again the primary key's own is not among them.
    ASSERT_EQ(parentInfo.indexes.size(), 1);
    EXPECT_EQ(parentInfo.indexes[0].name, QLatin1String("Parent_c_key"));
    EXPECT_EQ(parentInfo.indexes[0].columns, QStringList{QStringLiteral("c")});

    // No key; a dropped column leaves a gap in the ordinals.
    const TableInfo noKey = await(connection->tableInfo(table("nö key")));
    // dropme held position 3, and the server does not number the columns again, so z keeps 4. Code
    // that takes the position for a list index would miss z, which sits at index 2.
    EXPECT_EQ(noKey.columns,
              (QList<ColumnInfo>{{QStringLiteral("x"), QStringLiteral("integer"), false, QStringLiteral("42"), 1},
                                 {QStringLiteral("y"), QStringLiteral("text"), true, std::nullopt, 2},
                                 {QStringLiteral("z"), QStringLiteral("character varying(40)"), true, std::nullopt,
                                  4}}));
    EXPECT_TRUE(noKey.primaryKeyColumns.isEmpty());
    EXPECT_FALSE(noKey.primaryKeyName.has_value());
    EXPECT_TRUE(noKey.indexes.isEmpty() && noKey.foreignKeys.isEmpty() && noKey.triggers.isEmpty());

    // Which columns the server compares as the program's forms of their values do.
    for (const char *sql :
         {"CREATE COLLATION %1.nd (provider = icu, locale = 'und-u-ks-level2', deterministic = false)",
          "CREATE TABLE %1.forms (t text, v varchar(20), c character(4), nd text COLLATE %1.nd, cc text COLLATE \"C\", "
          "n name, num numeric(6,2), i int, ta text[])"})
        await(admin->execute(QString::fromUtf8(sql).arg(QuotedSchema)));
    // Created after the grants of SetUp, so the user has no SELECT right on this table; describing
    // it must work without one.
    const TableInfo forms = await(connection->tableInfo(table("forms")));
    QStringList byForm, deterministic;
    for (const ColumnInfo &column : forms.columns) {
        if (column.comparesByForm())
            byForm.append(column.name);
        if (column.deterministicCollation)
            deterministic.append(column.name);
    }
    // nd drops out of both lists: its collation ignores case, so the server can call two different
    // texts equal. n, i and ta show that the two properties differ: their collation counts as
    // deterministic, yet they are not compared by form. Columns without any collation, such as num
    // and i, count as deterministic.
    EXPECT_EQ(byForm, (QStringList{"t", "v", "c", "cc", "num"}));
    EXPECT_EQ(deterministic, (QStringList{"t", "v", "c", "cc", "n", "num", "i", "ta"}));

    const DBError missing = errorOf(connection->tableInfo({QStringLiteral("public"), QStringLiteral("missing")}));
    EXPECT_EQ(missing.stage(), DBError::Stage::Introspection);
    EXPECT_EQ(missing.message(), QLatin1String("table public.missing not found"));
    // No SQLSTATE, since a missing table is an empty answer and not an error raised by the server.
    EXPECT_FALSE(missing.sqlState().has_value());
}

TEST_F(PostgresIntrospectionTest, ReadsDefinitionsAndEstimates)
{
    // The dot before the name shows that the table is schema-qualified. The server writes it so
    // when the schema is not on the reader's search path, as is the case for this user.
    EXPECT_TRUE(await(connection->viewDefinition(table("a view"))).contains(QLatin1String(".\"Parent\"")));
    // A materialized view is read through the same call as a plain one.
    EXPECT_TRUE(await(connection->viewDefinition(table("matv"))).contains(QLatin1String("SELECT 1 AS one")));
    EXPECT_EQ(errorOf(connection->viewDefinition({QStringLiteral("public"), QStringLiteral("nope")})).message(),
              QLatin1String("view public.nope not found"));

    // The argument list picks the overload, written as listObjects reports it: types separated by
    // a comma and a space.
    const QString definition = await(connection->functionDefinition(
        {DatabaseObjectKind::Function, Schema, QStringLiteral("f"), QStringLiteral("text, integer")}));
    EXPECT_TRUE(definition.startsWith(QLatin1String("CREATE OR REPLACE FUNCTION"))) << definition.toStdString();
    EXPECT_TRUE(definition.contains(QLatin1String("f(text, integer)"))) << definition.toStdString();
    // The name f exists, but no overload takes a boolean; the name alone must not be enough for a
    // match.
    EXPECT_EQ(errorOf(connection->functionDefinition(
                          {DatabaseObjectKind::Function, Schema, QStringLiteral("f"), QStringLiteral("boolean")}))
                  .message(),
              QStringLiteral("function %1.f not found").arg(Schema));
    // The kind decides here. The fixture has no object called orders, yet the answer is not that
    // something was not found.
    EXPECT_EQ(errorOf(connection->functionDefinition({DatabaseObjectKind::View, Schema, QStringLiteral("orders")}))
                  .message(),
              QLatin1String("orders is not a function"));

    // Never analysed: no estimate; after ANALYZE the planner's figure; a missing table: none.
    EXPECT_EQ(await(connection->estimatedRowCount(table("nö key"))), std::nullopt);
    // Goes through admin because the user may only read. The omitted y and z allow NULL, and x
    // gets 1 to 1500.
    await(admin->execute(
        QStringLiteral("INSERT INTO %1.\"nö key\" (x) SELECT g FROM generate_series(1, 1500) g").arg(QuotedSchema)));
    await(admin->execute(QStringLiteral("ANALYZE %1.\"nö key\"").arg(QuotedSchema)));
    // The figure is exact because a table this small fits into ANALYZE's default sample of 30,000
    // rows. With a far larger table it would be an approximation.
    EXPECT_EQ(await(connection->estimatedRowCount(table("nö key"))), 1500);
    EXPECT_EQ(await(connection->estimatedRowCount({QStringLiteral("public"), QStringLiteral("missing")})), std::nullopt);
}

TEST_F(PostgresIntrospectionTest, FindsTheTableBehindAResult)
{
    // Only the column descriptions are needed, so the rows are never read. A result column taken
    // straight from a table carries the OID of that table.
    auto stream = await(connection->query(QStringLiteral("SELECT a, \"B\" FROM %1.\"Parent\"").arg(QuotedSchema)));
    ASSERT_TRUE(stream.columns[0].sourceTableID.has_value());
    const auto info = await(connection->tableInfoForSourceTableID(*stream.columns[0].sourceTableID));
    ASSERT_TRUE(info.has_value());
    // The lookup by OID must give the very same description as the lookup by name.
    EXPECT_EQ(*info, await(connection->tableInfo(table("Parent"))));

    // to_regclass parses its argument like an identifier in SQL, so it needs the quoted form of
    // both parts. The casts turn the OID into a plain integer cell.
    const qint64 viewOID = scalar(connection, QStringLiteral("SELECT to_regclass($1)::oid::int8"),
                                  {DBValue::string(QuotedSchema + QStringLiteral(".\"a view\""))})
                               .intValue();
    // A view has an OID as well, but it is not a table to describe.
    EXPECT_EQ(await(connection->tableInfoForSourceTableID(quint32(viewOID))), std::nullopt);
    // 0 is the server's mark for no table, which a computed result column carries.
    EXPECT_EQ(await(connection->tableInfoForSourceTableID(0)), std::nullopt);
}

TEST_F(PostgresIntrospectionTest, TablesOfTheSessionsOwnNamedLikeTheCatalogChangeNoReadNorFailTheBlock)
{
    const auto stream = await(connection->query(QStringLiteral("SELECT * FROM %1.\"Child\"").arg(QuotedSchema)));
    ASSERT_TRUE(stream.columns[0].sourceTableID.has_value());
    const quint32 child = *stream.columns[0].sourceTableID;
    const DatabaseObject function{DatabaseObjectKind::Function, Schema, QStringLiteral("f"), QStringLiteral("integer")};
    // The server's lists of databases and schemas change while other tests run beside this one:
    // what is compared of them is this test's database and the schemas no other test makes.
    const auto ownDatabases = [&](QStringList databases) {
        databases.removeIf([&](const QString &name) { return name != pg.database; });
        return databases;
    };
    const auto ownSchemas = [&](QList<SchemaInfo> schemas) {
        // Keeps the system schemas, this test's own and public; other tests' fixtures come and go
        // between the two readings.
        schemas.removeIf([&](const SchemaInfo &schema) {
            return !schema.isSystem && schema.name != Schema && schema.name != QLatin1String("public");
        });
        return schemas;
    };
    const auto reads = [&] {
        // Eight different reads in one comparable tuple. The elements of a braced list are
        // evaluated from left to right, and each await finishes before the next call starts.
        return std::tuple{ownDatabases(await(connection->listDatabases())),
                          ownSchemas(await(connection->listSchemas())),
                          await(connection->listObjects(Schema)),
                          await(connection->tableInfo(table("Child"))),
                          await(connection->viewDefinition(table("a view"))),
                          await(connection->functionDefinition(function)),
                          await(connection->estimatedRowCount(table("Child"))),
                          await(connection->tableInfoForSourceTableID(child))};
    };
    // The reference, read outside a transaction block and before any shadow exists.
    const auto before = reads();
    // These checks keep the later comparison from holding just because both sides are empty after
    // the filtering, or because the lookup by OID found nothing either time.
    ASSERT_EQ(std::get<0>(before).size(), 1);
    ASSERT_TRUE(
        std::ranges::any_of(std::get<1>(before), [](const SchemaInfo &schema) { return schema.name == Schema; }));
    ASSERT_TRUE(std::get<7>(before).has_value());

    // The block has two uses: ROLLBACK at the end undoes what the shadow statements made, and a
    // failing read would show, since an error inside a block aborts it.
    await(connection->execute(QStringLiteral("BEGIN")));
    for (const QString &shadow : catalogShadowsSQL())
        await(connection->execute(shadow));
    // Read again on the same connection, inside the block, where the shadows are in place. A
    // catalog query that picked up one of them instead of the real catalog would differ here or
    // throw.
    EXPECT_EQ(reads(), before);
    // Active, and not failed: an error that a read had swallowed would still have left the block
    // aborted.
    EXPECT_EQ(await(connection->transactionState()), TransactionState::Active);
    await(connection->execute(QStringLiteral("ROLLBACK")));
}
