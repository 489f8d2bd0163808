// Catalog introspection of a PostgresDatabaseConnection.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"

namespace pelidor {

namespace {

[[noreturn]] void notYetAvailable()
{
    throw DBError(DBError::Stage::Introspection, QStringLiteral("catalog introspection is not available yet"));
}

} // namespace

QCoro::Task<QStringList> PostgresDatabaseConnection::listDatabases()
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<QList<SchemaInfo>> PostgresDatabaseConnection::listSchemas()
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<QList<DatabaseObject>> PostgresDatabaseConnection::listObjects(QString)
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<TableInfo> PostgresDatabaseConnection::tableInfo(TableIdentifier)
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<QString> PostgresDatabaseConnection::viewDefinition(TableIdentifier)
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<QString> PostgresDatabaseConnection::functionDefinition(DatabaseObject)
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<std::optional<qint64>> PostgresDatabaseConnection::estimatedRowCount(TableIdentifier)
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<std::optional<TableInfo>> PostgresDatabaseConnection::tableInfoForSourceTableID(quint32)
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> PostgresDatabaseConnection::leaseSession()
{
    throw DBError(DBError::Stage::Network, QStringLiteral("leased sessions are not available yet"));
    co_return {};
}

QCoro::Task<void> PostgresDatabaseConnection::releaseSession(std::shared_ptr<DatabaseConnection>)
{
    co_return;
}

} // namespace pelidor
