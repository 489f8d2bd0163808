#include "core/driver/MutationSQLBuilder.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace pelidor;

namespace {

const TableIdentifier ordersTable{QStringLiteral("public"), QStringLiteral("orders")};

PrimaryKeyValue key(qint64 id)
{
    return PrimaryKeyValue{{DBValue::integer(id)}};
}

DBValue text(const QString &t)
{
    return DBValue::string(t);
}

const QHash<QString, QString> orderTypes{
    {QStringLiteral("id"), QStringLiteral("integer")},
    {QStringLiteral("code"), QStringLiteral("character(5)")},
    {QStringLiteral("flags"), QStringLiteral("bit(3)")},
    {QStringLiteral("qty"), QStringLiteral("integer")},
    {QStringLiteral("price"), QStringLiteral("numeric(10,2)")},
};

QList<MutationStatement> build(const StagedEditSet &set, const QStringList &pk = {QStringLiteral("id")},
                               const QHash<QString, QString> &types = orderTypes,
                               const QSet<QString> &formCompared = {})
{
    return MutationSQLBuilder::statements(set, ordersTable, pk, types, PostgresSQLDialect(), formCompared);
}

} // namespace

TEST(MutationSQLBuilderTest, StatementsRunInStagingOrderWithCastsAndParameters)
{
    StagedEditSet set;
    StagedInsert row{QUuid::createUuid(),
                     {{QStringLiteral("qty"), DBValue::null()},
                      {QStringLiteral("extra"), text(QStringLiteral("it's"))},
                      {QStringLiteral("code"), text(QStringLiteral("ab"))}}};
    ASSERT_TRUE(set.stageInsert(row));
    ASSERT_TRUE(set.stageDelete(key(10)));
    ASSERT_TRUE(set.stageUpdate(key(7), QStringLiteral("qty"), DBValue::integer(3)));
    ASSERT_TRUE(set.stageUpdate(key(7), QStringLiteral("code"), DBValue::null()));
    ASSERT_TRUE(set.stageDelete(key(9)));
    ASSERT_TRUE(set.stageUpdate(key(7), QStringLiteral("flags"), text(QStringLiteral("101"))));

    const QList<MutationStatement> expected{
        // A column the type map lacks gets a bare placeholder.
        {MutationStatement::Kind::Insert,
         R"(INSERT INTO "public"."orders" ("code", "extra", "qty") VALUES ($1::bpchar, $2, $3::integer) RETURNING 1)",
         {text(QStringLiteral("ab")), text(QStringLiteral("it's")), DBValue::null()},
         R"(INSERT INTO "public"."orders" ("code", "extra", "qty") VALUES ('ab', 'it''s', NULL) RETURNING 1)"},
        {MutationStatement::Kind::Delete,
         R"(DELETE FROM "public"."orders" WHERE "id" = $1::integer RETURNING 1)",
         {DBValue::integer(10)},
         R"(DELETE FROM "public"."orders" WHERE "id" = 10 RETURNING 1)"},
        // The row's place is where its first cell was staged; columns by name, then the key;
        // character(n) and bit(n) cast to their unlimited forms.
        {MutationStatement::Kind::Update,
         R"(UPDATE "public"."orders" SET "code" = $1::bpchar, "flags" = $2::bit varying, "qty" = $3::integer )"
         R"(WHERE "id" = $4::integer RETURNING 1)",
         {DBValue::null(), text(QStringLiteral("101")), DBValue::integer(3), DBValue::integer(7)},
         R"(UPDATE "public"."orders" SET "code" = NULL, "flags" = '101', "qty" = 3 WHERE "id" = 7 RETURNING 1)"},
        {MutationStatement::Kind::Delete,
         R"(DELETE FROM "public"."orders" WHERE "id" = $1::integer RETURNING 1)",
         {DBValue::integer(9)},
         R"(DELETE FROM "public"."orders" WHERE "id" = 9 RETURNING 1)"},
    };
    const QList<MutationStatement> actual = build(set);
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].sql, expected[i].sql) << i;
        EXPECT_EQ(actual[i].preview, expected[i].preview) << i;
        EXPECT_EQ(actual[i].parameters, expected[i].parameters) << i;
        EXPECT_EQ(actual[i].kind, expected[i].kind) << i;
    }
    EXPECT_FALSE(actual[0].requiresSingleRow());
    EXPECT_TRUE(actual[1].requiresSingleRow());
    EXPECT_TRUE(actual[2].requiresSingleRow());
    // Narrowed to a row's place: its own parameters, then the place; at a place alone, the new
    // values and the place.
    EXPECT_EQ(actual[2].pinnedSql,
              R"(UPDATE "public"."orders" SET "code" = $1::bpchar, "flags" = $2::bit varying, "qty" = $3::integer )"
              R"(WHERE "id" = $4::integer AND tableoid = $5::pg_catalog.oid AND ctid = $6::pg_catalog.tid RETURNING 1)");
    EXPECT_EQ(actual[2].atPlaceSql,
              R"(UPDATE "public"."orders" SET "code" = $1::bpchar, "flags" = $2::bit varying, "qty" = $3::integer )"
              R"(WHERE tableoid = $4::pg_catalog.oid AND ctid = $5::pg_catalog.tid RETURNING 1)");
    EXPECT_EQ(actual[2].atPlaceKept, 3);
    EXPECT_EQ(actual[1].atPlaceSql,
              R"(DELETE FROM "public"."orders" WHERE tableoid = $1::pg_catalog.oid AND ctid = $2::pg_catalog.tid )"
              R"(RETURNING 1)");
    EXPECT_EQ(actual[1].atPlaceKept, 0);
}

TEST(MutationSQLBuilderTest, CompositeKeysPairByPositionAndInsertsMayBeEmpty)
{
    StagedEditSet set;
    const PrimaryKeyValue pk{{text(QStringLiteral("EU")), DBValue::integer(4)}};
    ASSERT_TRUE(set.stageDelete(pk));
    ASSERT_TRUE(set.stageInsert(StagedInsert{QUuid::createUuid(), {}}));
    const QHash<QString, QString> types{{QStringLiteral("region"), QStringLiteral("character(2)")}};

    const auto statements = build(set, {QStringLiteral("region"), QStringLiteral("n")}, types);
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(statements[0].sql,
              QStringLiteral(R"(DELETE FROM "public"."orders" WHERE "region" = $1::bpchar AND "n" = $2 RETURNING 1)"));
    EXPECT_EQ(statements[0].preview,
              QStringLiteral(R"(DELETE FROM "public"."orders" WHERE "region" = 'EU' AND "n" = 4 RETURNING 1)"));
    EXPECT_EQ(statements[0].parameters, pk.values);
    EXPECT_EQ(statements[1].sql, QStringLiteral(R"(INSERT INTO "public"."orders" DEFAULT VALUES RETURNING 1)"));
    EXPECT_EQ(statements[1].preview, statements[1].sql);
    EXPECT_TRUE(statements[1].parameters.isEmpty());

    // Pairs stop at the shorter list.
    const auto shortKey = build(set, {QStringLiteral("region")}, types);
    EXPECT_EQ(shortKey[0].sql,
              QStringLiteral(R"(DELETE FROM "public"."orders" WHERE "region" = $1::bpchar RETURNING 1)"));
    EXPECT_EQ(shortKey[0].parameters, QList<DBValue>{pk.values.first()});
}

TEST(MutationSQLBuilderTest, ColumnsAreOrderedByCodePointAfterNormalisation)
{
    // Upper case before lower case; U+FF5E before U+1F418 (UTF-16 order says the reverse);
    // a decomposed "é" sorts as U+00E9, after "f".
    const QString fullWidthTilde = QStringLiteral("\uFF5E");
    const QString elephant = QStringLiteral("\U0001F418");
    const QString decomposedE = QStringLiteral("e\u0301");

    StagedEditSet set;
    for (const QString &column :
         {elephant, decomposedE, QStringLiteral("f"), fullWidthTilde, QStringLiteral("b"), QStringLiteral("B")})
        ASSERT_TRUE(set.stageUpdate(key(1), column, DBValue::integer(0)));
    const auto statements = build(set, {QStringLiteral("id")}, {});
    ASSERT_EQ(statements.size(), 1);
    EXPECT_EQ(statements.first().sql,
              QStringLiteral("UPDATE \"public\".\"orders\" SET \"B\" = $1, \"b\" = $2, \"f\" = $3, \"e\u0301\" = $4, "
                             "\"\uFF5E\" = $5, \"\U0001F418\" = $6 WHERE \"id\" = $7 RETURNING 1"));
}

TEST(MutationSQLBuilderTest, TheStagingOrderNeverDependsOnHashing)
{
    // 1 and '1' display alike, and "é" as one code point and as e + U+0301 are two keys: in
    // whichever order they are staged, the statements follow it.
    const DBValue composed = text(QStringLiteral("\u00e9")), decomposed = text(QStringLiteral("e\u0301"));
    for (int round = 0; round < 6; ++round) {
        QList<PrimaryKeyValue> keys{key(1), PrimaryKeyValue{{text(QStringLiteral("1"))}}, PrimaryKeyValue{{composed}},
                                    PrimaryKeyValue{{decomposed}}};
        std::rotate(keys.begin(), keys.begin() + round % 4, keys.end());
        if (round >= 4)
            std::reverse(keys.begin(), keys.end());
        StagedEditSet set;
        for (const PrimaryKeyValue &k : keys) {
            if (round % 2 == 0)
                set.stageDelete(k);
            else
                set.stageUpdate(k, QStringLiteral("qty"), DBValue::integer(round));
        }
        QList<PrimaryKeyValue> written;
        for (const MutationStatement &statement : build(set))
            written.append(PrimaryKeyValue{{statement.parameters.last()}});
        EXPECT_EQ(written, keys) << round;
    }
}

// Statements keep the order rows were first staged in, as psql would run them typed so; only a
// row taking a key that a row staged after it frees (its deletion, or a key change moving it
// away) waits for that one. Where no staged row frees the key, the order stays and the server
// tells.
TEST(MutationSQLBuilderTest, StatementsKeepTheStagingOrderButARowFreeingATakenKeyRunsBeforeTheRowTakingIt)
{
    struct Step {
        char kind;  // 'u' update, 'd' delete, 'i' a new row with its id
        qint64 row; // the row by its loaded id ('u', 'd'), or the new row's id ('i')
        const char *column = nullptr;
        qint64 value = 0;
    };
    const struct {
        const char *name;
        QList<Step> steps;
        QStringList statements; // without the table's name and RETURNING 1
    } cases[] = {
        {"an update, then the deletion of the row it stopped referencing",
         {{'u', 3, "qty", 2}, {'d', 1}},
         {R"(UPDATE SET "qty" = 2 WHERE "id" = 3)", R"(DELETE WHERE "id" = 1)"}},
        {"a row's cells where its first cell was staged, before another row's",
         {{'u', 2, "qty", 3}, {'u', 1, "qty", 2}, {'u', 2, "id", 5}},
         {R"(UPDATE SET "id" = 5, "qty" = 3 WHERE "id" = 2)", R"(UPDATE SET "qty" = 2 WHERE "id" = 1)"}},
        {"a deletion, then a move into its key",
         {{'d', 2}, {'u', 1, "id", 2}},
         {R"(DELETE WHERE "id" = 2)", R"(UPDATE SET "id" = 2 WHERE "id" = 1)"}},
        // Rows staged after the move still find it made.
        {"a deletion staged after a move into its key runs right before the move",
         {{'u', 1, "id", 2}, {'u', 5, "qty", 1}, {'d', 2}},
         {R"(DELETE WHERE "id" = 2)", R"(UPDATE SET "id" = 2 WHERE "id" = 1)",
          R"(UPDATE SET "qty" = 1 WHERE "id" = 5)"}},
        {"a chain staged from its taken end runs from its free end",
         {{'u', 1, "id", 2}, {'u', 2, "id", 3}, {'u', 3, "id", 4}},
         {R"(UPDATE SET "id" = 4 WHERE "id" = 3)", R"(UPDATE SET "id" = 3 WHERE "id" = 2)",
          R"(UPDATE SET "id" = 2 WHERE "id" = 1)"}},
        {"a chain whose end is deleted later",
         {{'u', 1, "id", 2}, {'u', 9, "qty", 0}, {'u', 2, "id", 3}, {'d', 3}},
         {R"(DELETE WHERE "id" = 3)", R"(UPDATE SET "id" = 3 WHERE "id" = 2)", R"(UPDATE SET "id" = 2 WHERE "id" = 1)",
          R"(UPDATE SET "qty" = 0 WHERE "id" = 9)"}},
        {"a new row naming a key that a later deletion frees",
         {{'i', 4}, {'u', 5, "qty", 2}, {'d', 4}, {'i', 6}},
         {R"(DELETE WHERE "id" = 4)", R"(INSERT ("id") VALUES (4))", R"(UPDATE SET "qty" = 2 WHERE "id" = 5)",
          R"(INSERT ("id") VALUES (6))"}},
        // The same integer may be one key: the edit of row 2 must not find row 1 moved there.
        {"a key taken that no staged row frees: in order, guarded",
         {{'u', 1, "id", 2}, {'u', 2, "qty", 9}, {'d', 3}},
         {R"(UPDATE SET "id" = 2 WHERE "id" = 1)", R"(UPDATE SET "qty" = 9 WHERE "id" = 2 AND "id" NOT IN (2))",
          R"(DELETE WHERE "id" = 3)"}},
    };
    const auto brief = [](QString preview) {
        static const QRegularExpression table(QStringLiteral(R"(((FROM|INTO) )?"public"\."orders" )"));
        return preview.remove(table).remove(QStringLiteral(" RETURNING 1"));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StagedEditSet set;
        for (const Step &step : c.steps) {
            if (step.kind == 'u')
                ASSERT_TRUE(
                    set.stageUpdate(key(step.row), QString::fromLatin1(step.column), DBValue::integer(step.value)));
            else if (step.kind == 'd')
                ASSERT_TRUE(set.stageDelete(key(step.row)));
            else
                ASSERT_TRUE(
                    set.stageInsert({QUuid::createUuid(), {{QStringLiteral("id"), DBValue::integer(step.row)}}}));
        }
        QStringList statements;
        for (const MutationStatement &statement : build(set))
            statements.append(brief(statement.preview));
        EXPECT_EQ(statements, c.statements);
        EXPECT_NO_THROW(MutationSQLBuilder::refuseKeyCycles(set, {QStringLiteral("id")}, orderTypes));
    }

    // Texts may be one key under the column's collation: every statement that names a row after
    // one that gave a row a text key lists it, a key change's and a new row's alike, but not a
    // key holding NULL. A composite key changed in one column keeps the others.
    StagedEditSet composite;
    const PrimaryKeyValue eu{{text(QStringLiteral("EU")), DBValue::integer(4)}};
    const PrimaryKeyValue us{{text(QStringLiteral("US")), DBValue::integer(4)}};
    ASSERT_TRUE(composite.stageUpdate(eu, QStringLiteral("region"), text(QStringLiteral("US"))));
    ASSERT_TRUE(composite.stageUpdate(us, QStringLiteral("region"), text(QStringLiteral("CA"))));
    ASSERT_TRUE(composite.stageInsert(
        {QUuid::createUuid(),
         {{QStringLiteral("region"), DBValue::null()}, {QStringLiteral("n"), DBValue::integer(5)}}}));
    ASSERT_TRUE(composite.stageInsert(
        {QUuid::createUuid(),
         {{QStringLiteral("region"), text(QStringLiteral("FR"))}, {QStringLiteral("n"), DBValue::integer(5)}}}));
    ASSERT_TRUE(composite.stageDelete(PrimaryKeyValue{{text(QStringLiteral("DE")), DBValue::integer(5)}}));
    ASSERT_TRUE(composite.stageDelete(PrimaryKeyValue{{text(QStringLiteral("DE")), DBValue::integer(6)}}));
    const QHash<QString, QString> types{{QStringLiteral("region"), QStringLiteral("character(2)")}};
    const auto moved = build(composite, {QStringLiteral("region"), QStringLiteral("n")}, types);
    QStringList statements;
    for (const MutationStatement &statement : moved)
        statements.append(brief(statement.preview));
    EXPECT_EQ(statements, (QStringList{
                              R"(UPDATE SET "region" = 'CA' WHERE "region" = 'US' AND "n" = 4)",
                              R"(UPDATE SET "region" = 'US' WHERE "region" = 'EU' AND "n" = 4 AND ("region", "n") )"
                              R"(NOT IN (('CA', 4)))",
                              R"(INSERT ("n", "region") VALUES (5, NULL))",
                              R"(INSERT ("n", "region") VALUES (5, 'FR'))",
                              R"(DELETE WHERE "region" = 'DE' AND "n" = 5 AND ("region", "n") NOT IN (('FR', 5)))",
                              R"(DELETE WHERE "region" = 'DE' AND "n" = 6)",
                          }));
    EXPECT_EQ(moved[1].sql, QStringLiteral(R"(UPDATE "public"."orders" SET "region" = $1::bpchar WHERE "region" = )"
                                           R"($2::bpchar AND "n" = $3 AND ("region", "n") NOT IN (($4::bpchar, $5)) )"
                                           R"(RETURNING 1)"));
    EXPECT_EQ(moved[1].parameters,
              (QList<DBValue>{text(QStringLiteral("US")), text(QStringLiteral("EU")), DBValue::integer(4),
                              text(QStringLiteral("CA")), DBValue::integer(4)}));

    // A text column under a deterministic collation compares bytes: a guard lists only the keys
    // whose forms are the row's own, a character(2) typed without its blank among them. Under
    // another collation, or in a citext, "f" may be "F".
    StagedEditSet cased;
    ASSERT_TRUE(cased.stageInsert(
        {QUuid::createUuid(),
         {{QStringLiteral("region"), text(QStringLiteral("F"))}, {QStringLiteral("n"), DBValue::integer(5)}}}));
    for (const char *region : {"F ", "f "})
        ASSERT_TRUE(cased.stageUpdate(PrimaryKeyValue{{text(QString::fromLatin1(region)), DBValue::integer(5)}},
                                      QStringLiteral("qty"), DBValue::integer(1)));
    for (const bool byForm : {true, false}) {
        statements.clear();
        for (const MutationStatement &statement : build(cased, {QStringLiteral("region"), QStringLiteral("n")}, types,
                                                        byForm ? QSet{QStringLiteral("region")} : QSet<QString>{}))
            statements.append(brief(statement.preview));
        const QString guard = QStringLiteral(R"( AND ("region", "n") NOT IN (('F', 5)))");
        EXPECT_EQ(statements,
                  (QStringList{
                      R"(INSERT ("n", "region") VALUES (5, 'F'))",
                      R"(UPDATE SET "qty" = 1 WHERE "region" = 'F ' AND "n" = 5)" + guard,
                      R"(UPDATE SET "qty" = 1 WHERE "region" = 'f ' AND "n" = 5)" + (byForm ? QString() : guard),
                  }))
            << byForm;
    }
}

// Keys the reader and the input name apart, or that the column's type holds as one: a row that
// takes the key another leaves, typed in another spelling, still waits for it (a chain), and
// two rows that trade keys so are refused before anything is sent (a cycle), whichever is
// staged first.
TEST(MutationSQLBuilderTest, AChainOrCycleIsSeenThroughTheColumnsOwnSpellings)
{
    const QString id = QStringLiteral("id");
    const QString mood = QStringLiteral("mood"), read = QStringLiteral("UNKNOWN 16384");
    const struct {
        const char *name;
        QString type;
        DBValue a, b;   // two loaded keys, a first in key order
        DBValue bTyped; // b's key as typed for a: a waits for b to leave it
        DBValue free;   // a free key, typed for b
        DBValue aTyped; // a's key as typed for b: the two trade keys
    } cases[] = {
        {"numeric 2.0 for 2", QStringLiteral("numeric(6,2)"), DBValue::decimal(QStringLiteral("1.00")),
         DBValue::decimal(QStringLiteral("2.00")), DBValue::decimal(QStringLiteral("2.0")),
         DBValue::decimal(QStringLiteral("4")), DBValue::decimal(QStringLiteral("10e-1"))},
        {"an enum's label, read under its type's number", mood, DBValue::unsupported(read, QStringLiteral("a")),
         DBValue::unsupported(read, QStringLiteral("b")), DBValue::unsupported(mood, QStringLiteral("b")),
         DBValue::unsupported(mood, QStringLiteral("c")), DBValue::unsupported(mood, QStringLiteral("a"))},
        {"character(2) without its blanks", QStringLiteral("character(2)"), text(QStringLiteral("a ")),
         text(QStringLiteral("b ")), text(QStringLiteral("b")), text(QStringLiteral("c")), text(QStringLiteral("a"))},
        {"a date's infinity, read as its own type", QStringLiteral("date"), DBValue::date(QStringLiteral("2024-01-01")),
         DBValue::unsupported(QStringLiteral("DATE"), QStringLiteral("infinity")),
         DBValue::date(QStringLiteral("infinity")), DBValue::date(QStringLiteral("2024-01-02")),
         DBValue::date(QStringLiteral("2024-01-01"))},
        {"a double's -0 for 0", QStringLiteral("double precision"), DBValue::floating(-1), DBValue::floating(0.0),
         DBValue::floating(-0.0), DBValue::floating(2), DBValue::floating(-1)},
        {"integers", QStringLiteral("integer"), DBValue::integer(1), DBValue::integer(2), DBValue::integer(2),
         DBValue::integer(3), DBValue::integer(1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QHash<QString, QString> types{{id, c.type}};
        const PrimaryKeyValue a{{c.a}}, b{{c.b}};
        StagedEditSet chain;
        ASSERT_TRUE(chain.stageUpdate(a, id, c.bTyped));
        ASSERT_TRUE(chain.stageUpdate(b, id, c.free));
        const auto statements = build(chain, {id}, types);
        ASSERT_EQ(statements.size(), 2);
        EXPECT_EQ(statements[0].parameters.at(1), c.b);
        EXPECT_EQ(statements[1].parameters.at(1), c.a);
        EXPECT_NO_THROW(MutationSQLBuilder::refuseKeyCycles(chain, {id}, types));

        StagedEditSet cycle = chain;
        ASSERT_TRUE(cycle.stageUpdate(b, id, c.aTyped));
        try {
            MutationSQLBuilder::refuseKeyCycles(cycle, {id}, types);
            ADD_FAILURE() << "no refusal";
        } catch (const DBError &error) {
            const auto quoted = [](const DBValue &v) { return QLatin1Char('"') + v.displayString() + QLatin1Char('"'); };
            EXPECT_EQ(error.message(),
                      QStringLiteral("the staged key changes go round in a circle (%1 → %2 → %1): each row would take "
                                     "a key another row still holds — save one of them under a free key first; "
                                     "nothing was persisted")
                          .arg(quoted(c.a), quoted(c.b)));
        }
    }

    // Only the rows of the cycle are named, not a row waiting on it.
    StagedEditSet ring;
    for (const auto &[from, to] : {std::pair{1, 2}, {2, 3}, {3, 2}})
        ASSERT_TRUE(ring.stageUpdate(key(from), id, DBValue::integer(to)));
    EXPECT_THROW(
        {
            try {
                MutationSQLBuilder::refuseKeyCycles(ring, {id}, orderTypes);
            } catch (const DBError &error) {
                EXPECT_TRUE(error.message().contains(QStringLiteral("(\"2\" → \"3\" → \"2\")")))
                    << error.message().toStdString();
                throw;
            }
        },
        DBError);
}

// A persist that stops at a statement tells which edit it wrote, in words, and that nothing was
// saved, above the failure itself.
TEST(MutationSQLBuilderTest, EachStatementNamesItsEditForAFailureToTell)
{
    StagedEditSet set;
    ASSERT_TRUE(set.stageUpdate(key(3), QStringLiteral("qty"), DBValue::integer(2)));
    ASSERT_TRUE(set.stageDelete(key(1)));
    ASSERT_TRUE(set.stageUpdate(key(2), QStringLiteral("qty"), DBValue::integer(1)));
    ASSERT_TRUE(set.stageUpdate(key(2), QStringLiteral("id"), DBValue::integer(5)));
    for (const char *column : {"a", "b", "c", "d", "e"})
        ASSERT_TRUE(set.stageUpdate(key(4), QString::fromLatin1(column), DBValue::null()));
    ASSERT_TRUE(set.stageInsert({QUuid::createUuid(), {}}));
    ASSERT_TRUE(set.stageInsert({QUuid::createUuid(), {{QStringLiteral("id"), DBValue::integer(8)}}}));
    QStringList edits;
    for (const MutationStatement &statement : build(set))
        edits.append(statement.edit);
    EXPECT_EQ(edits, (QStringList{
                         R"(changing qty of the row with id "3")",
                         R"(deleting the row with id "1")",
                         R"(changing id and qty of the row with id "2", which moves it to id "5")",
                         R"(changing a, b, c and 2 more columns of the row with id "4")",
                         R"(inserting new row 1)",
                         R"(inserting new row 2 (id "8"))",
                     }));

    // An UPDATE or DELETE that finds no row names the earlier change that gave its key to another
    // row, where the program can tell; the row check's own words otherwise.
    StagedEditSet taken;
    ASSERT_TRUE(taken.stageUpdate(key(1), QStringLiteral("id"), DBValue::integer(2)));
    ASSERT_TRUE(taken.stageUpdate(key(3), QStringLiteral("qty"), DBValue::integer(1)));
    ASSERT_TRUE(taken.stageUpdate(key(2), QStringLiteral("qty"), DBValue::integer(9)));
    const auto takenStatements = build(taken);
    EXPECT_EQ(takenStatements[2].keyTakenBy, 0);
    EXPECT_EQ(MutationSQLBuilder::rowCheckFailure(takenStatements, 2),
              QStringLiteral("change 1 (changing id of the row with id \"1\", which moves it to id \"2\") gave the "
                             "key it names to another row \u2014 nothing was persisted"));
    for (const qsizetype other : {0, 1}) {
        EXPECT_EQ(takenStatements[other].keyTakenBy, std::nullopt);
        EXPECT_EQ(MutationSQLBuilder::rowCheckFailure(takenStatements, other),
                  QStringLiteral("a row changed on the server since it was loaded \u2014 nothing was persisted"));
    }
    EXPECT_EQ(MutationSQLBuilder::commitFailureText(true, QStringLiteral("SQL error: it failed")),
              QStringLiteral("Nothing was saved: the changes ran, but committing them failed.\nSQL error: it failed"));
    EXPECT_EQ(MutationSQLBuilder::commitFailureText(false, QStringLiteral("network error: gone")),
              QStringLiteral("Whether the changes were saved is not known: the server never answered the commit. "
                             "Reload to see what it holds before saving again.\nnetwork error: gone"));

    StagedEditSet composite;
    ASSERT_TRUE(composite.stageDelete(PrimaryKeyValue{{text(QStringLiteral("%2 of")), DBValue::integer(4)}}));
    const auto statements = build(composite, {QStringLiteral("region"), QStringLiteral("n")});
    EXPECT_EQ(MutationSQLBuilder::failureText(statements, 0, QStringLiteral("SQL error: it failed")),
              QStringLiteral(
                  "Nothing was saved: deleting the row with region \"%2 of\" and n \"4\" failed (change 1 of "
                  "1).\nSQL error: it failed"));
}

TEST(MutationSQLBuilderTest, PreviewScriptWrapsStatementsInATransaction)
{
    EXPECT_EQ(MutationSQLBuilder::previewScript({}), QStringLiteral("BEGIN;\nCOMMIT;"));
    StagedEditSet set;
    set.stageDelete(key(2));
    set.stageUpdate(key(1), QStringLiteral("qty"), DBValue::integer(5));
    EXPECT_EQ(MutationSQLBuilder::previewScript(build(set)),
              QStringLiteral("BEGIN;\n"
                             "DELETE FROM \"public\".\"orders\" WHERE \"id\" = 2 RETURNING 1;\n"
                             "UPDATE \"public\".\"orders\" SET \"qty\" = 5 WHERE \"id\" = 1 RETURNING 1;\n"
                             "COMMIT;"));
    EXPECT_TRUE(build(StagedEditSet()).isEmpty());
}
