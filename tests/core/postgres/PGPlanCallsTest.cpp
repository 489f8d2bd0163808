// The functions and operators read from the server's deparsed plan expressions: what stands
// before "(" outside literals, quoted names as the catalog holds them, keywords left out.

#include "core/postgres/PGPlanCalls.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

TEST(PGPlanCallsTest, ExpressionsGiveTheNamesTheyCallAndTheirOperators)
{
    struct Case {
        const char *expression;
        QSet<QString> functions;
        QSet<QString> operators;
        bool hidesOperators = false;
    };
    const Case cases[] = {
        {"(now() - '1 day'::interval)", {"now"}, {"-"}},
        {"s.ins_log('big'::text)", {"ins_log"}, {}},
        {"\"my \"\"schema\"\"\".\"Ins (Quoted\"('x'::text)", {"Ins (Quoted"}, {}},
        // Literals hold no calls, whatever their text; their doubled quotes do not end them.
        {"'nextval(''s'')'::text || E'\\\\'''::text", {}, {"||"}},
        // SQL-syntax forms and type modifiers.
        {"COALESCE(SUBSTRING(c.relname FROM 1 FOR 2), EXTRACT(year FROM now()))", {"now"}, {}},
        {"('x'::character varying(10))::numeric(10,2)", {"varying", "numeric"}, {}},
        {"count(*) FILTER (WHERE (c.relkind = 'r'::\"char\"))", {"count"}, {"*", "="}},
        {"(a.x OPERATOR(public.===) 1)", {}, {"==="}},
        {"row_number() OVER (?)", {"row_number"}, {"?"}},
        {"(hashed SubPlan 1)", {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        PGPlanCalls::Calls calls;
        PGPlanCalls::scanExpression(QString::fromUtf8(c.expression), calls);
        EXPECT_EQ(calls.functions, c.functions);
        EXPECT_EQ(calls.operators, c.operators);
        EXPECT_EQ(calls.hidesOperators, c.hidesOperators);
    }
}

TEST(PGPlanCallsTest, AStatementsOwnTextGivesTheNamesItCalls)
{
    // Words folded to lower case as the server folds them, quoted names as written; calls in
    // literals, dollar quotes and comments are none.
    PGPlanCalls::Calls calls;
    PGPlanCalls::scanStatement(QStringLiteral("VALUES (S.Ins_Log ('x')), (\"My \"\"Fn\"(1)) -- f(\n"
                                              "LIMIT $$g($$::int + 'h(' OFFSET (1)"),
                               calls);
    EXPECT_EQ(calls.functions, (QSet<QString>{"values", "ins_log", "My \"Fn", "offset"}));
}

TEST(PGPlanCallsTest, NamesOfRelationsAreNoCallsAndLockingPlansHaveEffects)
{
    const QByteArray plan = R"json([{"Plan": {"Node Type": "LockRows", "Output": ["t.id"], "Plans": [
        {"Node Type": "Seq Scan", "Relation Name": "f(x)", "Alias": "random(", "Output": ["t.id"]}]}}])json";
    const std::optional<PGPlanCalls::Calls> calls = PGPlanCalls::of(plan);
    ASSERT_TRUE(calls.has_value());
    EXPECT_TRUE(calls->functions.isEmpty());
    EXPECT_TRUE(calls->hasEffectsOfItsOwn);
    EXPECT_FALSE(calls->hidesExpressions);
    EXPECT_TRUE(PGPlanCalls::of(R"json([{"Plan": {"Node Type": "Limit", "Output": ["g"]}}])json")->hidesExpressions);
    EXPECT_FALSE(PGPlanCalls::of("[]").has_value());
}

} // namespace
