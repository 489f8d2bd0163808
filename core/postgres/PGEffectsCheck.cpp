#include "core/postgres/PGEffectsCheck.h"

#include "core/models/DBValue.h"
#include "core/postgres/PGResultReader.h"
#include "core/postgres/PostgresDatabaseConnection.h"

#include <QStringList>

namespace pelidor {

namespace {

// A name[] literal of `names`, each quoted.
DBValue nameArray(const QSet<QString> &names)
{
    QStringList quoted;
    for (QString name : names)
        quoted.append(
            QLatin1Char('"')
            + name.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""))
            + QLatin1Char('"'));
    return DBValue::string(QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}'));
}

} // namespace

PGEffectsCheck::PGEffectsCheck(QString sql) : m_sql(std::move(sql)), m_asked(PGPlanCalls::namesOfStatement(m_sql)) {}

PGQuery PGEffectsCheck::explain() const
{
    return PostgresDatabaseConnection::makeQuery(QStringLiteral("EXPLAIN (FORMAT JSON, VERBOSE, COSTS OFF) ") + m_sql,
                                                 {});
}

PGQuery PGEffectsCheck::names() const
{
    return namesQuery(m_asked);
}

PGQuery PGEffectsCheck::namesQuery(const PGPlanCalls::Asked &asked)
{
    return PostgresDatabaseConnection::makeQuery(
        QStringLiteral(
            "SELECT 'c', '' WHERE EXISTS (SELECT FROM pg_catalog.pg_cast c WHERE c.castfunc <> 0 AND (\n"
            "  SELECT p.provolatile FROM pg_catalog.pg_proc p WHERE p.oid = c.castfunc) = 'v')\n"
            "UNION ALL\n"
            "SELECT 'f', p.proname::pg_catalog.text FROM pg_catalog.pg_proc p\n"
            "WHERE p.proname = ANY ($1::pg_catalog.name[]) AND (p.provolatile = 'v' OR (\n"
            "  p.prokind = 'a' AND EXISTS (\n"
            "    SELECT FROM pg_catalog.pg_aggregate a JOIN pg_catalog.pg_proc s ON s.oid = ANY (ARRAY[\n"
            "      a.aggtransfn, a.aggfinalfn, a.aggcombinefn, a.aggserialfn, a.aggdeserialfn, a.aggmtransfn,\n"
            "      a.aggminvtransfn, a.aggmfinalfn]::pg_catalog.oid[])\n"
            "    WHERE a.aggfnoid = p.oid AND s.provolatile = 'v')))\n"
            "UNION ALL\n"
            "SELECT 'o', o.oprname::pg_catalog.text FROM pg_catalog.pg_operator o\n"
            "WHERE (o.oprname = ANY ($2::pg_catalog.name[]) OR $3::pg_catalog.bool) AND (\n"
            "  SELECT p.provolatile FROM pg_catalog.pg_proc p WHERE p.oid = o.oprcode) = 'v'\n"
            "UNION ALL\n"
            "SELECT 'r', '' WHERE EXISTS (\n"
            "  WITH RECURSIVE named(oid) AS (\n"
            "    SELECT c.oid FROM pg_catalog.pg_class c\n"
            "    WHERE c.relname = ANY ($4::pg_catalog.name[]) AND (c.relkind = 'v' OR c.relrowsecurity)\n"
            "    UNION\n"
            "    SELECT d.refobjid FROM named n\n"
            "    JOIN pg_catalog.pg_rewrite r ON r.ev_class = n.oid\n"
            "    JOIN pg_catalog.pg_depend d ON d.classid = 'pg_catalog.pg_rewrite'::pg_catalog.regclass\n"
            "      AND d.objid = r.oid AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass),\n"
            "  rules(classid, objid) AS (\n"
            "    SELECT 'pg_catalog.pg_rewrite'::pg_catalog.regclass, r.oid FROM named n\n"
            "    JOIN pg_catalog.pg_rewrite r ON r.ev_class = n.oid\n"
            "    UNION ALL\n"
            "    SELECT 'pg_catalog.pg_policy'::pg_catalog.regclass, y.oid FROM named n\n"
            "    JOIN pg_catalog.pg_policy y ON y.polrelid = n.oid)\n"
            "  SELECT FROM rules u JOIN pg_catalog.pg_depend d ON d.classid = u.classid AND d.objid = u.objid\n"
            "  WHERE (d.refclassid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND (\n"
            "      SELECT p.provolatile FROM pg_catalog.pg_proc p WHERE p.oid = d.refobjid) = 'v')\n"
            "    OR (d.refclassid = 'pg_catalog.pg_operator'::pg_catalog.regclass AND (\n"
            "      SELECT p.provolatile FROM pg_catalog.pg_operator o JOIN pg_catalog.pg_proc p ON p.oid = o.oprcode\n"
            "      WHERE o.oid = d.refobjid) = 'v'))"),
        {nameArray(asked.functions), nameArray(asked.operators), DBValue::boolean(asked.everyOperator),
         nameArray(asked.relations)});
}

void PGEffectsCheck::takeNames(const pg_result *names)
{
    const PGResultReader rows(names);
    for (int row = 0; row < rows.count(); ++row) {
        const QString kind = rows.text(row, 0);
        if (kind == QLatin1String("c"))
            m_volatile.casts = true;
        else if (kind == QLatin1String("r"))
            m_volatile.hiddenByRelations = true;
        else
            (kind == QLatin1String("f") ? m_volatile.functions : m_volatile.operators).insert(rows.text(row, 1));
    }
}

void PGEffectsCheck::take(const pg_result *plan, const pg_result *names)
{
    const PGResultReader planRows(plan);
    if (planRows.count() == 1) {
        m_plan = planRows.json(0, 0);
        m_calls = PGPlanCalls::of(m_plan);
    }
    // Where the plan prints no expression for a node, the names the user wrote stand for them:
    // they were asked already. The views and row-security policies of the relations it names
    // stand for theirs (VolatileNames::hiddenByRelations).
    if (m_calls && m_calls->hidesExpressions)
        PGPlanCalls::scanStatement(m_sql, *m_calls);
    takeNames(names);
    if (m_calls && PGPlanCalls::changesNothing(*m_calls, m_volatile) && PGPlanCalls::needsLookup(*m_calls))
        m_stillToAsk = PGPlanCalls::stillToAsk(*m_calls, m_asked);
}

std::optional<PGQuery> PGEffectsCheck::lookup() const
{
    if (!m_stillToAsk)
        return std::nullopt;
    return namesQuery(*m_stillToAsk);
}

void PGEffectsCheck::takeLookup(const pg_result *names)
{
    takeNames(names);
    m_stillToAsk.reset();
}

std::optional<bool> PGEffectsCheck::verdict() const
{
    if (!m_calls)
        return std::nullopt;
    return PGPlanCalls::changesNothing(*m_calls, m_volatile);
}

} // namespace pelidor
