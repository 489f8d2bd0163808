/*
 * Pins the default connection tuning, the rule that equality and hash take in each tuning field,
 * and the absence of secrets by default.
 */
#include "core/driver/ConnectionSecrets.h"
#include "core/driver/ConnectionTuning.h"

#include <gtest/gtest.h>

using namespace pelidor;

TEST(ConnectionTuningTest, DefaultAndMemberwiseValues)
{
    const ConnectionTuning built{30.0, 300.0, 8, 600.0};
    EXPECT_EQ(ConnectionTuning::defaultTuning(), built);
    EXPECT_EQ(qHash(ConnectionTuning::defaultTuning()), qHash(built));

    const ConnectionTuning sessionsOnly{.maxSessions = 3};
    EXPECT_FALSE(sessionsOnly.keepAliveInterval.has_value());
    EXPECT_FALSE(sessionsOnly.queryTimeout.has_value());
    EXPECT_FALSE(sessionsOnly.transactionTimeout.has_value());
    EXPECT_EQ(sessionsOnly.maxSessions, 3);

    // Each field counts, and an absent limit differs from a limit of 0.
    const ConnectionTuning variants[] = {
        {std::nullopt, 300.0, 8, 600.0}, {0.0, 300.0, 8, 600.0},         {30.0, 301.0, 8, 600.0},
        {30.0, 300.0, 9, 600.0},         {30.0, 300.0, 8, std::nullopt},
    };
    for (const auto &variant : variants) {
        EXPECT_NE(variant, built);
        // Hashing in general does not promise different values for unequal objects. The check
        // holds for these fixed inputs and shows that the changed field reaches the hash.
        EXPECT_NE(qHash(variant), qHash(built));
    }
}

TEST(ConnectionTuningTest, SecretsDefaultToNone)
{
    const ConnectionSecrets none;
    EXPECT_FALSE(none.dbPassword || none.sshPassword || none.sshKeyPassphrase);
    // An optional holding a null QString counts as a password that was given, which is not the
    // same as no password.
    EXPECT_NE(none, ConnectionSecrets{.dbPassword = QString()});
}
