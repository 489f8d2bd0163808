/*
 * Builds the login attempts for one credential step by sending it to the branch for its kind and
 * wrapping each usable credential in a SingleOfferDelegate for the user. Key text comes from the
 * injected environment, the passphrase and password from the secrets, and agent keys from the
 * socket named in the step. Failures while reading, loading or listing are caught here and turned
 * into skipped entries with a reason.
 */
#include "core/ssh/SSHAuthMaterializer.h"

#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/ssh/AgentBackedKey.h"
#include "core/ssh/SSHAgentClient.h"
#include "core/ssh/SSHKeyFileError.h"
#include "core/ssh/SSHPrivateKeyLoader.h"

namespace pelidor::SSHAuthMaterializer {

namespace {

constexpr double agentTimeoutSeconds = 10;

// Gives exactly one entry, either an attempt or a skipped source. Reading and loading have
// separate try blocks so that the reason tells an unreadable file from a key that could not be
// loaded.
Materialized keyFile(const SSHAuthStep &step, const QString &user, const ConnectionSecrets &secrets,
                     const SSHAuthEnvironment &environment)
{
    const QString path = step.path();
    const QString what = QStringLiteral("key file ") + path;
    QString text;
    try {
        text = environment.readFile(path);
    } catch (...) {
        return {{}, {{what, QStringLiteral("unreadable")}}};
    }
    try {
        const SSHPrivateKeyLoader::LoadedKey key = SSHPrivateKeyLoader::load(text, path, secrets.sshKeyPassphrase);
        auto method = std::make_shared<SingleOfferDelegate>(user, SSHPrivateKeyLoader::sshClientKey(key));
        return {{MaterializedAuth{step, what + QStringLiteral(" (") + key.typeDescription() + QStringLiteral(")"),
                                  std::move(method)}},
                {}};
    } catch (const SSHKeyFileError &error) {
        return {{}, {{what, error.errorDescription()}}};
    } catch (...) {
        return {{}, {{what, QStringLiteral("cannot load key")}}};
    }
}

// Attempts keep the order of the agent's list. A failed listing gives one skipped entry, while an
// agent without keys gives two empty lists. If the second of three keys is rejected, the result
// holds two attempts and one skipped entry.
Materialized agent(const SSHAuthStep &step, const QString &user)
{
    SSHAgentClient client(step.socketPath());
    client.timeout = agentTimeoutSeconds;
    QList<SSHAgentProtocol::Identity> identities;
    try {
        identities = client.listIdentities();
    } catch (...) {
        return {{},
                {{QStringLiteral("ssh-agent"),
                  QStringLiteral("cannot list identities: ") + errorMessage(std::current_exception())}}};
    }
    Materialized result;
    for (const SSHAgentProtocol::Identity &identity : identities) {
        const QString name = QStringLiteral("ssh-agent key '") + identity.comment + QStringLiteral("'");
        std::shared_ptr<const AgentBackedKey> key;
        try {
            key = std::make_shared<const AgentBackedKey>(identity, client);
        } catch (...) {
            // Whatever the key constructor throws is reported as an unsupported type; an identity
            // whose algorithm cannot be read shows as "?".
            result.skipped.append({name, QStringLiteral("unsupported key type ")
                                             + identity.algorithm().value_or(QStringLiteral("?"))
                                             + QStringLiteral(" (v1 agent auth supports ssh-ed25519)")});
            continue;
        }
        result.attempts.append(
            MaterializedAuth{step, name, std::make_shared<SingleOfferDelegate>(user, SSHClientKey::custom(key))});
    }
    return result;
}

} // namespace

Materialized materialize(const SSHAuthStep &step, const QString &user, const ConnectionSecrets &secrets,
                         const SSHAuthEnvironment &environment)
{
    switch (step.kind()) {
    case SSHAuthStep::Kind::KeyFile:
        return keyFile(step, user, secrets, environment);
    case SSHAuthStep::Kind::Agent:
        return agent(step, user);
    case SSHAuthStep::Kind::Password:
        break;
    }
    // Only the password step gets here, as the other kinds return inside the switch.
    if (!secrets.sshPassword)
        return {{}, {{QStringLiteral("password"), QStringLiteral("no SSH password stored")}}};
    return {{MaterializedAuth{step, QStringLiteral("password"),
                              std::make_shared<SingleOfferDelegate>(user, *secrets.sshPassword)}},
            {}};
}

} // namespace pelidor::SSHAuthMaterializer
