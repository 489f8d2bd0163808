#pragma once

#include <QString>

#include <optional>

namespace pelidor::test {

// Where the services started by scripts/test-services.sh listen, read from the environment
// that script writes. Under CI (CI=true) a missing service is a test failure; elsewhere the
// test is skipped with a loud message, so a developer can run pure tests without services.
struct PostgresService {
    QString host;
    int tlsPort = 0;
    int plainPort = 0;
    QString user;
    QString password;
    QString database;
    QString superuser;
    QString superPassword;
    QString tlsHostName;
};

struct SSHService {
    QString host;
    int port = 0;
    int publicKeyOnlyPort = 0;
    QString user;
    QString password;
    QString ed25519KeyPath;
    QString rsaKeyPath;
    QString knownHostsPath;
    QString agentSocket;
};

std::optional<PostgresService> postgresService();
std::optional<SSHService> sshService();
bool keyringAvailable();
bool runningUnderCI();

} // namespace pelidor::test

// Use at the top of a test body: fails under CI, skips elsewhere, when the service is absent.
#define PELIDOR_REQUIRE_SERVICE(available, what) \
    do { \
        if (!(available)) { \
            if (::pelidor::test::runningUnderCI()) \
                FAIL() << what << " is not running: start scripts/test-services.sh"; \
            GTEST_SKIP() << "*** SKIPPED: " << what \
                         << " is not running (scripts/test-services.sh start DIR; " \
                            "source DIR/env) ***"; \
        } \
    } while (false)

#define PELIDOR_REQUIRE_POSTGRES(var) \
    const auto var##Optional = ::pelidor::test::postgresService(); \
    PELIDOR_REQUIRE_SERVICE(var##Optional.has_value(), "the test PostgreSQL service"); \
    const ::pelidor::test::PostgresService &var = *var##Optional

#define PELIDOR_REQUIRE_SSH(var) \
    const auto var##Optional = ::pelidor::test::sshService(); \
    PELIDOR_REQUIRE_SERVICE(var##Optional.has_value(), "the test sshd and ssh-agent"); \
    const ::pelidor::test::SSHService &var = *var##Optional

#define PELIDOR_REQUIRE_KEYRING() PELIDOR_REQUIRE_SERVICE(::pelidor::test::keyringAvailable(), "the test keyring")
