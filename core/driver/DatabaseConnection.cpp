#include "core/driver/DatabaseConnection.h"

namespace pelidor {

void DatabaseConnection::setOnConnectionLost(std::function<void()>) {}

QCoro::Task<std::optional<QString>> DatabaseConnection::sshAuthDescription()
{
    co_return std::nullopt;
}

DatabaseConnection::ToolEndpoint DatabaseConnection::externalToolEndpoint() const
{
    return {config().host, config().port};
}

QCoro::Task<std::optional<TableInfo>> DatabaseConnection::tableInfoForSourceTableID(quint32)
{
    co_return std::nullopt;
}

QCoro::Task<QueryStream> DatabaseConnection::queryCancellingOnStop(QString sql, std::stop_token token)
{
    return query(std::move(sql), {}, std::move(token));
}

QCoro::Task<QueryStream> DatabaseConnection::query(QString sql)
{
    return query(std::move(sql), {});
}

QCoro::Task<qint64> DatabaseConnection::execute(QString sql)
{
    return execute(std::move(sql), {});
}

} // namespace pelidor
