/*
 * Turns the secret texts of the form into the optional values of ConnectionSecrets.
 */
#include "core/models/SecretValues.h"

namespace pelidor {

namespace {

std::optional<QString> present(const QString &secret)
{
    // A null QString counts as empty too.
    return secret.isEmpty() ? std::nullopt : std::optional<QString>(secret);
}

} // namespace

ConnectionSecrets SecretValues::connectionSecrets() const
{
    return {present(dbPassword), present(sshPassword), present(sshKeyPassphrase)};
}

} // namespace pelidor
