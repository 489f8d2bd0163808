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
        // Catalog statements are read-only and independent: pipelined, those queued together
        // (a table's description, the schemas of a catalog) reach the server without a round
        // trip between them.
        co_return co_await runInternal(m_session, std::move(query), PGSession::Pipelining::Allowed);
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
            schemas.push_back(
                {name, name == QLatin1String("information_schema") || name.startsWith(QLatin1String("pg_"))});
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
    const QString name = qualified(table);
    TableInfo info;
    info.table = table;

    // Started together: the five statements are queued at once and pipelined. attgenerated
    // came with PostgreSQL 12; read through the row, it is absent on 11 rather than an error.
    QCoro::Task<PGResultPtr> columnsRead = catalogQuery(statement(
        {
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod),",
            "       NOT a.attnotnull, pg_get_expr(d.adbin, d.adrelid), a.attnum::int4,",
            "       pg_catalog.to_jsonb(a) ->> 'attgenerated', a.attidentity::text",
            "FROM pg_attribute a",
            "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum",
            "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped",
            "ORDER BY a.attnum",
        },
        {name}));
    QCoro::Task<PGResultPtr> primaryKeyRead = catalogQuery(statement(
        {
            "SELECT a.attname, ci.relname",
            "FROM pg_index i",
            "JOIN pg_class ci ON ci.oid = i.indexrelid",
            "JOIN unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord) ON true",
            "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum",
            "WHERE i.indrelid = to_regclass($1) AND i.indisprimary",
            "ORDER BY k.ord",
        },
        {name}));
    QCoro::Task<PGResultPtr> indexesRead = catalogQuery(statement(
        {
            "SELECT c.relname, i.indisunique, pg_get_indexdef(i.indexrelid),",
            "       CASE WHEN i.indpred IS NOT NULL",
            "                 OR am.amname <> 'btree'",
            "                 OR i.indnkeyatts <> i.indnatts",
            "                 OR 0 = ANY(i.indkey::int2[])",
            "            THEN NULL",
            "            ELSE (SELECT array_agg(a.attname::text ORDER BY k.ord)",
            "                    FROM unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)",
            "                    JOIN pg_attribute a",
            "                      ON a.attrelid = i.indrelid AND a.attnum = k.attnum)",
            "       END",
            "FROM pg_index i",
            "JOIN pg_class c ON c.oid = i.indexrelid",
            "JOIN pg_am am ON am.oid = c.relam",
            "WHERE i.indrelid = to_regclass($1) AND NOT i.indisprimary",
            "ORDER BY c.relname",
        },
        {name}));
    QCoro::Task<PGResultPtr> foreignKeysRead = catalogQuery(statement(
        {
            "SELECT con.conname, rn.nspname, rc.relname,",
            "       (SELECT array_agg(a.attname::text ORDER BY k.ord)",
            "          FROM unnest(con.conkey) WITH ORDINALITY AS k(attnum, ord)",
            "          JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum),",
            "       (SELECT array_agg(a.attname::text ORDER BY k.ord)",
            "          FROM unnest(con.confkey) WITH ORDINALITY AS k(attnum, ord)",
            "          JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.attnum),",
            "       con.confdeltype::text, con.confupdtype::text,",
            "       pg_get_constraintdef(con.oid)",
            "FROM pg_constraint con",
            "JOIN pg_class rc ON rc.oid = con.confrelid",
            "JOIN pg_namespace rn ON rn.oid = rc.relnamespace",
            "WHERE con.conrelid = to_regclass($1) AND con.contype = 'f'",
            "ORDER BY con.conname",
        },
        {name}));
    QCoro::Task<PGResultPtr> triggersRead = catalogQuery(statement(
        {
            "SELECT tgname, pg_get_triggerdef(t.oid)",
            "FROM pg_trigger t",
            "WHERE t.tgrelid = to_regclass($1) AND NOT t.tgisinternal",
            "ORDER BY tgname",
        },
        {name}));
    const PGResultPtr columns = co_await std::move(columnsRead);
    const PGResultReader columnRows(columns.get());
    if (columnRows.count() == 0)
        throw introspectionError(QStringLiteral("table %1.%2 not found").arg(table.schema, table.name));
    for (int row = 0; row < columnRows.count(); ++row) {
        ColumnInfo column{columnRows.text(row, 0), columnRows.text(row, 1), columnRows.boolean(row, 2),
                          columnRows.optionalText(row, 3), columnRows.int32(row, 4)};
        if (!columnRows.optionalText(row, 5).value_or(QString()).isEmpty())
            column.generation = ColumnInfo::Generation::Expression;
        else if (columnRows.text(row, 6) == QLatin1String("a"))
            column.generation = ColumnInfo::Generation::AlwaysIdentity;
        info.columns.push_back(std::move(column));
    }

    const PGResultPtr primaryKey = co_await std::move(primaryKeyRead);
    const PGResultReader keyRows(primaryKey.get());
    for (int row = 0; row < keyRows.count(); ++row) {
        info.primaryKeyColumns.push_back(keyRows.text(row, 0));
        info.primaryKeyName = keyRows.text(row, 1);
    }

    const PGResultPtr indexes = co_await std::move(indexesRead);
    const PGResultReader indexRows(indexes.get());
    for (int row = 0; row < indexRows.count(); ++row) {
        info.indexes.push_back({indexRows.text(row, 0), indexRows.boolean(row, 1), indexRows.text(row, 2),
                                indexRows.optionalTextList(row, 3).value_or(QStringList())});
    }

    const PGResultPtr foreignKeys = co_await std::move(foreignKeysRead);
    const PGResultReader keyRowsOut(foreignKeys.get());
    for (int row = 0; row < keyRowsOut.count(); ++row) {
        ForeignKeyInfo fk;
        fk.name = keyRowsOut.text(row, 0);
        fk.referencedTable = {keyRowsOut.text(row, 1), keyRowsOut.text(row, 2)};
        fk.columns = keyRowsOut.textList(row, 3);
        fk.referencedColumns = keyRowsOut.textList(row, 4);
        fk.onDelete = fkActionFromPostgresCode(keyRowsOut.text(row, 5));
        fk.onUpdate = fkActionFromPostgresCode(keyRowsOut.text(row, 6));
        fk.definition = keyRowsOut.text(row, 7);
        info.foreignKeys.push_back(std::move(fk));
    }

    const PGResultPtr triggers = co_await std::move(triggersRead);
    const PGResultReader triggerRows(triggers.get());
    for (int row = 0; row < triggerRows.count(); ++row)
        info.triggers.push_back({triggerRows.text(row, 0), triggerRows.text(row, 1)});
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
            throw introspectionError(QStringLiteral("function %1.%2 not found").arg(function.schema, function.name));
        }
        co_return rows.text(0, 0);
    };
    co_return co_await runOnActor(*m_thread, std::move(read));
}

QCoro::Task<std::optional<qint64>> PostgresDatabaseConnection::estimatedRowCount(TableIdentifier table)
{
    return runOnActor(*m_thread, [self = shared_from_this(), table]() -> QCoro::Task<std::optional<qint64>> {
        const PGResultPtr result = co_await self->catalogQuery(
            statement({"SELECT reltuples::float8 FROM pg_class WHERE oid = to_regclass($1)"}, {qualified(table)}));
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
