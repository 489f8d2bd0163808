#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

// What a statement's plan calls, from the server's EXPLAIN (FORMAT JSON, VERBOSE) of it, and
// whether that can change anything. The plan's expressions are the server's deparse of what runs
// (views, rules and row-security checks expanded; SQL functions inlined show their bodies):
// a function call prints as its name followed by "(", quoted where the name needs it and
// qualified where the search path would not find it; the SQL-syntax forms (COALESCE(,
// SUBSTRING(, EXTRACT(, ARRAY[, ROW(…) print as upper-case keywords, which an unquoted name
// never is; operators print as their symbols; literals are quoted. Names are taken wherever one
// stands before "(" outside a literal (a type modifier's "varying(10)" too): taking a word that is
// no function can only make the verdict stricter, never looser.
namespace pelidor::PGPlanCalls {

struct Calls {
    // Names as the catalog holds them (pg_proc.proname), without their schema.
    QSet<QString> functions;
    QSet<QString> operators;
    // An ANY/ALL or EXISTS sub-select: the plan prints "(SubPlan n)" without the operator it
    // compares with.
    bool hidesOperators = false;
    // Rows are locked (FOR UPDATE/SHARE), written, or read from another server.
    bool hasEffectsOfItsOwn = false;
    // A node whose expressions the plan does not print: a Limit's count and offset, a
    // WindowAgg's frame offsets, a Values Scan's lists of more than one row.
    bool hidesExpressions = false;
};

// What the catalog holds VOLATILE, of what a plan calls: functions (and aggregates whose own
// functions are) and operators by name (every one where the plan hides the operators it
// compares with), and whether some cast calls such a function.
struct VolatileNames {
    QSet<QString> functions;
    QSet<QString> operators;
    bool casts = false;
    // A view the statement reads (at any depth) or a row-security policy of a table it names
    // calls a VOLATILE function or operator: where the plan hides expressions, theirs may be
    // among them.
    bool hiddenByRelations = false;
};

// Names whose volatility is asked of the catalog at once, and whether every operator's is.
struct Asked {
    QSet<QString> functions;
    QSet<QString> operators;
    bool everyOperator = false;
    // Every name the text holds, as the server folds it: the relations whose views and policies
    // are asked about (VolatileNames::hiddenByRelations).
    QSet<QString> relations;
};

// Whether the plan calls functions or operators whose volatility only the catalog tells.
bool needsLookup(const Calls &calls);

// What can be asked before the plan is known, from the statement's own text: the names it calls
// (as scanStatement reads them), the operators written in it, and those the server compares
// through where the text writes none (equality, ordering, LIKE and regular expressions,
// concatenation), and every name that may be a relation. Asked beside the plan, it leaves to a
// later lookup only the names the plan alone shows (of a view, a row-security policy, an inlined
// SQL function).
Asked namesOfStatement(const QString &sql);

// The names `calls` holds that `asked` did not ask (every operator, where the plan hides the one
// it compares with and not every one was asked); none when nothing is left.
std::optional<Asked> stillToAsk(const Calls &calls, const Asked &asked);

// Absent when `explainJSON` is not such a plan.
std::optional<Calls> of(const QByteArray &explainJSON);

// The names called in a statement's own text, added to `calls`: where the plan hides
// expressions, the ones the user wrote (not those of the views it reads) are read there. A word
// before "(" as the server folds it, a quoted name as written; keywords taken so match nothing.
void scanStatement(const QString &sql, Calls &calls);

// The calls of one deparsed expression, added to `calls`.
void scanExpression(const QString &expression, Calls &calls);

// Whether a plan with these calls changes nothing: it calls no function or operator of a name
// that is VOLATILE in any of its forms (equality is always counted: NULLIF, IS DISTINCT FROM and
// CASE compare through it unprinted; with an operator hidden, every VOLATILE one is), no cast
// could call a VOLATILE function (casts print as types, the implicit ones not at all), and it
// has no effects of its own.
bool changesNothing(const Calls &calls, const VolatileNames &catalog);

} // namespace pelidor::PGPlanCalls
