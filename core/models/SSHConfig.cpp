/*
 * Writes the tunnel settings to JSON, reads them back and hashes them, leaving the "auth" object
 * to SSHAuthMode in both directions. The key names here must match between toJson and fromJson, or
 * saved tunnels no longer load.
 */
#include "core/models/SSHConfig.h"

namespace pelidor {

QJsonObject SSHConfig::toJson() const
{
    return QJsonObject{{QStringLiteral("host"), host},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("user"), user},
                       {QStringLiteral("auth"), auth.toJson()}};
}

SSHConfig SSHConfig::fromJson(const JsonReader &reader)
{
    SSHConfig ssh;
    ssh.host = reader.string(QStringLiteral("host"));
    ssh.port = reader.integer(QStringLiteral("port"));
    ssh.user = reader.string(QStringLiteral("user"));
    ssh.auth = SSHAuthMode::fromJson(reader.nested(QStringLiteral("auth")));
    return ssh;
}

size_t qHash(const SSHConfig &ssh, size_t seed) noexcept
{
    return qHashMulti(seed, ssh.host, ssh.port, ssh.user, ssh.auth);
}

} // namespace pelidor
