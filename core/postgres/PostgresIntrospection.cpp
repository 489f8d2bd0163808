// Catalog introspection of a PostgresDatabaseConnection: fixed statements over the system
// catalogs, every varying value bound, never spliced into the text. They run straight on the
// session: no client-side time-out, no keep-alive bookkeeping.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/postgres/PGResultReader.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTypes.h"
#include "core/util/ActorThread.h"
#include "core/util/RunOnActor.h"

#include <QtEndian>

#include <cmath>
#include <limits>

namespace pelidor {

namespace {

// One statement: its lines joined by line feeds, and its text parameters.
PGQuery statement(std::initializer_list<const char *> lines, const QStringList &parameters = {})
{
    PGQuery query;
    bool first = true;
    for (const char *line : lines) {
        if (!first)
            query.sql += '\n';
        query.sql += line;
        first = false;
    }
    for (const QString &parameter : parameters)
        query.bind(PostgresTypes::Text, parameter.toUtf8(), PGQuery::Format::Text);
    return query;
}

QString qualified(const TableIdentifier &table)
{
    return PostgresSQLDialect().qualifiedName(table);
}

DBError introspectionError(const QString &message)
{
    return DBError(DBError::Stage::Introspection, message);
}

} // namespace

QCoro::Task<PGResultPtr> PostgresDatabaseConnection::catalogQuery(PGQuery query)
{
    std::exception_ptr failure;
    try {
        co_return co_await runInternal(m_session, std::move(query));
    } catch (...) {
        failure = mapError(std::current_exception());
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QStringList> PostgresDatabaseConnection::listDatabases()
{
    return runOnActor(*m_thread, [self = shared_from_this()]() -> QCoro::Task<QStringList> {
        const PGResultPtr result = co_await self->catalogQuery(statement({
            "SELECT datname FROM pg_database",
            "WHERE NOT datistemplate AND datallowconn",
            "ORDER BY datname",
        }));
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
            "SELECT nspname FROM pg_namespace",
            "WHERE nspname NOT LIKE 'pg_temp_%' AND nspname NOT LIKE 'pg_toast%'",
            "ORDER BY nspname",
        }));
        const PGResultReader rows(result.get());
        QList<SchemaInfo> schemas;
        for (int row = 0; row < rows.count(); ++row) {
            const QString name = rows.text(row, 0);
            schemas.push_back({name, name == QLatin1String("information_schema")
                                         || name.startsWith(QLatin1String("pg_"))});
        }
        co_return schemas;
    });
}

namespace {

PGQuery relationsOf(const QString &schema)
{
    return statement(
        {
            "SELECT c.relname, c.relkind::text",
            "FROM pg_class c",
            "JOIN pg_namespace n ON n.oid = c.relnamespace",
            "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v', 'm', 'S')",
            "ORDER BY c.relname",
        },
        {schema});
}

PGQuery routinesOf(const QString &schema)
{
    return statement(
        {
            "SELECT p.proname, pg_get_function_identity_arguments(p.oid)",
            "FROM pg_proc p",
            "JOIN pg_namespace n ON n.oid = p.pronamespace",
            "WHERE n.nspname = $1 AND p.prokind IN ('f', 'p')",
            "ORDER BY p.proname",
        },
        {schema});
}

} // namespace

QList<DatabaseObject> PostgresDatabaseConnection::objectsOf(const QString &schema, const pg_result *relations,
                                                           const pg_result *routines)
{
    QList<DatabaseObject> objects;
    const PGResultReader relationRows(relations);
    for (int row = 0; row < relationRows.count(); ++row) {
        const QString name = relationRows.text(row, 0);
        const QString kind = relationRows.text(row, 1);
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
    for (int row = 0; row < routineRows.count(); ++row)
        objects.push_back({DatabaseObjectKind::Function, schema, routineRows.text(row, 0), routineRows.text(row, 1)});
    return objects;
}

QCoro::Task<QList<DatabaseObject>> PostgresDatabaseConnection::listObjects(QString schema)
{
    return runOnActor(*m_thread, [self = shared_from_this(), schema]() -> QCoro::Task<QList<DatabaseObject>> {
        const PGResultPtr relations = co_await self->catalogQuery(relationsOf(schema));
        const PGResultPtr routines = co_await self->catalogQuery(routinesOf(schema));
        co_return objectsOf(schema, relations.get(), routines.get());
    });
}

QCoro::Task<QList<QList<DatabaseObject>>> PostgresDatabaseConnection::listObjectsOfSchemas(QStringList schemas)
{
    return runOnActor(*m_thread, [self = shared_from_this(), schemas]() -> QCoro::Task<QList<QList<DatabaseObject>>> {
        // Started here, each statement is queued at once; they are awaited in order.
        std::vector<QCoro::Task<PGResultPtr>> results;
        results.reserve(size_t(schemas.size()) * 2);
        for (const QString &schema : schemas) {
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
    return runOnActor(*m_thread, [self = shared_from_this(), table] { return self->tableInfoOnActor(table); });
}

QCoro::Task<TableInfo> PostgresDatabaseConnection::tableInfoOnActor(TableIdentifier table)
{
    // One statement, one round trip: each part of the description is a branch of the union,
    // numbered in `part` and ordered within it by `position`. Columns: part, position, six texts,
    // a flag, a number and two text lists; a branch fills what it needs.
    const PGResultPtr result = co_await catalogQuery(statement(
        {
            "SELECT 0 AS part, row_number() OVER (ORDER BY a.attnum) AS position,",
            "       a.attname::text, format_type(a.atttypid, a.atttypmod), pg_get_expr(d.adbin, d.adrelid),",
            "       NULL::text, NULL::text, NULL::text, NOT a.attnotnull, a.attnum::int4, NULL::text[], NULL::text[]",
            "FROM pg_attribute a",
            "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum",
            "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped",
            "UNION ALL",
            "SELECT 1, row_number() OVER (ORDER BY k.ord), a.attname::text, ci.relname::text, NULL, NULL, NULL, NULL,",
            "       NULL, NULL, NULL, NULL",
            "FROM pg_index i",
            "JOIN pg_class ci ON ci.oid = i.indexrelid",
            "JOIN unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord) ON true",
            "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum",
            "WHERE i.indrelid = to_regclass($1) AND i.indisprimary",
            "UNION ALL",
            "SELECT 2, row_number() OVER (ORDER BY c.relname), c.relname::text, pg_get_indexdef(i.indexrelid),",
            "       NULL, NULL, NULL, NULL, i.indisunique, NULL,",
            "       CASE WHEN i.indpred IS NOT NULL",
            "                 OR am.amname <> 'btree'",
            "                 OR i.indnkeyatts <> i.indnatts",
            "                 OR 0 = ANY(i.indkey::int2[])",
            "            THEN NULL",
            "            ELSE (SELECT array_agg(a.attname::text ORDER BY k.ord)",
            "                    FROM unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)",
            "                    JOIN pg_attribute a",
            "                      ON a.attrelid = i.indrelid AND a.attnum = k.attnum)",
            "       END,",
            "       NULL",
            "FROM pg_index i",
            "JOIN pg_class c ON c.oid = i.indexrelid",
            "JOIN pg_am am ON am.oid = c.relam",
            "WHERE i.indrelid = to_regclass($1) AND NOT i.indisprimary",
            "UNION ALL",
            "SELECT 3, row_number() OVER (ORDER BY con.conname), con.conname::text, rn.nspname::text,",
            "       rc.relname::text, con.confdeltype::text, con.confupdtype::text, pg_get_constraintdef(con.oid),",
            "       NULL, NULL,",
            "       (SELECT array_agg(a.attname::text ORDER BY k.ord)",
            "          FROM unnest(con.conkey) WITH ORDINALITY AS k(attnum, ord)",
            "          JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum),",
            "       (SELECT array_agg(a.attname::text ORDER BY k.ord)",
            "          FROM unnest(con.confkey) WITH ORDINALITY AS k(attnum, ord)",
            "          JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.attnum)",
            "FROM pg_constraint con",
            "JOIN pg_class rc ON rc.oid = con.confrelid",
            "JOIN pg_namespace rn ON rn.oid = rc.relnamespace",
            "WHERE con.conrelid = to_regclass($1) AND con.contype = 'f'",
            "UNION ALL",
            "SELECT 4, row_number() OVER (ORDER BY t.tgname), t.tgname::text, pg_get_triggerdef(t.oid),",
            "       NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
            "FROM pg_trigger t",
            "WHERE t.tgrelid = to_regclass($1) AND NOT t.tgisinternal",
            "ORDER BY part, position",
        },
        {qualified(table)}));
    enum Part { Column, PrimaryKey, Index, ForeignKey, Trigger };
    enum Field { Text1 = 2, Text2, Text3, Text4, Text5, Text6, Flag, Number, List1, List2 };

    TableInfo info;
    info.table = table;
    const PGResultReader rows(result.get());
    for (int row = 0; row < rows.count(); ++row) {
        switch (rows.int32(row, 0)) {
        case Column:
            info.columns.push_back({rows.text(row, Text1), rows.text(row, Text2), rows.boolean(row, Flag),
                                    rows.optionalText(row, Text3), rows.int32(row, Number)});
            break;
        case PrimaryKey:
            info.primaryKeyColumns.push_back(rows.text(row, Text1));
            info.primaryKeyName = rows.text(row, Text2);
            break;
        case Index:
            info.indexes.push_back({rows.text(row, Text1), rows.boolean(row, Flag), rows.text(row, Text2),
                                    rows.optionalTextList(row, List1).value_or(QStringList())});
            break;
        case ForeignKey: {
            ForeignKeyInfo fk;
            fk.name = rows.text(row, Text1);
            fk.referencedTable = {rows.text(row, Text2), rows.text(row, Text3)};
            fk.columns = rows.textList(row, List1);
            fk.referencedColumns = rows.textList(row, List2);
            fk.onDelete = fkActionFromPostgresCode(rows.text(row, Text4));
            fk.onUpdate = fkActionFromPostgresCode(rows.text(row, Text5));
            fk.definition = rows.text(row, Text6);
            info.foreignKeys.push_back(std::move(fk));
            break;
        }
        case Trigger:
            info.triggers.push_back({rows.text(row, Text1), rows.text(row, Text2)});
            break;
        }
    }
    if (info.columns.isEmpty())
        throw introspectionError(QStringLiteral("table %1.%2 not found").arg(table.schema, table.name));
    co_return info;
}

QCoro::Task<QString> PostgresDatabaseConnection::viewDefinition(TableIdentifier view)
{
    return runOnActor(*m_thread, [self = shared_from_this(), view]() -> QCoro::Task<QString> {
        const PGResultPtr result = co_await self->catalogQuery(
            statement({"SELECT pg_get_viewdef(to_regclass($1), true)"}, {qualified(view)}));
        const PGResultReader rows(result.get());
        std::optional<QString> definition;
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
    auto read = [self = shared_from_this(), function]() -> QCoro::Task<QString> {
        const PGResultPtr result = co_await self->catalogQuery(statement(
            {
                "SELECT pg_get_functiondef(p.oid)",
                "FROM pg_proc p",
                "JOIN pg_namespace n ON n.oid = p.pronamespace",
                "WHERE n.nspname = $1 AND p.proname = $2",
                "  AND pg_get_function_identity_arguments(p.oid) = $3",
            },
            {function.schema, function.name, function.identityArguments.value_or(QString())}));
        const PGResultReader rows(result.get());
        if (rows.count() == 0) {
            throw introspectionError(
                QStringLiteral("function %1.%2 not found").arg(function.schema, function.name));
        }
        co_return rows.text(0, 0);
    };
    co_return co_await runOnActor(*m_thread, std::move(read));
}

QCoro::Task<std::optional<qint64>> PostgresDatabaseConnection::estimatedRowCount(TableIdentifier table)
{
    return runOnActor(*m_thread, [self = shared_from_this(), table]() -> QCoro::Task<std::optional<qint64>> {
        const PGResultPtr result = co_await self->catalogQuery(statement(
            {"SELECT reltuples::float8 FROM pg_class WHERE oid = to_regclass($1)"}, {qualified(table)}));
        const PGResultReader rows(result.get());
        if (rows.count() == 0)
            co_return std::nullopt;
        const std::optional<double> estimate = rows.optionalFloat8(0, 0);
        // -1 means never vacuumed or analysed: no statistic yet.
        if (!estimate || std::isnan(*estimate) || *estimate < 0)
            co_return std::nullopt;
        const double whole = std::trunc(*estimate);
        if (whole >= 9.2e18)
            co_return std::numeric_limits<qint64>::max();
        co_return qint64(whole);
    });
}

QCoro::Task<std::optional<TableInfo>> PostgresDatabaseConnection::tableInfoForSourceTableID(quint32 tableID)
{
    return runOnActor(*m_thread, [self = shared_from_this(), tableID]() -> QCoro::Task<std::optional<TableInfo>> {
        PGQuery query = statement({
            "SELECT n.nspname, c.relname",
            "FROM pg_class c",
            "JOIN pg_namespace n ON n.oid = c.relnamespace",
            "WHERE c.oid = $1::oid AND c.relkind IN ('r', 'p')",
        });
        QByteArray oid(8, Qt::Uninitialized);
        qToBigEndian<qint64>(qint64(tableID), oid.data());
        query.bind(PostgresTypes::Int8, oid, PGQuery::Format::Binary);
        const PGResultPtr result = co_await self->catalogQuery(std::move(query));
        const PGResultReader rows(result.get());
        std::optional<TableIdentifier> table;
        for (int row = 0; row < rows.count(); ++row)
            table = TableIdentifier{rows.text(row, 0), rows.text(row, 1)};
        if (!table)
            co_return std::nullopt;
        co_return co_await self->tableInfoOnActor(*table);
    });
}

} // namespace pelidor
