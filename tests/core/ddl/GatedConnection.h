/*
 * Stands in for a database connection so that tests decide when, and in which order, table
 * descriptions arrive. Each tableInfo call records a request and waits on its promise; the test
 * settles the promise through the requests list, and the waiting call resumes with that answer.
 */
#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/util/Promise.h"

#include <QList>

namespace pelidor::test {

// A connection whose table descriptions arrive when the test settles them, one promise per
// request, so a test can order overlapping loads. Nothing else is used.
class GatedConnection final : public DatabaseConnection
{
public:
    struct Request {
        TableIdentifier table;
        Promise<TableInfo> answer;
    };
    // In order of the calls. Entries stay after they are answered, so positions remain stable.
    QList<Request> requests;

    const ConnectionConfig &config() const override { return m_config; }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier table) override
    {
        requests.append({table, {}});
        // Copied before waiting, because a further call may append to the list and move its
        // entries.
        const Promise<TableInfo> answer = requests.last().answer;
        co_return co_await answer;
    }

    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    // Without a co_await or co_return this is an ordinary function, so it throws at the call
    // itself and not when the task is awaited. The same holds for the other throwing overrides.
    QCoro::Task<QueryStream> query(QString, QList<DBValue>, std::stop_token) override { throw unused(); }
    QCoro::Task<qint64> execute(QString, QList<DBValue>, std::stop_token) override { throw unused(); }
    // Cancelling, closing and releasing succeed without doing anything, so code that tidies up
    // after itself can call them.
    QCoro::Task<void> cancelRunningQuery() override { co_return; }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<QStringList> listDatabases() override { throw unused(); }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { throw unused(); }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString) override { throw unused(); }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { throw unused(); }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { throw unused(); }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { throw unused(); }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { throw unused(); }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { co_return; }
    int leasedSessionCount() const override { return 0; }

private:
    static std::logic_error unused() { return std::logic_error("not used by these tests"); }

    ConnectionConfig m_config;
};

} // namespace pelidor::test
