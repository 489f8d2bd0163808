#include "core/driver/DatabaseConnection.h"
#include "core/driver/DriverRegistry.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

using namespace pelidor;
using pelidor::test::await;

TEST(DriverRegistryTest, OffersThePostgresDriver)
{
    const auto drivers = DriverRegistry::allDrivers();
    ASSERT_EQ(drivers.size(), 1);
    EXPECT_EQ(drivers.front()->engineID(), QLatin1String("postgresql"));
    EXPECT_EQ(drivers.front()->displayName(), QLatin1String("PostgreSQL"));
    EXPECT_EQ(drivers.front()->capabilities(), (DriverCapabilities{true, true, true}));
    EXPECT_NE(dynamic_cast<const PostgresSQLDialect *>(drivers.front()->dialect().get()), nullptr);

    const auto found = DriverRegistry::driverForEngineID(QStringLiteral("postgresql"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->engineID(), QLatin1String("postgresql"));
    EXPECT_EQ(DriverRegistry::driverForEngineID(QStringLiteral("PostgreSQL")), nullptr);
    EXPECT_EQ(DriverRegistry::driverForEngineID(QString()), nullptr);
}

namespace {

// Implements only what every connection must; records the statements it is asked to run.
class MinimalConnection final : public DatabaseConnection
{
public:
    explicit MinimalConnection(ConnectionConfig config) : m_config(std::move(config)) {}

    QStringList statements;
    QList<QList<DBValue>> parameterLists;

    const ConnectionConfig &config() const override { return m_config; }
    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    QCoro::Task<QueryStream> query(QString sql, QList<DBValue> parameters) override
    {
        statements.push_back(sql);
        parameterLists.push_back(parameters);
        auto [rows, writer] = AsyncStream<QList<DBValue>>::create(1);
        writer.finish();
        co_return QueryStream{{}, std::move(rows)};
    }
    QCoro::Task<qint64> execute(QString sql, QList<DBValue> parameters) override
    {
        statements.push_back(sql);
        parameterLists.push_back(parameters);
        co_return 7;
    }
    QCoro::Task<void> cancelRunningQuery() override { co_return; }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<QStringList> listDatabases() override { co_return {}; }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { co_return {}; }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString) override { co_return {}; }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier) override { co_return {}; }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { co_return {}; }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { co_return {}; }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { co_return {}; }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { co_return {}; }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { co_return; }
    int leasedSessionCount() const override { return 0; }

private:
    ConnectionConfig m_config;
};

} // namespace

TEST(DatabaseConnectionTest, DefaultsOfOptionalOperations)
{
    ConnectionConfig config;
    config.host = QStringLiteral("db.example");
    config.port = 6543;
    MinimalConnection connection(config);

    EXPECT_EQ(connection.externalToolEndpoint(),
              (DatabaseConnection::ToolEndpoint{QStringLiteral("db.example"), 6543}));
    EXPECT_EQ(await(connection.sshAuthDescription()), std::nullopt);
    EXPECT_EQ(await(connection.tableInfoForSourceTableID(16384)), std::nullopt);
    connection.setOnConnectionLost([] {}); // accepted and ignored

    // The one-argument forms run the statement with no parameters.
    EXPECT_EQ(await(connection.execute(QStringLiteral("DELETE FROM t"))), 7);
    auto stream = await(connection.query(QStringLiteral("SELECT 1")));
    EXPECT_TRUE(stream.columns.isEmpty());
    EXPECT_EQ(connection.statements, (QStringList{QStringLiteral("DELETE FROM t"), QStringLiteral("SELECT 1")}));
    EXPECT_EQ(connection.parameterLists, (QList<QList<DBValue>>{{}, {}}));
}
