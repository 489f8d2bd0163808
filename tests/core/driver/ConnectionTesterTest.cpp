/*
 * Runs ConnectionTester::test against a scripted driver and compares the list of stages it
 * reports. Connect is made to fail in several ways, or to succeed with a query that works, fails
 * at once or fails while its rows are read; one test starts with a stop already requested. await
 * turns the task into a plain result or exception, and the fakes record what they were given, so
 * the tests can check the calls behind a report as well as the report.
 */
#include "core/driver/ConnectionTester.h"
#include "core/util/CancellationError.h"
#include "support/AwaitTask.h"

#include "FakeConnection.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelidor;
using pelidor::test::await;
using pelidor::test::FakeConnection;
using pelidor::test::FakeDriver;

namespace {

// An empty SSHConfig is enough, because the expected stages depend only on whether ssh is set.
// Host and port reappear in the network message as "db:5433".
ConnectionConfig configFor(bool withSSH)
{
    ConnectionConfig config;
    config.host = QStringLiteral("db");
    config.port = 5433;
    config.user = QStringLiteral("u");
    if (withSSH)
        config.ssh = SSHConfig{};
    return config;
}

// Returns an optional so that it fits the last field of a stage, where nullopt stands for a stage
// without a message.
std::optional<QString> text(const char *value)
{
    return QString::fromUtf8(value);
}

// Stage names are compared as exact text, so a change of wording in the tester has to be repeated
// here.
const QString Tunnel = QStringLiteral("SSH tunnel");
const QString Authentication = QStringLiteral("authentication");
const QString Query = QStringLiteral("query (SELECT 1)");

} // namespace

// The report ends with the stage that failed. With SSH, a network or authentication error implies
// that the tunnel was up, so a passed tunnel stage comes first; without SSH there is no tunnel
// stage, and even a tunnel error is charged to authentication.
TEST(ConnectionTesterTest, AConnectFailureIsChargedToOneStage)
{
    struct Case {
        const char *label;
        bool withSSH;
        // An exception_ptr lets one table hold both DBError and standard exceptions.
        std::exception_ptr error;
        QList<ConnectionTestStage> expected;
    };
    const auto db = [](DBError::Stage stage, const char *message) {
        return std::make_exception_ptr(DBError(stage, QString::fromUtf8(message)));
    };
    // Only network errors gain the "connection to db:5433 failed: " prefix. The others keep their
    // own text, and the code given with the authentication error does not show up in it.
    const Case cases[] = {
        {"network, direct",
         false,
         db(DBError::Stage::Network, "m"),
         {{Authentication, false, text("connection to db:5433 failed: m")}}},
        {"network, SSH",
         true,
         db(DBError::Stage::Network, "m"),
         {{Tunnel, true, std::nullopt}, {Authentication, false, text("connection to db:5433 failed: m")}}},
        {"tunnel, SSH", true, db(DBError::Stage::Tunnel, "no route"), {{Tunnel, false, text("no route")}}},
        {"tunnel, direct", false, db(DBError::Stage::Tunnel, "no route"), {{Authentication, false, text("no route")}}},
        {"authentication, SSH",
         true,
         std::make_exception_ptr(
             DBError(DBError::Stage::Authentication, QStringLiteral("wrong password"), QStringLiteral("28P01"))),
         {{Tunnel, true, std::nullopt}, {Authentication, false, text("wrong password")}}},
        {"other error",
         false,
         std::make_exception_ptr(std::runtime_error("boom")),
         {{Authentication, false, text("boom")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The driver's connection can stay null here, as connect throws before it would hand it
        // out.
        auto driver = std::make_shared<FakeDriver>();
        driver->connectError = c.error;
        // Values unlike the defaults make it visible if the tester drops or replaces an argument.
        const ConnectionSecrets secrets{.dbPassword = QStringLiteral("pw")};
        const ConnectionTuning tuning{.queryTimeout = 5.0, .maxSessions = 2};
        const auto stages = await(ConnectionTester::test(driver, configFor(c.withSSH), secrets, tuning));
        EXPECT_EQ(stages, c.expected);
        // The form's settings go to the driver unchanged.
        EXPECT_EQ(driver->connectCalls, 1);
        EXPECT_EQ(driver->lastConfig, configFor(c.withSSH));
        EXPECT_EQ(driver->lastSecrets, secrets);
        EXPECT_EQ(driver->lastTuning, tuning);
    }
}

// Filling a message with chained QString::arg calls would take a %1 inside the host for a
// placeholder. Host "db%1x" with message "m%1" has to give "connection to db%1x:5433 failed: m%1".
TEST(ConnectionTesterTest, PercentSignsInTheHostAndMessageStayAsTyped)
{
    for (const char *host : {"db%1x", "fe80::1%2", "%3%2%1"}) {
        SCOPED_TRACE(host);
        auto driver = std::make_shared<FakeDriver>();
        driver->connectError = std::make_exception_ptr(DBError(DBError::Stage::Network, QStringLiteral("m%1")));
        ConnectionConfig config = configFor(false);
        config.host = QString::fromUtf8(host);
        const auto stages = await(ConnectionTester::test(driver, config, {}, {}));
        // The expected text is joined with + for the same reason. The extra parentheses keep the
        // macro from splitting the braced list at its commas.
        EXPECT_EQ(stages, (QList<ConnectionTestStage>{
                              {Authentication, false,
                               QStringLiteral("connection to ") + config.host + QStringLiteral(":5433 failed: m%1")}}));
    }
}

// Once connected, the tester sends SELECT 1 a single time and closes the connection a single time,
// whether the query works, fails at once or fails while its rows are read.
TEST(ConnectionTesterTest, AfterConnectingItQueriesAndAlwaysCloses)
{
    struct Case {
        const char *label;
        bool withSSH;
        // With SSH this text becomes the message of the tunnel stage; without a description the
        // stage still passes, with no message.
        std::optional<QString> sshDescription;
        // queryError comes out of the query call itself, rowError out of the stream after its
        // first row. The tester has to read on past that row to notice the second kind.
        std::exception_ptr queryError;
        std::exception_ptr rowError;
        QList<ConnectionTestStage> expected;
    };
    const auto sqlError = std::make_exception_ptr(
        DBError(DBError::Stage::Sql, QStringLiteral("division by zero"), QStringLiteral("22012")));
    const Case cases[] = {
        {"direct",
         false,
         std::nullopt,
         nullptr,
         nullptr,
         {{Authentication, true, std::nullopt}, {Query, true, std::nullopt}}},
        {"SSH with a description",
         true,
         QStringLiteral("password"),
         nullptr,
         nullptr,
         {{Tunnel, true, text("password")}, {Authentication, true, std::nullopt}, {Query, true, std::nullopt}}},
        {"SSH without a description",
         true,
         std::nullopt,
         nullptr,
         nullptr,
         {{Tunnel, true, std::nullopt}, {Authentication, true, std::nullopt}, {Query, true, std::nullopt}}},
        {"the query fails",
         false,
         std::nullopt,
         sqlError,
         nullptr,
         {{Authentication, true, std::nullopt}, {Query, false, text("division by zero")}}},
        {"reading the rows fails",
         false,
         std::nullopt,
         nullptr,
         sqlError,
         {{Authentication, true, std::nullopt}, {Query, false, text("division by zero")}}},
        {"reading fails with another error",
         false,
         std::nullopt,
         nullptr,
         std::make_exception_ptr(std::runtime_error("broken pipe")),
         {{Authentication, true, std::nullopt}, {Query, false, text("broken pipe")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto driver = std::make_shared<FakeDriver>();
        // The connection needs the same configuration as the test call, because the fake gives its
        // own SSH description only if its configuration has ssh set.
        driver->connection = std::make_shared<FakeConnection>(configFor(c.withSSH));
        driver->connection->sshDescription = c.sshDescription;
        driver->connection->queryError = c.queryError;
        driver->connection->rowError = c.rowError;
        const auto stages = await(
            ConnectionTester::test(driver, configFor(c.withSSH), {}, ConnectionTuning::defaultTuning()));
        EXPECT_EQ(stages, c.expected);
        EXPECT_EQ(driver->connection->statements, QStringList{QStringLiteral("SELECT 1")});
        // The outer list has one entry, for one statement, and that entry is an empty parameter
        // list.
        EXPECT_EQ(driver->connection->parameterLists, (QList<QList<DBValue>>{{}}));
        EXPECT_EQ(driver->connection->closeCalls, 1);
    }
}

// The fake driver ignores its stop token, so connect still hands out a connection. The tester must
// then notice the stop itself: it closes that connection, sends no statement and throws
// CancellationError instead of returning stages.
TEST(ConnectionTesterTest, AStoppedTestClosesWhatItOpenedAndReportsNothing)
{
    auto driver = std::make_shared<FakeDriver>();
    driver->connection = std::make_shared<FakeConnection>(configFor(false));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(await(ConnectionTester::test(driver, configFor(false), {}, {}, stop.get_token())), CancellationError);
    EXPECT_TRUE(driver->connection->statements.isEmpty());
    EXPECT_EQ(driver->connection->closeCalls, 1);
}
