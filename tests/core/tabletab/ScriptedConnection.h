#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/util/Promise.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelidor::test {

// A connection whose answers the test scripts, for the orderings a real server cannot time:
// the table description can wait for a gate, and queries can be held so that the test feeds
// their rows and ends them when it likes.
class ScriptedConnection final : public DatabaseConnection
{
public:
    using Rows = QList<QList<DBValue>>;

    // A query the test answers: push rows into `rows`, then finish or fail it.
    struct HeldQuery {
        QString sql;
        AsyncStreamWriter<QList<DBValue>> rows;
    };

    TableInfo info;
    std::exception_ptr tableInfoError;
    // When set, tableInfo waits until the test resolves it.
    std::optional<Promise<void>> tableInfoGate;
    std::optional<qint64> estimate;
    std::exception_ptr estimateError;
    // Thrown by every query while set.
    std::exception_ptr queryError;
    // Ends the rows of every query answered at once, after its rows, while set.
    std::exception_ptr rowError;
    // The rows of a query answered at once (while queries are not held).
    std::function<Rows(const QString &sql)> answer = [](const QString &) { return Rows{}; };
    bool holdQueries = false;
    QList<HeldQuery> held;
    QStringList statements;

    const ConnectionConfig &config() const override { return m_config; }
    using DatabaseConnection::execute;
    using DatabaseConnection::query;

    QCoro::Task<QueryStream> query(QString sql, QList<DBValue>, std::stop_token = {}) override
    {
        statements.append(sql);
        if (queryError)
            std::rethrow_exception(queryError);
        auto [rows, writer] = AsyncStream<QList<DBValue>>::create(1024);
        if (holdQueries) {
            held.append({sql, writer});
        } else {
            for (const QList<DBValue> &row : answer(sql))
                writer.push(row);
            if (rowError)
                writer.fail(rowError);
            else
                writer.finish();
        }
        co_return QueryStream{.columns = {}, .rows = std::move(rows)};
    }

    QCoro::Task<TableInfo> tableInfo(TableIdentifier) override
    {
        if (tableInfoGate)
            co_await *tableInfoGate;
        if (tableInfoError)
            std::rethrow_exception(tableInfoError);
        co_return TableInfo(info); // co_return of a member would move it away (QCoro 0.8)
    }

    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override
    {
        if (estimateError)
            std::rethrow_exception(estimateError);
        co_return std::optional<qint64>(estimate);
    }

    QCoro::Task<qint64> execute(QString, QList<DBValue>, std::stop_token = {}) override { co_return 0; }
    QCoro::Task<void> cancelRunningQuery() override { co_return; }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<QStringList> listDatabases() override { co_return {}; }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { co_return {}; }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString) override { co_return {}; }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { co_return {}; }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { co_return {}; }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { co_return {}; }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { co_return; }
    int leasedSessionCount() const override { return 0; }

private:
    ConnectionConfig m_config;
};

} // namespace pelidor::test
