#include "core/driver/MutationSQLBuilder.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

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
                               const QHash<QString, QString> &types = orderTypes)
{
    return MutationSQLBuilder::statements(set, ordersTable, pk, types, PostgresSQLDialect());
}

} // namespace

TEST(MutationSQLBuilderTest, DeletesThenUpdatesThenInsertsWithCastsAndParameters)
{
    StagedEditSet set;
    // Staged in the opposite order of the statements.
    StagedInsert row{QUuid::createUuid(),
                     {{QStringLiteral("qty"), DBValue::null()},
                      {QStringLiteral("extra"), text(QStringLiteral("it's"))},
                      {QStringLiteral("code"), text(QStringLiteral("ab"))}}};
    ASSERT_TRUE(set.stageInsert(row));
    ASSERT_TRUE(set.stageUpdate(key(7), QStringLiteral("qty"), DBValue::integer(3)));
    ASSERT_TRUE(set.stageUpdate(key(7), QStringLiteral("code"), DBValue::null()));
    ASSERT_TRUE(set.stageUpdate(key(7), QStringLiteral("flags"), text(QStringLiteral("101"))));
    ASSERT_TRUE(set.stageDelete(key(9)));
    ASSERT_TRUE(set.stageDelete(key(10)));

    const QList<MutationStatement> expected{
        // Keys by text: "10" before "9".
        {MutationStatement::Kind::Delete,
         R"(DELETE FROM "public"."orders" WHERE "id" = $1::integer RETURNING 1)",
         {DBValue::integer(10)},
         R"(DELETE FROM "public"."orders" WHERE "id" = 10 RETURNING 1)"},
        {MutationStatement::Kind::Delete,
         R"(DELETE FROM "public"."orders" WHERE "id" = $1::integer RETURNING 1)",
         {DBValue::integer(9)},
         R"(DELETE FROM "public"."orders" WHERE "id" = 9 RETURNING 1)"},
        // Columns by name, then the key; character(n) and bit(n) cast to their unlimited forms.
        {MutationStatement::Kind::Update,
         R"(UPDATE "public"."orders" SET "code" = $1::bpchar, "flags" = $2::bit varying, "qty" = $3::integer )"
         R"(WHERE "id" = $4::integer RETURNING 1)",
         {DBValue::null(), text(QStringLiteral("101")), DBValue::integer(3), DBValue::integer(7)},
         R"(UPDATE "public"."orders" SET "code" = NULL, "flags" = '101', "qty" = 3 WHERE "id" = 7 RETURNING 1)"},
        // A column the type map lacks gets a bare placeholder.
        {MutationStatement::Kind::Insert,
         R"(INSERT INTO "public"."orders" ("code", "extra", "qty") VALUES ($1::bpchar, $2, $3::integer) RETURNING 1)",
         {text(QStringLiteral("ab")), text(QStringLiteral("it's")), DBValue::null()},
         R"(INSERT INTO "public"."orders" ("code", "extra", "qty") VALUES ('ab', 'it''s', NULL) RETURNING 1)"},
    };
    const QList<MutationStatement> actual = build(set);
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].sql, expected[i].sql) << i;
        EXPECT_EQ(actual[i].preview, expected[i].preview) << i;
        EXPECT_EQ(actual[i].parameters, expected[i].parameters) << i;
        EXPECT_EQ(actual[i].kind, expected[i].kind) << i;
    }
    EXPECT_TRUE(actual[0].requiresSingleRow());
    EXPECT_TRUE(actual[2].requiresSingleRow());
    EXPECT_FALSE(actual[3].requiresSingleRow());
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

TEST(MutationSQLBuilderTest, OrderIsByCodePointAfterNormalisation)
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
    for (const QString &k :
         {elephant, decomposedE, QStringLiteral("f"), fullWidthTilde, QStringLiteral("a"), QStringLiteral("Z")})
        ASSERT_TRUE(set.stageDelete(PrimaryKeyValue{{text(k)}}));

    const auto statements = build(set, {QStringLiteral("id")}, {});
    QStringList deletedKeys;
    for (const auto &statement : statements) {
        if (statement.kind == MutationStatement::Kind::Delete)
            deletedKeys << statement.parameters.first().text();
    }
    const QStringList expectedOrder{QStringLiteral("Z"), QStringLiteral("a"), QStringLiteral("f"),
                                    decomposedE,         fullWidthTilde,      elephant};
    EXPECT_EQ(deletedKeys, expectedOrder);
    const QString update = statements.last().sql;
    EXPECT_EQ(update,
              QStringLiteral("UPDATE \"public\".\"orders\" SET \"B\" = $1, \"b\" = $2, \"f\" = $3, \"e\u0301\" = $4, "
                             "\"\uFF5E\" = $5, \"\U0001F418\" = $6 WHERE \"id\" = $7 RETURNING 1"));
}

TEST(MutationSQLBuilderTest, KeysWithTheSameTextKeepAStableOrder)
{
    // 1 and '1' display alike, and so do "é" as one code point and as e + U+0301 after
    // normalisation; whatever the hash order, the statements come out the same.
    const DBValue composed = text(QStringLiteral("\u00e9")), decomposed = text(QStringLiteral("e\u0301"));
    for (int round = 0; round < 5; ++round) {
        StagedEditSet set;
        QList<PrimaryKeyValue> keys{key(1), PrimaryKeyValue{{text(QStringLiteral("1"))}}, PrimaryKeyValue{{composed}},
                                    PrimaryKeyValue{{decomposed}}};
        if (round % 2 == 1)
            std::reverse(keys.begin(), keys.end());
        for (const PrimaryKeyValue &k : keys)
            set.stageDelete(k);
        const auto statements = build(set);
        ASSERT_EQ(statements.size(), 4);
        EXPECT_EQ(statements[0].parameters.first(), DBValue::integer(1));
        EXPECT_EQ(statements[1].parameters.first(), text(QStringLiteral("1")));
        EXPECT_EQ(statements[2].parameters.first(), decomposed);
        EXPECT_EQ(statements[3].parameters.first(), composed);
    }
}

// A key change runs after every statement that keeps its row's key, and after the change that
// leaves the key it takes; each one is guarded against the keys those before it wrote that the
// server may hold as its own key. Integers differ for certain: no guard.
TEST(MutationSQLBuilderTest, KeyChangesRunLastFromTheFreeEndOfAChainAndSkipKeysWrittenBefore)
{
    const QString id = QStringLiteral("id");
    StagedEditSet set;
    ASSERT_TRUE(set.stageUpdate(key(1), id, DBValue::integer(2))); // waits for 2 to leave
    ASSERT_TRUE(set.stageUpdate(key(2), id, DBValue::integer(3)));
    ASSERT_TRUE(set.stageUpdate(key(7), QStringLiteral("qty"), DBValue::integer(1)));
    ASSERT_TRUE(set.stageUpdate(key(7), id, DBValue::integer(8))); // to a free key
    ASSERT_TRUE(set.stageUpdate(key(9), QStringLiteral("qty"), DBValue::integer(5)));
    ASSERT_TRUE(set.stageDelete(key(10)));
    const QList<MutationStatement> statements = build(set);
    QStringList previews;
    for (const MutationStatement &statement : statements)
        previews.append(statement.preview);
    EXPECT_EQ(previews, (QStringList{
                            R"(DELETE FROM "public"."orders" WHERE "id" = 10 RETURNING 1)",
                            R"(UPDATE "public"."orders" SET "qty" = 5 WHERE "id" = 9 RETURNING 1)",
                            R"(UPDATE "public"."orders" SET "id" = 3 WHERE "id" = 2 RETURNING 1)",
                            R"(UPDATE "public"."orders" SET "id" = 2 WHERE "id" = 1 RETURNING 1)",
                            R"(UPDATE "public"."orders" SET "id" = 8, "qty" = 1 WHERE "id" = 7 RETURNING 1)",
                        }));

    // A composite key: the row's key after the change keeps the key columns it does not write.
    // Texts may be one key under the column's collation, so the guard names the key written.
    StagedEditSet composite;
    const PrimaryKeyValue eu{{text(QStringLiteral("EU")), DBValue::integer(4)}};
    const PrimaryKeyValue us{{text(QStringLiteral("US")), DBValue::integer(4)}};
    ASSERT_TRUE(composite.stageUpdate(eu, QStringLiteral("region"), text(QStringLiteral("US"))));
    ASSERT_TRUE(composite.stageUpdate(us, QStringLiteral("region"), text(QStringLiteral("CA"))));
    const QHash<QString, QString> types{{QStringLiteral("region"), QStringLiteral("character(2)")}};
    const auto moved = build(composite, {QStringLiteral("region"), QStringLiteral("n")}, types);
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0].preview, QStringLiteral(R"(UPDATE "public"."orders" SET "region" = 'CA' WHERE "region" = 'US' )"
                                               R"(AND "n" = 4 RETURNING 1)"));
    EXPECT_EQ(moved[1].sql, QStringLiteral(R"(UPDATE "public"."orders" SET "region" = $1::bpchar WHERE "region" = )"
                                           R"($2::bpchar AND "n" = $3 AND ("region", "n") NOT IN (($4::bpchar, $5)) )"
                                           R"(RETURNING 1)"));
    EXPECT_EQ(moved[1].parameters,
              (QList<DBValue>{text(QStringLiteral("US")), text(QStringLiteral("EU")), DBValue::integer(4),
                              text(QStringLiteral("CA")), DBValue::integer(4)}));
}

// Keys the reader and the input name apart, or that the column's type holds as one: a row that
// takes the key another leaves, typed in another spelling, still waits for it (a chain), and
// two rows that trade keys so are refused before anything is sent (a cycle).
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
        EXPECT_NO_THROW(MutationSQLBuilder::refuseKeyCycles(chain, {id}, types, PostgresSQLDialect()));

        StagedEditSet cycle = chain;
        ASSERT_TRUE(cycle.stageUpdate(b, id, c.aTyped));
        try {
            MutationSQLBuilder::refuseKeyCycles(cycle, {id}, types, PostgresSQLDialect());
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
                MutationSQLBuilder::refuseKeyCycles(ring, {id}, orderTypes, PostgresSQLDialect());
            } catch (const DBError &error) {
                EXPECT_TRUE(error.message().contains(QStringLiteral("(\"2\" → \"3\" → \"2\")")))
                    << error.message().toStdString();
                throw;
            }
        },
        DBError);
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
