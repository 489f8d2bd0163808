#include "core/models/DBError.h"
#include "core/models/TransactionState.h"

#include <gtest/gtest.h>

using namespace pelidor;

TEST(DBErrorTest, DescribesItselfByStage)
{
    const std::pair<DBError::Stage, const char *> cases[] = {
        {DBError::Stage::Tunnel, "SSH tunnel error: x"},
        {DBError::Stage::Authentication, "authentication error: x"},
        {DBError::Stage::Network, "network error: x"},
        {DBError::Stage::Sql, "SQL error: x"},
        {DBError::Stage::Introspection, "introspection error: x"},
        {DBError::Stage::ExternalTool, "external tool error: x"},
        {DBError::Stage::Persistence, "persistence error: x"},
    };
    for (const auto &[stage, text] : cases) {
        const DBError error(stage, QStringLiteral("x"));
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text));
        EXPECT_STREQ(error.what(), text);
        EXPECT_FALSE(error.sqlState().has_value());
        EXPECT_FALSE(error.position().has_value());
        EXPECT_EQ(DBError::stageFromRawValue(DBError::rawValue(stage)), stage);
    }
    EXPECT_EQ(DBError(DBError::Stage::Sql, QString()).errorDescription(), QStringLiteral("SQL error: "));

    const DBError server(DBError::Stage::Sql, QStringLiteral("syntax error"), QStringLiteral("42601"), 8);
    EXPECT_EQ(server.sqlState(), QStringLiteral("42601"));
    EXPECT_EQ(server.position(), 8);
}

TEST(DBErrorTest, StageRawValuesAreCaseSensitive)
{
    EXPECT_FALSE(DBError::stageFromRawValue(QStringLiteral("sql")));
    EXPECT_FALSE(DBError::stageFromRawValue(QStringLiteral("SSH Tunnel")));
    EXPECT_FALSE(DBError::stageFromRawValue(QString()));
}

TEST(TransactionStateTest, FailedBlockCountsAsOpen)
{
    EXPECT_FALSE(isOpen(TransactionState::Idle));
    EXPECT_TRUE(isOpen(TransactionState::Active));
    EXPECT_TRUE(isOpen(TransactionState::Failed));
}
