/*
 * Builds the descriptions of the test services from environment variables, read afresh on each
 * call. A service counts as absent when a value its tests cannot do without is empty or 0; nothing
 * here tries to connect.
 */
#include "support/TestServices.h"

#include <QtGlobal>

namespace pelidor::test {

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Unset or non-numeric text ("54x") gives 0, which the callers below treat as no port.
int envPort(const char *name)
{
    bool ok = false;
    const int port = env(name).toInt(&ok);
    return ok ? port : 0;
}

} // namespace

bool runningUnderCI()
{
    const QString ci = env("CI").toLower();
    // After lowering the case, "TRUE" and "1" count, while "yes" does not.
    return ci == QLatin1String("true") || ci == QLatin1String("1");
}

std::optional<PostgresService> postgresService()
{
    PostgresService s;
    s.host = env("PELIDOR_TEST_PG_HOST");
    s.tlsPort = envPort("PELIDOR_TEST_PG_TLS_PORT");
    s.plainPort = envPort("PELIDOR_TEST_PG_PLAIN_PORT");
    s.user = env("PELIDOR_TEST_PG_USER");
    s.password = env("PELIDOR_TEST_PG_PASSWORD");
    s.database = env("PELIDOR_TEST_PG_DATABASE");
    s.superuser = env("PELIDOR_TEST_PG_SUPERUSER");
    s.superPassword = env("PELIDOR_TEST_PG_SUPERPASSWORD");
    s.tlsHostName = env("PELIDOR_TEST_PG_TLS_HOSTNAME");
    // The other fields may be empty in a returned service.
    if (s.host.isEmpty() || s.tlsPort == 0 || s.plainPort == 0 || s.user.isEmpty())
        return std::nullopt;
    return s;
}

std::optional<SSHService> sshService()
{
    SSHService s;
    s.host = env("PELIDOR_TEST_SSH_HOST");
    s.port = envPort("PELIDOR_TEST_SSH_PORT");
    s.publicKeyOnlyPort = envPort("PELIDOR_TEST_SSH_PUBKEY_PORT");
    s.user = env("PELIDOR_TEST_SSH_USER");
    s.password = env("PELIDOR_TEST_SSH_PASSWORD");
    s.ed25519KeyPath = env("PELIDOR_TEST_SSH_KEY_ED25519");
    s.rsaKeyPath = env("PELIDOR_TEST_SSH_KEY_RSA");
    s.knownHostsPath = env("PELIDOR_TEST_SSH_KNOWN_HOSTS");
    s.agentSocket = env("PELIDOR_TEST_SSH_AGENT_SOCK");
    // The agent's socket is required too, but a missing key path or public-key-only port still
    // yields a service, with that field empty or 0.
    if (s.host.isEmpty() || s.port == 0 || s.user.isEmpty() || s.agentSocket.isEmpty())
        return std::nullopt;
    return s;
}

bool keyringAvailable()
{
    return env("PELIDOR_TEST_KEYRING") == QLatin1String("1") && !env("DBUS_SESSION_BUS_ADDRESS").isEmpty();
}

} // namespace pelidor::test
