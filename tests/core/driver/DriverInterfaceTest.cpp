/*
 * Checks the registry's list and lookup of drivers, then the behaviour that connections and
 * drivers inherit when they leave optional operations alone. The second part uses the fakes, whose
 * recorded statements, parameters and tuning show what the inherited short forms pass on to the
 * full ones.
 */
#include "core/driver/DatabaseConnection.h"
#include "core/driver/DriverRegistry.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "support/AwaitTask.h"

#include "FakeConnection.h"

#include <gtest/gtest.h>

using namespace pelidor;
using pelidor::test::await;

TEST(DriverRegistryTest, OffersThePostgresDriver)
{
    const auto drivers = DriverRegistry::allDrivers();
    // An ASSERT, because front() on an empty list is undefined and the lines below depend on it.
    ASSERT_EQ(drivers.size(), 1);
    EXPECT_EQ(drivers.front()->engineID(), QLatin1String("postgresql"));
    EXPECT_EQ(drivers.front()->displayName(), QLatin1String("PostgreSQL"));
    EXPECT_EQ(drivers.front()->capabilities(), (DriverCapabilities{true, true, true}));
    EXPECT_NE(dynamic_cast<const PostgresSQLDialect *>(drivers.front()->dialect().get()), nullptr);

    const auto found = DriverRegistry::driverForEngineID(QStringLiteral("postgresql"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->engineID(), QLatin1String("postgresql"));
    // Engine ids match exactly, case included: the display name finds nothing, and neither does an
    // empty id. The result is then null, with no fallback to a default driver.
    EXPECT_EQ(DriverRegistry::driverForEngineID(QStringLiteral("PostgreSQL")), nullptr);
    EXPECT_EQ(DriverRegistry::driverForEngineID(QString()), nullptr);
}

TEST(DatabaseConnectionTest, DefaultsOfOptionalOperations)
{
    ConnectionConfig config;
    config.host = QStringLiteral("db.example");
    config.port = 6543;
    // The configuration has no ssh, so the fake passes the question about SSH authentication on to
    // the base class.
    test::FakeConnection connection(config);

    EXPECT_EQ(connection.externalToolEndpoint(), (DatabaseConnection::ToolEndpoint{QStringLiteral("db.example"), 6543}));
    EXPECT_EQ(await(connection.sshAuthDescription()), std::nullopt);
    EXPECT_EQ(await(connection.tableInfoForSourceTableID(16384)), std::nullopt);
    // Cannot tell: a result of such a connection is never taken as one read of its table.
    EXPECT_EQ(await(connection.sourceTableReadsPerRow(QStringLiteral("SELECT * FROM t"), 16384)), std::nullopt);
    connection.setOnConnectionLost([] {}); // accepted and ignored

    // The default connect uses the default tuning.
    test::FakeDriver driver;
    // The two-argument connect comes from the base class and ends up in the fake's full connect,
    // which is where lastTuning is recorded.
    driver.connection = std::make_shared<test::FakeConnection>();
    await(driver.connect(config, ConnectionSecrets{}));
    EXPECT_EQ(driver.lastTuning, ConnectionTuning::defaultTuning());

    // The one-argument forms run the statement with no parameters.
    EXPECT_EQ(await(connection.execute(QStringLiteral("DELETE FROM t"))), 7);
    auto stream = await(connection.query(QStringLiteral("SELECT 1")));
    EXPECT_EQ(stream.columns.size(), 1);
    EXPECT_EQ(connection.statements, (QStringList{QStringLiteral("DELETE FROM t"), QStringLiteral("SELECT 1")}));
    // Two calls leave two entries, each an empty list, in the same order as the statements above.
    EXPECT_EQ(connection.parameterLists, (QList<QList<DBValue>>{{}, {}}));
}
