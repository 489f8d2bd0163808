#pragma once

#include "SQLEditorTestSupport.h"

#include "core/postgres/PostgresTestSupport.h"
#include "support/ConnectionHandOver.h"
#include "support/ServerSchemaTest.h"

namespace pelidor::test {

// A SQL tab's store against the test PostgreSQL: `connection` is the store's parent and owns the
// test's schema; the observer looks on from a connection of its own. After the test the store is
// torn down and every session it leased must be given back.
class SQLEditorServerTest : public ServerSchemaTest
{
protected:
    using ServerSchemaTest::ServerSchemaTest;

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        observer = connectUser(pg);
    }

    void TearDown() override
    {
        if (observer) {
            if (store)
                store->teardown();
            store.reset();
            EXPECT_TRUE(eventually([&] { return connection->leasedSessionCount() == 0; }, 30'000));
            await(observer->close());
        }
        ServerSchemaTest::TearDown();
    }

    static void run(const std::shared_ptr<DatabaseConnection> &on, const QString &sql) { await(on->execute(sql)); }

    // The table's name in SQL: the quoted schema, then `name` as it stands.
    QString table(const QString &name) const { return quotedSchema() + QLatin1Char('.') + name; }

    qint64 rowCount(const QString &name) const
    {
        return scalar(observer, QStringLiteral("SELECT count(*) FROM %1").arg(table(name))).intValue();
    }

    std::shared_ptr<DatabaseConnection> observer;
    std::unique_ptr<SQLEditorStore> store;
};

} // namespace pelidor::test
