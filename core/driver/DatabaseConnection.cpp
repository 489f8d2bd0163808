#include "core/driver/DatabaseConnection.h"

namespace pelidor {

void DatabaseConnection::setOnConnectionLost(std::function<void()>) {}

QCoro::Task<std::optional<TransactionState>> DatabaseConnection::transactionState()
{
    co_return std::nullopt;
}

QList<KeptSetting> DatabaseConnection::keptSettingsChangedBy(const QString &) const
{
    return {};
}

QList<KeptSetting> DatabaseConnection::keptSettingsChangedAtStart() const
{
    return {};
}

QCoro::Task<QList<KeptSetting>> DatabaseConnection::keptSettingsPutBack()
{
    co_return QList<KeptSetting>();
}

QCoro::Task<std::optional<QString>> DatabaseConnection::sshAuthDescription()
{
    co_return std::nullopt;
}

DatabaseConnection::ToolEndpoint DatabaseConnection::externalToolEndpoint() const
{
    return {config().host, config().port};
}

QCoro::Task<QList<QList<DatabaseObject>>> DatabaseConnection::listObjectsOfSchemas(QStringList schemas)
{
    QList<QList<DatabaseObject>> objects;
    for (const QString &schema : std::as_const(schemas))
        objects.push_back(co_await listObjects(schema));
    co_return objects;
}

QCoro::Task<std::optional<TableInfo>> DatabaseConnection::tableInfoForSourceTableID(quint32)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> DatabaseConnection::sourceTableReadsPerRow(QString, quint32)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> DatabaseConnection::statementHasNoEffects(QString)
{
    co_return std::nullopt;
}

QCoro::Task<QueryStream> DatabaseConnection::queryReadOnly(QString sql, QList<DBValue> parameters, std::stop_token token)
{
    return query(std::move(sql), std::move(parameters), std::move(token));
}

QCoro::Task<QueryStream> DatabaseConnection::queryGuardingBlock(QString sql, std::stop_token token)
{
    return query(std::move(sql), {}, std::move(token));
}

QCoro::Task<QueryStream> DatabaseConnection::queryCancellingOnStop(QString sql, std::stop_token token)
{
    return query(std::move(sql), {}, std::move(token));
}

QCoro::Task<QueryStream> DatabaseConnection::queryInBulk(QString sql, std::stop_token token)
{
    return query(std::move(sql), {}, std::move(token));
}

QCoro::Task<PreparedStatement> DatabaseConnection::prepare(QString sql)
{
    co_return PreparedStatement(std::move(sql), 0);
}

QCoro::Task<qint64> DatabaseConnection::executePrepared(PreparedStatement statement, QList<DBValue> parameters,
                                                        std::stop_token token)
{
    return execute(statement.sql(), std::move(parameters), std::move(token));
}

QCoro::Task<void> DatabaseConnection::deallocate(PreparedStatement)
{
    co_return;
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
