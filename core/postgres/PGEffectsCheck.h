#pragma once

#include "core/postgres/PGPlanCalls.h"
#include "core/postgres/PGQuery.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct pg_result;

namespace pelidor {

// Whether a query changes nothing when run, judged from the server's plan of it (planned, never
// run) and the catalog (PGPlanCalls): the reads the judgment takes and what it makes of their
// answers. The plan goes with a read of the volatility of what the statement's own text names,
// so that a second read (the names only the plan shows) is seldom needed.
class PGEffectsCheck
{
public:
    explicit PGEffectsCheck(QString sql);

    // `EXPLAIN (FORMAT JSON, VERBOSE, COSTS OFF)` of the statement: planned on the session that
    // runs it, so it reads the names as the statement does. VERBOSE gives each call its name.
    PGQuery explain() const;
    // Whether a cast, or an equality (NULLIF, IS DISTINCT FROM and CASE compare through it
    // unprinted), calls a VOLATILE function, and which of the names asked are VOLATILE in any of
    // their forms and schemas (an aggregate when one of its own functions is; operators by their
    // function); and whether the views and row-security policies of the relations it names, and
    // of the relations those views read, call a VOLATILE function or operator (by their
    // dependencies: a plan does not print all of their expressions). Every lookup goes through an index: a session's first reads of a catalog are
    // what cost.
    PGQuery names() const;

    // Takes the plan and the answer to names(); then verdict() or lookup().
    void take(const pg_result *plan, const pg_result *names);
    // The read of the names the plan calls that were not asked yet; none when the verdict is
    // known without it.
    std::optional<PGQuery> lookup() const;
    // Takes the answer to lookup().
    void takeLookup(const pg_result *names);

    // Once nothing is left to look up: true when the query changes nothing when run, false when
    // it may; absent when its plan could not be read.
    std::optional<bool> verdict() const;
    // The plan's text as the server gave it (JSON), once taken.
    const QByteArray &plan() const { return m_plan; }

private:
    static PGQuery namesQuery(const PGPlanCalls::Asked &asked);
    void takeNames(const pg_result *names);

    QString m_sql;
    PGPlanCalls::Asked m_asked;
    PGPlanCalls::VolatileNames m_volatile;
    std::optional<PGPlanCalls::Calls> m_calls;
    std::optional<PGPlanCalls::Asked> m_stillToAsk;
    QByteArray m_plan;
};

} // namespace pelidor
