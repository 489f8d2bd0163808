/*
 * A stub connection for tests that never reaches a server. The count passed to the constructor
 * comes back for each planned-reads question, and the SQL asked about is recorded for the test to
 * check. The remaining operations throw, apart from two plain getters that return fixed values.
 */
#pragma once

#include "core/driver/DatabaseConnection.h"

#include <stdexcept>

namespace pelidor::test {

// A tab's session that answers only how many reads of a table a result's row draws on, with
// `reads`; everything else fails the test, so a result resolved beside it used nothing else.
class PlannedReadsSession final : public DatabaseConnection
{
public:
    explicit PlannedReadsSession(std::optional<int> reads) : reads(reads) {}

    // Public and read at each call, so a test can change the answer between questions; nullopt is
    // passed on as no count.
    std::optional<int> reads;
    QStringList asked; // the statements, in order

    const ConnectionConfig &config() const override { return m_config; }
    // The table ID and stop token are ignored: every table gets the same count, even after a stop
    // request.
    QCoro::Task<std::optional<int>> sourceTableReadsPerRow(QString sql, quint32, std::stop_token) override
    {
        asked.append(sql);
        co_return reads;
    }
    // With no co_return in its body this is an ordinary function, not a coroutine, so the throw
    // leaves the call itself, before any Task exists to await.
    QCoro::Task<std::optional<TableInfo>> tableInfoForSourceTableID(quint32) override { unexpected(); }

    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    QCoro::Task<QueryStream> query(QString, QList<DBValue>, std::stop_token) override { unexpected(); }
    QCoro::Task<qint64> execute(QString, QList<DBValue>, std::stop_token) override { unexpected(); }
    QCoro::Task<void> cancelRunningQuery() override { unexpected(); }
    QCoro::Task<void> close() override { unexpected(); }
    QCoro::Task<QStringList> listDatabases() override { unexpected(); }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { unexpected(); }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString) override { unexpected(); }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier) override { unexpected(); }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { unexpected(); }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { unexpected(); }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { unexpected(); }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { unexpected(); }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { unexpected(); }
    int leasedSessionCount() const override { return 0; }

private:
    // Being noreturn lets the overrides with non-void results end without a return statement.
    [[noreturn]] static void unexpected() { throw std::logic_error("this session only answers planned reads"); }

    ConnectionConfig m_config;
};

} // namespace pelidor::test
