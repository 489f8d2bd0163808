/*
 * Stores an SSH authentication mode as a one-key JSON object, reads it back and hashes it. Both
 * directions use caseKeys, whose positions double as Kind values.
 */
#include "core/models/SSHAuthMode.h"

#include <QJsonObject>

#include <array>

namespace pelidor {

namespace {

// The case keys in the order of SSHAuthMode::Kind.
const std::array<QString, 4> &caseKeys()
{
    // Reordering these without reordering Kind would write and read the wrong case.
    static const std::array<QString, 4> keys{QStringLiteral("agent"), QStringLiteral("keyFile"),
                                             QStringLiteral("password"), QStringLiteral("automatic")};
    return keys;
}

} // namespace

QJsonObject SSHAuthMode::toJson() const
{
    QJsonObject payload;
    // keyFilePath throws for any other kind, so the kind is tested first; the others store an
    // empty object.
    if (kind() == Kind::KeyFile)
        payload.insert(QStringLiteral("path"), keyFilePath());
    return QJsonObject{{caseKeys()[size_t(kind())], payload}};
}

SSHAuthMode SSHAuthMode::fromJson(const JsonReader &reader)
{
    std::optional<JsonReader> payload;
    // The index of the key found becomes the Kind, and payload receives that key's object.
    const auto found = Kind(reader.singleCaseKey(caseKeys(), &payload));
    switch (found) {
    case Kind::Agent:
        return agent();
    case Kind::KeyFile:
        return keyFile(payload->string(QStringLiteral("path")));
    case Kind::Password:
        return password();
    case Kind::Automatic:
        return automatic();
    }
    Q_UNREACHABLE();
}

size_t qHash(const SSHAuthMode &mode, size_t seed) noexcept
{
    seed = qHashMulti(seed, int(mode.kind()));
    return mode.kind() == SSHAuthMode::Kind::KeyFile ? qHashMulti(seed, mode.keyFilePath()) : seed;
}

} // namespace pelidor
