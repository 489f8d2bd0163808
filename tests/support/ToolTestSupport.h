#pragma once

#include "core/externaltools/ExternalToolRunContext.h"
#include "core/externaltools/ToolLocator.h"
#include "core/util/Promise.h"
#include "core/workspace/ExternalToolContextSupplier.h"
#include "core/workspace/ToolRunPhase.h"
#include "support/LibpqConnection.h"
#include "support/TestServices.h"

#include <QCoroTask>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace pelidor {

inline void PrintTo(const ToolRunPhase &phase, std::ostream *out)
{
    static const char *const names[] = {"configuring", "preparing", "reviewing", "running", "finished", "failed"};
    *out << names[int(phase.kind)];
    if (!phase.message.isEmpty())
        *out << "(\"" << phase.message.toStdString() << "\")";
    if (phase.errorCount != 0)
        *out << "(" << phase.errorCount << " errors" << (phase.rolledBack ? ", rolled back" : "") << ")";
    if (phase.unreadMessages != 0)
        *out << "(" << phase.unreadMessages << " unread)";
}

} // namespace pelidor

namespace pelidor::test {

inline QCoro::Task<ExternalToolRunContext> supplyContext(ExternalToolRunContext context, std::shared_ptr<int> calls)
{
    ++*calls;
    co_return context;
}

inline QCoro::Task<ExternalToolRunContext> supplyWhenReleased(Promise<ExternalToolRunContext> gate)
{
    co_return co_await gate;
}

// A supplier that returns the context at once, counting its calls.
inline ExternalToolContextSupplier contextSupplier(ExternalToolRunContext context,
                                                   std::shared_ptr<int> calls = std::make_shared<int>())
{
    return [context, calls] { return supplyContext(context, calls); };
}

// A supplier whose answer waits until the test settles the gate.
inline ExternalToolContextSupplier gatedSupplier(Promise<ExternalToolRunContext> gate)
{
    return [gate] { return supplyWhenReleased(gate); };
}

// The installed client programs, found through PATH only (never the user's overrides).
inline ToolLocator installedTools()
{
    ToolLocator locator;
    locator.searchPATH = qEnvironmentVariable("PATH");
    return locator;
}

// How the programs reach a cluster of the test service.
inline ExternalToolRunContext contextFor(const PostgresService &pg, bool tls, std::optional<QString> password)
{
    return {pg.host, tls ? pg.tlsPort : pg.plainPort, pg.user, tls ? TLSMode::Require : TLSMode::Disable,
            std::move(password)};
}

inline LibpqConnection connectAs(const PostgresService &pg, bool tls, const QString &user, const QString &password,
                                 const QString &database)
{
    return connectLibpqAs(pg, tls ? pg.tlsPort : pg.plainPort, tls ? "require" : "disable", user, password, database);
}

inline void execute(PGconn *conn, const QString &sql)
{
    LibpqResult result(PQexec(conn, sql.toUtf8().constData()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        ADD_FAILURE() << sql.toStdString() << ": " << PQerrorMessage(conn);
}

// The first value of the first row, as text; empty for none or NULL.
inline QString queryText(PGconn *conn, const QString &sql)
{
    LibpqResult result(PQexec(conn, sql.toUtf8().constData()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << PQerrorMessage(conn);
        return {};
    }
    if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0))
        return {};
    return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
}

inline QString quotedIdentifier(QString name)
{
    return '"' + name.replace('"', "\"\"") + '"';
}

// A database of its own on one cluster, owned by the test user and dropped (with any session
// still on it) when the test ends.
class ScratchDatabase
{
public:
    // `options`: more of CREATE DATABASE's, such as an encoding.
    ScratchDatabase(const PostgresService &pg, bool tls, const QString &prefix, const QString &options = {})
        : m_pg(pg)
        , m_tls(tls)
        , m_name(prefix + QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
        LibpqConnection super = connectAs(pg, tls, pg.superuser, pg.superPassword, "postgres");
        execute(super.get(), "CREATE DATABASE " + quotedIdentifier(m_name) + " OWNER " + quotedIdentifier(pg.user)
                                 + (options.isEmpty() ? QString() : ' ' + options));
    }
    ~ScratchDatabase()
    {
        LibpqConnection super = connectAs(m_pg, m_tls, m_pg.superuser, m_pg.superPassword, "postgres");
        execute(super.get(), "DROP DATABASE IF EXISTS " + quotedIdentifier(m_name) + " WITH (FORCE)");
    }
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    const QString &name() const { return m_name; }
    LibpqConnection connect() const { return connectAs(m_pg, m_tls, m_pg.user, m_pg.password, m_name); }

private:
    PostgresService m_pg;
    bool m_tls;
    QString m_name;
};

} // namespace pelidor::test
