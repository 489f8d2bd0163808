// Catalog introspection of a PostgresDatabaseConnection: fixed statements over the system
// catalogs, every varying value bound, never spliced into the text, and every catalog table,
// function and type named with its schema, pg_catalog, so that nothing of the session's own (a
// temporary table "pg_attribute", a search_path) can stand in for it. They run straight on the
// session: no client-side time-out, no keep-alive bookkeeping.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/postgres/PGResultReader.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTypes.h"
#include "core/util/ActorThread.h"
#include "core/util/RunOnActor.h"

#include <QStringList>

#include <cmath>
#include <limits>
#include <utility>

namespace pelidor {

namespace {

// One statement: its lines joined by line feeds, and its text parameters.
PGQuery statement(std::initializer_list<const char *> lines, const QStringList &parameters = {})
{
    // Called with no lines, this gives an empty text that still carries its parameters.
    // tableInfoOnActor uses that to make a query that serves only to hold $1.
    PGQuery query;
    bool first = true;
    for (const char *line : lines) {
        // The separator goes before each line but the first, so {"a", "b"} becomes "a\nb" with
        // nothing trailing. The lines carry no space at their ends, so without it the last word of
        // one would run into the first word of the next.
        if (!first)
            query.sql += '\n';
        query.sql += line;
        first = false;
    }
    // The order of the list decides the placeholder: the first parameter is $1, the second $2.
    for (const QString &parameter : parameters)
        query.bind(PostgresTypes::Text, parameter.toUtf8(), PGQuery::Format::Text);
    return query;
}

// The result is bound as the text to_regclass receives. That function parses it as SQL reads a
// name, folding unquoted letters to lower case, so the name has to be in the dialect's written
// form and not a plain join of schema and table.
QString qualified(const TableIdentifier &table)
{
    return PostgresSQLDialect().qualifiedName(table);
}

// One statement of a table's description: its lines with "@relation" standing for the relation
// described, and that relation's parameter bound as $1.
PGQuery describing(std::initializer_list<const char *> lines,
                   const PostgresDatabaseConnection::DescribedRelation &relation)
{
    // The copy brings the bound value along, and whatever text it held is overwritten below. Each
    // statement gets a copy of its own, so it can later be moved into its query without touching
    // the others.
    PGQuery query = relation.parameter;
    // Every occurrence is replaced: "a.attrelid = @relation" becomes "a.attrelid =
    // pg_catalog.to_regclass($1)". Since relation.sql becomes part of the statement's text, it
    // must be a fixed expression; a name belongs in the parameter.
    query.sql = statement(lines).sql.replace("@relation", relation.sql);
    return query;
}

// For what this code itself finds wrong, such as a table that is not there. Failures raised while
// a statement runs go through mapError in catalogQuery instead.
DBError introspectionError(const QString &message)
{
    return DBError(DBError::Stage::Introspection, message);
}

// An identity column's sequence as pg_sequence holds it.
struct IdentitySequence {
    // describedTable fills this struct by position, so the order of the fields must stay start,
    // increment, minimum, maximum, cache, cycles. Five of them share a type, and a swap would
    // compile without complaint.
    qint64 start = 1;
    qint64 increment = 1;
    qint64 minimum = 1;
    qint64 maximum = 0;
    qint64 cache = 1;
    bool cycles = false;
};

// The sequence's options that differ from what the server chooses when a clause names none, as
// the clause writes them, in the order CREATE SEQUENCE lists them. `typeName` is the sequence's
// type, which is always the column's.
QString identitySequenceOptions(const IdentitySequence &sequence, const QString &typeName)
{
    // The bounds start as those of bigint and are narrowed for the two smaller types, spelled as
    // format_type writes them. For "smallint" they become -32768 and 32767.
    qint64 typeMinimum = std::numeric_limits<qint64>::min(), typeMaximum = std::numeric_limits<qint64>::max();
    if (typeName == QLatin1String("smallint"))
        typeMinimum = std::numeric_limits<qint16>::min(), typeMaximum = std::numeric_limits<qint16>::max();
    else if (typeName == QLatin1String("integer"))
        typeMinimum = std::numeric_limits<qint32>::min(), typeMaximum = std::numeric_limits<qint32>::max();
    // The direction selects the server's defaults: an ascending sequence runs from 1 up to the
    // type's maximum, a descending one from -1 down to the type's minimum. PostgreSQL refuses an
    // increment of zero, so the sign is enough.
    const bool ascending = sequence.increment > 0;
    QStringList options;
    // The default start follows the sequence's own bound, not the number 1. An ascending sequence
    // with minimum 10 and start 10 therefore yields "MINVALUE 10" alone.
    if (sequence.start != (ascending ? sequence.minimum : sequence.maximum))
        options.append(QStringLiteral("START WITH %1").arg(sequence.start));
    // A descending sequence always gets this option, as its increment cannot be 1. The bounds left
    // out below depend on it, because the server picks its defaults by the sign given here.
    if (sequence.increment != 1)
        options.append(QStringLiteral("INCREMENT BY %1").arg(sequence.increment));
    // An integer sequence with increment -1, start -1, minimum -2147483648 and maximum -1 matches
    // every descending default, so the whole result is "INCREMENT BY -1".
    if (sequence.minimum != (ascending ? 1 : typeMinimum))
        options.append(QStringLiteral("MINVALUE %1").arg(sequence.minimum));
    // A smallint sequence from 1 to 1000 gives "MAXVALUE 1000"; with the maximum at 32767 nothing
    // is written.
    if (sequence.maximum != (ascending ? typeMaximum : -1))
        options.append(QStringLiteral("MAXVALUE %1").arg(sequence.maximum));
    if (sequence.cache != 1)
        options.append(QStringLiteral("CACHE %1").arg(sequence.cache));
    if (sequence.cycles)
        options.append(QStringLiteral("CYCLE"));
    // Empty when every option has its default, as for a plain identity column.
    return options.join(QLatin1Char(' '));
}

} // namespace

// The common path of the catalog statements below: it runs one on the connection's session and
// passes any failure through mapError. The coroutine holds only a plain `this`, so whoever calls
// it must keep the connection alive until it ends, which the callers do by capturing `self`.
QCoro::Task<PGResultPtr> PostgresDatabaseConnection::catalogQuery(PGQuery query)
{
    std::exception_ptr failure;
    try {
        // Catalog statements are read-only and independent: pipelined, those queued together
        // (a table's description, the schemas of a catalog) reach the server without a round
        // trip between them.
        co_return co_await runInternal(m_session, std::move(query), PGSession::Pipelining::Allowed);
    } catch (...) {
        failure = mapError(std::current_exception());
    }
    // Reached only after a failure, since success returns from inside the try block. mapError must
    // give a non-null pointer, as rethrowing a null one is undefined.
    std::rethrow_exception(failure);
}

// The lambda runs on the connection's thread and captures a shared pointer, so the connection
// stays alive while the query is under way even if the caller lets go of it. The other public
// reads here follow the same pattern. Template databases and those that refuse connections are
// left out by the query.
QCoro::Task<QStringList> PostgresDatabaseConnection::listDatabases()
{
    return runOnActor(*m_thread, [self = shared_from_this()]() -> QCoro::Task<QStringList> {
        const PGResultPtr result = co_await self->catalogQuery(statement({
            "SELECT datname FROM pg_catalog.pg_database",
            "WHERE NOT datistemplate AND datallowconn",
            "ORDER BY datname",
        }));
        // The reader gets only the raw pointer; `result` keeps the ownership and has to stay in
        // scope while rows are read.
        const PGResultReader rows(result.get());
        QStringList names;
        for (int row = 0; row < rows.count(); ++row)
            names.push_back(rows.text(row, 0));
        co_return names;
    });
}

QCoro::Task<QList<SchemaInfo>> PostgresDatabaseConnection::listSchemas()
{
    return runOnActor(*m_thread, [self = shared_from_this()]() -> QCoro::Task<QList<SchemaInfo>> {
        const PGResultPtr result = co_await self->catalogQuery(statement({
            "SELECT nspname FROM pg_catalog.pg_namespace",
            "WHERE nspname NOT LIKE 'pg_temp_%' AND nspname NOT LIKE 'pg_toast%'",
            "ORDER BY nspname",
        }));
        const PGResultReader rows(result.get());
        QList<SchemaInfo> schemas;
        for (int row = 0; row < rows.count(); ++row) {
            const QString name = rows.text(row, 0);
            // The flag is true for the server's own schemas: "pg_catalog" and "information_schema"
            // get true, "public" false. PostgreSQL reserves the prefix "pg_", so no ordinary
            // schema can be created with it.
            schemas.push_back(
                {name, name == QLatin1String("information_schema") || name.startsWith(QLatin1String("pg_"))});
        }
        co_return schemas;
    });
}

namespace {

// Ordinary and partitioned tables, views, materialized views and sequences; indexes, composite
// types and foreign tables are not listed. The letters must agree with the chain in objectsOf,
// which drops a kind it does not know without an error.
PGQuery relationsOf(const QString &schema)
{
    return statement(
        {
            "SELECT c.relname, c.relkind::pg_catalog.text",
            "FROM pg_catalog.pg_class c",
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace",
            "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v', 'm', 'S')",
            "ORDER BY c.relname",
        },
        {schema});
}

// Functions and procedures, but neither aggregates nor window functions; pg_get_functiondef, which
// functionDefinition calls later, raises an error for an aggregate. The identity arguments tell
// overloads of one name apart, and functionDefinition finds the routine again by that same text.
PGQuery routinesOf(const QString &schema)
{
    return statement(
        {
            "SELECT p.proname, pg_catalog.pg_get_function_identity_arguments(p.oid)",
            "FROM pg_catalog.pg_proc p",
            "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace",
            "WHERE n.nspname = $1 AND p.prokind IN ('f', 'p')",
            "ORDER BY p.proname",
        },
        {schema});
}

} // namespace

// Joins the two results into one list, relations first and then routines, each in its query's
// order. Both must have been read for `schema`, since that name is put on every object without a
// check.
QList<DatabaseObject> PostgresDatabaseConnection::objectsOf(const QString &schema, const pg_result *relations,
                                                            const pg_result *routines)
{
    QList<DatabaseObject> objects;
    const PGResultReader relationRows(relations);
    for (int row = 0; row < relationRows.count(); ++row) {
        const QString name = relationRows.text(row, 0);
        const QString kind = relationRows.text(row, 1);
        // Stays empty for a letter outside the chain, and such a row is skipped below. A
        // partitioned table becomes a Table just like an ordinary one.
        std::optional<DatabaseObjectKind> objectKind;
        if (kind == QLatin1String("r") || kind == QLatin1String("p"))
            objectKind = DatabaseObjectKind::Table;
        else if (kind == QLatin1String("v"))
            objectKind = DatabaseObjectKind::View;
        else if (kind == QLatin1String("m"))
            objectKind = DatabaseObjectKind::MaterializedView;
        else if (kind == QLatin1String("S"))
            objectKind = DatabaseObjectKind::Sequence;
        if (objectKind)
            objects.push_back({*objectKind, schema, name, std::nullopt});
    }
    const PGResultReader routineRows(routines);
    for (int row = 0; row < routineRows.count(); ++row) {
        // The list is read under the statement's snapshot, a routine's arguments from the catalog
        // as it is now: a routine dropped meanwhile by another session has none, and is left out.
        std::optional<QString> arguments = routineRows.optionalText(row, 1);
        // A routine that takes no arguments has an empty text here, not null, so it is kept.
        // Procedures are also reported with the kind Function.
        if (arguments)
            objects.push_back({DatabaseObjectKind::Function, schema, routineRows.text(row, 0), std::move(*arguments)});
    }
    return objects;
}

// The second statement is sent only once the first has been answered. listObjectsOfSchemas uses
// the same two queries and the same assembly but queues everything up front.
QCoro::Task<QList<DatabaseObject>> PostgresDatabaseConnection::listObjects(QString schema)
{
    return runOnActor(*m_thread, [self = shared_from_this(), schema]() -> QCoro::Task<QList<DatabaseObject>> {
        const PGResultPtr relations = co_await self->catalogQuery(relationsOf(schema));
        const PGResultPtr routines = co_await self->catalogQuery(routinesOf(schema));
        co_return objectsOf(schema, relations.get(), routines.get());
    });
}

// The answer has one list per requested schema, in the order of `schemas`, so callers can match
// them by index. An empty request gives an empty answer, and a statement that fails ends the whole
// call with its error instead of a partial list.
QCoro::Task<QList<QList<DatabaseObject>>> PostgresDatabaseConnection::listObjectsOfSchemas(QStringList schemas)
{
    return runOnActor(*m_thread, [self = shared_from_this(), schemas]() -> QCoro::Task<QList<QList<DatabaseObject>>> {
        // Started here, each statement is queued at once; they are awaited in order.
        std::vector<QCoro::Task<PGResultPtr>> results;
        results.reserve(size_t(schemas.size()) * 2);
        for (const QString &schema : schemas) {
            // Relations go in before routines for each schema, and the reading loop relies on
            // that: schema i owns slots 2i and 2i + 1. With three schemas there are six slots, and
            // the second schema owns 2 and 3.
            results.push_back(self->catalogQuery(relationsOf(schema)));
            results.push_back(self->catalogQuery(routinesOf(schema)));
        }
        QList<QList<DatabaseObject>> objects;
        objects.reserve(schemas.size());
        for (qsizetype i = 0; i < schemas.size(); ++i) {
            const PGResultPtr relations = co_await std::move(results[size_t(2 * i)]);
            const PGResultPtr routines = co_await std::move(results[size_t(2 * i + 1)]);
            objects.push_back(objectsOf(schemas[i], relations.get(), routines.get()));
        }
        co_return objects;
    });
}

QCoro::Task<TableInfo> PostgresDatabaseConnection::tableInfo(TableIdentifier table)
{
    // This lambda is no coroutine itself: it calls tableInfoOnActor on the connection's thread and
    // hands back the task that call creates.
    return runOnActor(*m_thread, [self = shared_from_this(), table] { return self->tableInfoOnActor(table); });
}

// Returns five statements in a fixed order: columns, primary key, other indexes, foreign keys,
// triggers. describedTable picks results by that order and fields by their place in each SELECT,
// so a change here needs the matching change there. System columns have negative numbers and
// dropped columns stay in pg_attribute with a mark, which is why the first statement filters both.
std::vector<PGQuery> PostgresDatabaseConnection::descriptionStatements(const DescribedRelation &relation)
{
    // attgenerated and collisdeterministic came with PostgreSQL 12; read through the row, they
    // are absent on 11 (where every collation is deterministic) rather than an error. An identity
    // column's sequence is the one that depends on the column internally.
    return {describing(
                {
                    "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod),",
                    "       NOT a.attnotnull, pg_catalog.pg_get_expr(d.adbin, d.adrelid), a.attnum::pg_catalog.int4,",
                    "       pg_catalog.to_jsonb(a) ->> 'attgenerated', a.attidentity::pg_catalog.text,",
                    "       s.seqstart::pg_catalog.text, s.seqincrement::pg_catalog.text, s.seqmin::pg_catalog.text,",
                    "       s.seqmax::pg_catalog.text, s.seqcache::pg_catalog.text, s.seqcycle,",
                    "       pg_catalog.format_type(s.seqtypid, NULL),",
                    "       COALESCE((pg_catalog.to_jsonb(co) ->> 'collisdeterministic')::pg_catalog.bool, true)",
                    "FROM pg_catalog.pg_attribute a",
                    "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum",
                    "LEFT JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation",
                    "LEFT JOIN pg_catalog.pg_sequence s ON a.attidentity <> '' AND s.seqrelid = (",
                    "    SELECT dep.objid FROM pg_catalog.pg_depend dep",
                    "    WHERE dep.classid = 'pg_catalog.pg_class'::pg_catalog.regclass",
                    "      AND dep.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass",
                    "      AND dep.refobjid = a.attrelid AND dep.refobjsubid = a.attnum AND dep.deptype = 'i'",
                    "    LIMIT 1)",
                    "WHERE a.attrelid = @relation AND a.attnum > 0 AND NOT a.attisdropped",
                    "ORDER BY a.attnum",
                },
                relation),
            describing(
                {
                    "SELECT a.attname, ci.relname",
                    "FROM pg_catalog.pg_index i",
                    "JOIN pg_catalog.pg_class ci ON ci.oid = i.indexrelid",
                    "JOIN pg_catalog.unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord) ON true",
                    "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum",
                    "WHERE i.indrelid = @relation AND i.indisprimary",
                    "ORDER BY k.ord",
                },
                relation),
            describing(
                {
                    "SELECT c.relname, i.indisunique, pg_catalog.pg_get_indexdef(i.indexrelid),",
                    "       CASE WHEN i.indpred IS NOT NULL",
                    "                 OR am.amname <> 'btree'",
                    "                 OR i.indnkeyatts <> i.indnatts",
                    "                 OR 0 = ANY(i.indkey::pg_catalog.int2[])",
                    "            THEN NULL",
                    "            ELSE (SELECT pg_catalog.array_agg(a.attname::pg_catalog.text ORDER BY k.ord)",
                    "                    FROM pg_catalog.unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)",
                    "                    JOIN pg_catalog.pg_attribute a",
                    "                      ON a.attrelid = i.indrelid AND a.attnum = k.attnum)",
                    "       END",
                    "FROM pg_catalog.pg_index i",
                    "JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid",
                    "JOIN pg_catalog.pg_am am ON am.oid = c.relam",
                    "WHERE i.indrelid = @relation AND NOT i.indisprimary",
                    "ORDER BY c.relname",
                },
                relation),
            describing(
                {
                    "SELECT con.conname, rn.nspname, rc.relname,",
                    "       (SELECT pg_catalog.array_agg(a.attname::pg_catalog.text ORDER BY k.ord)",
                    "          FROM pg_catalog.unnest(con.conkey) WITH ORDINALITY AS k(attnum, ord)",
                    "          JOIN pg_catalog.pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum),",
                    "       (SELECT pg_catalog.array_agg(a.attname::pg_catalog.text ORDER BY k.ord)",
                    "          FROM pg_catalog.unnest(con.confkey) WITH ORDINALITY AS k(attnum, ord)",
                    "          JOIN pg_catalog.pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.attnum),",
                    "       con.confdeltype::pg_catalog.text, con.confupdtype::pg_catalog.text,",
                    "       pg_catalog.pg_get_constraintdef(con.oid)",
                    "FROM pg_catalog.pg_constraint con",
                    "JOIN pg_catalog.pg_class rc ON rc.oid = con.confrelid",
                    "JOIN pg_catalog.pg_namespace rn ON rn.oid = rc.relnamespace",
                    "WHERE con.conrelid = @relation AND con.contype = 'f'",
                    "ORDER BY con.conname",
                },
                relation),
            describing(
                {
                    "SELECT tgname, pg_catalog.pg_get_triggerdef(t.oid)",
                    "FROM pg_catalog.pg_trigger t",
                    "WHERE t.tgrelid = @relation AND NOT t.tgisinternal",
                    "ORDER BY tgname",
                },
                relation)};
}

// Builds the description from results already fetched, without asking the server. `results` must
// hold the answers to descriptionStatements in that order, as its five entries are indexed without
// a check of the size.
TableInfo PostgresDatabaseConnection::describedTable(const TableIdentifier &table,
                                                     const std::vector<PGResultPtr> &results)
{
    TableInfo info;
    info.table = table;
    const PGResultReader columnRows(results[0].get());
    // For an unknown name to_regclass returns null instead of raising an error, and a comparison
    // with null matches no row. The statements then succeed with nothing in them, so the absence
    // has to be noticed here.
    if (columnRows.count() == 0)
        throw introspectionError(QStringLiteral("table %1.%2 not found").arg(table.schema, table.name));
    for (int row = 0; row < columnRows.count(); ++row) {
        // The last value is attnum, which is not a running count: after the second of three
        // columns is dropped, the others still have 1 and 3.
        ColumnInfo column{columnRows.text(row, 0), columnRows.text(row, 1), columnRows.boolean(row, 2),
                          columnRows.optionalText(row, 3), columnRows.int32(row, 4)};
        // The query turns a missing collation into true, so a column without one, such as an
        // integer, counts as deterministic too.
        column.deterministicCollation = columnRows.boolean(row, 14);
        // Null on a server without attgenerated and empty for an ordinary column; both become an
        // empty string, so one test below covers them.
        const QString generated = columnRows.optionalText(row, 5).value_or(QString());
        const QString identity = columnRows.text(row, 6);
        if (!generated.isEmpty()) {
            // The expression lives where a default would, but is none.
            column.generation = generated == QLatin1String("v") ? ColumnInfo::Generation::VirtualExpression
                                                                : ColumnInfo::Generation::Expression;
            // Moves the expression over and leaves the default empty in one step. A stored column
            // computed as price * qty thus ends with that expression as its generationExpression
            // and no default at all.
            column.generationExpression = std::exchange(column.defaultExpression, std::nullopt);
        } else if (!identity.isEmpty()) {
            // The catalog has "a" for GENERATED ALWAYS and "d" for BY DEFAULT, so whatever is not
            // "a" is taken as the latter.
            column.generation = identity == QLatin1String("a") ? ColumnInfo::Generation::AlwaysIdentity
                                                               : ColumnInfo::Generation::ByDefaultIdentity;
            // The sequence comes from a left join: without a match all its fields are null
            // together, so testing the start covers the rest. The options are then left as they
            // were.
            if (const auto start = columnRows.optionalText(row, 7)) {
                // The values travel as text and are parsed as 64-bit numbers, so even a bigint
                // maximum of 9223372036854775807 arrives exact.
                column.identityOptions = identitySequenceOptions({start->toLongLong(),
                                                                  columnRows.text(row, 8).toLongLong(),
                                                                  columnRows.text(row, 9).toLongLong(),
                                                                  columnRows.text(row, 10).toLongLong(),
                                                                  columnRows.text(row, 11).toLongLong(),
                                                                  columnRows.boolean(row, 12)},
                                                                 columnRows.text(row, 13));
            }
        }
        info.columns.push_back(std::move(column));
    }

    const PGResultReader keyRows(results[1].get());
    // The rows come in the key's own order, not the table's: PRIMARY KEY (b, a) gives b and then
    // a. The name is repeated on each row, so assigning it every time does no harm; without a
    // primary key the loop does not run.
    for (int row = 0; row < keyRows.count(); ++row) {
        info.primaryKeyColumns.push_back(keyRows.text(row, 0));
        info.primaryKeyName = keyRows.text(row, 1);
    }

    const PGResultReader indexRows(results[2].get());
    for (int row = 0; row < indexRows.count(); ++row) {
        // An empty column list means that the index cannot be described by column names alone: it
        // is partial, not a btree, has INCLUDE columns or contains an expression. An index on
        // lower(email) has a 0 in indkey, so the query gives null and the list is empty, while the
        // definition text still tells the whole story.
        info.indexes.push_back({indexRows.text(row, 0), indexRows.boolean(row, 1), indexRows.text(row, 2),
                                indexRows.optionalTextList(row, 3).value_or(QStringList())});
    }

    const PGResultReader keyRowsOut(results[3].get());
    for (int row = 0; row < keyRowsOut.count(); ++row) {
        ForeignKeyInfo fk;
        fk.name = keyRowsOut.text(row, 0);
        fk.referencedTable = {keyRowsOut.text(row, 1), keyRowsOut.text(row, 2)};
        // The two lists pair up by position. FOREIGN KEY (a, b) REFERENCES t (x, y) gives {a, b}
        // and {x, y}, so a refers to x and b to y; both subqueries sort by ordinality to keep it
        // so.
        fk.columns = keyRowsOut.textList(row, 3);
        fk.referencedColumns = keyRowsOut.textList(row, 4);
        // The query selects the delete action before the update action. Both are one-letter codes
        // of the same kind, so reading them in the wrong order would go unnoticed.
        fk.onDelete = fkActionFromPostgresCode(keyRowsOut.text(row, 5));
        fk.onUpdate = fkActionFromPostgresCode(keyRowsOut.text(row, 6));
        fk.definition = keyRowsOut.text(row, 7);
        info.foreignKeys.push_back(std::move(fk));
    }

    const PGResultReader triggerRows(results[4].get());
    // The triggers PostgreSQL creates itself, such as those that enforce foreign keys, are
    // filtered out by the query.
    for (int row = 0; row < triggerRows.count(); ++row)
        info.triggers.push_back({triggerRows.text(row, 0), triggerRows.text(row, 1)});
    return info;
}

QCoro::Task<TableInfo> PostgresDatabaseConnection::tableInfoOnActor(TableIdentifier table)
{
    // The parameter query has no text, only the quoted name bound as $1; describing() supplies the
    // text for each statement.
    DescribedRelation relation{"pg_catalog.to_regclass($1)", statement({}, {qualified(table)})};
    // Started together: the statements are queued at once and pipelined.
    std::vector<QCoro::Task<PGResultPtr>> reads;
    // The loop keeps the temporary vector alive until it ends, and catalogQuery takes its query by
    // value, so each started task owns its statement after the vector is gone.
    for (PGQuery &query : descriptionStatements(relation))
        reads.push_back(catalogQuery(std::move(query)));
    std::vector<PGResultPtr> results;
    // Awaited in the order they were started, so that results[i] answers statement i, as
    // describedTable expects.
    for (QCoro::Task<PGResultPtr> &read : reads)
        results.push_back(co_await std::move(read));
    co_return describedTable(table, results);
}

QCoro::Task<QString> PostgresDatabaseConnection::viewDefinition(TableIdentifier view)
{
    return runOnActor(*m_thread, [self = shared_from_this(), view]() -> QCoro::Task<QString> {
        const PGResultPtr result = co_await self->catalogQuery(
            statement({"SELECT pg_catalog.pg_get_viewdef(pg_catalog.to_regclass($1), true)"}, {qualified(view)}));
        const PGResultReader rows(result.get());
        std::optional<QString> definition;
        // A SELECT without FROM returns one row even for an unknown view, with a null in it. The
        // null is therefore the real sign of a missing view, and the row count only guards the
        // access.
        if (rows.count() > 0)
            definition = rows.optionalText(0, 0);
        if (!definition)
            throw introspectionError(QStringLiteral("view %1.%2 not found").arg(view.schema, view.name));
        co_return *definition;
    });
}

QCoro::Task<QString> PostgresDatabaseConnection::functionDefinition(DatabaseObject function)
{
    // Refused without asking the server.
    if (function.kind != DatabaseObjectKind::Function)
        throw introspectionError(function.name + QStringLiteral(" is not a function"));
    // Name and schema alone may match several overloads, such as f(integer) and f(text); the
    // identity arguments narrow them to one. An object without recorded arguments is looked up
    // with an empty text, which matches the routine that takes none.
    auto read = [self = shared_from_this(), function]() -> QCoro::Task<QString> {
        const PGResultPtr result = co_await self->catalogQuery(statement(
            {
                "SELECT pg_catalog.pg_get_functiondef(p.oid)",
                "FROM pg_catalog.pg_proc p",
                "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace",
                "WHERE n.nspname = $1 AND p.proname = $2",
                "  AND pg_catalog.pg_get_function_identity_arguments(p.oid) = $3",
            },
            {function.schema, function.name, function.identityArguments.value_or(QString())}));
        const PGResultReader rows(result.get());
        // None when it was dropped by another session while this read it.
        std::optional<QString> definition = rows.count() > 0 ? rows.optionalText(0, 0) : std::nullopt;
        if (!definition)
            throw introspectionError(QStringLiteral("function %1.%2 not found").arg(function.schema, function.name));
        co_return std::move(*definition);
    };
    co_return co_await runOnActor(*m_thread, std::move(read));
}

// Reads the planner's statistic instead of counting rows, so it is quick on a large table but can
// lag behind the real number. An unknown table gives no value here, where tableInfo throws.
QCoro::Task<std::optional<qint64>> PostgresDatabaseConnection::estimatedRowCount(TableIdentifier table)
{
    return runOnActor(*m_thread, [self = shared_from_this(), table]() -> QCoro::Task<std::optional<qint64>> {
        const PGResultPtr result = co_await self->catalogQuery(statement(
            {"SELECT reltuples::pg_catalog.float8 FROM pg_catalog.pg_class WHERE oid = pg_catalog.to_regclass($1)"},
            {qualified(table)}));
        const PGResultReader rows(result.get());
        if (rows.count() == 0)
            co_return std::nullopt;
        const std::optional<double> estimate = rows.optionalFloat8(0, 0);
        // -1 means never vacuumed or analysed: no statistic yet.
        if (!estimate || std::isnan(*estimate) || *estimate < 0)
            co_return std::nullopt;
        const double whole = std::trunc(*estimate);
        // Converting a double beyond the range of qint64 is undefined. The limit lies a little
        // below 2^63, about 9.223e18, so everything from there on becomes the maximum, and smaller
        // values such as 1234 convert normally.
        if (whole >= 9.2e18)
            co_return std::numeric_limits<qint64>::max();
        co_return qint64(whole);
    });
}

// True when a rule that is active in this session replaces every INSERT into the table. ON INSERT
// DO INSTEAD NOTHING counts; the same rule with a WHERE condition does not, and neither does a DO
// ALSO rule, since the row may still be inserted.
QCoro::Task<bool> PostgresDatabaseConnection::insertsReplacedByRule(TableIdentifier table)
{
    return runOnActor(*m_thread, [self = shared_from_this(), table]() -> QCoro::Task<bool> {
        // ev_type 3 is INSERT; a rule without a condition keeps "<>" as its qualification. Under
        // session_replication_role replica only rules enabled ALWAYS or REPLICA fire, under origin
        // and local those enabled ALWAYS or (the default) ORIGIN.
        const PGResultPtr result = co_await self->catalogQuery(
            statement({"SELECT EXISTS (SELECT FROM pg_catalog.pg_rewrite r",
                       "    WHERE r.ev_class = pg_catalog.to_regclass($1) AND r.ev_type = '3' AND r.is_instead",
                       "      AND r.ev_qual::pg_catalog.text = '<>'",
                       "      AND r.ev_enabled = ANY (CASE pg_catalog.current_setting('session_replication_role')",
                       "          WHEN 'replica' THEN ARRAY['A', 'R']::pg_catalog.\"char\"[]",
                       "          ELSE ARRAY['A', 'O']::pg_catalog.\"char\"[] END))"},
                      {qualified(table)}));
        const PGResultReader rows(result.get());
        // SELECT EXISTS returns exactly one row that is never null, so it is read without checking
        // the count. An unknown table compares with null, matches no rule and gives false.
        co_return rows.boolean(0, 0);
    });
}

} // namespace pelidor
