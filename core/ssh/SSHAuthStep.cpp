/*
 * Gives a step its display text and a hash that agrees with its equality.
 */
#include "core/ssh/SSHAuthStep.h"

namespace pelidor {

QString SSHAuthStep::displayName() const
{
    switch (kind()) {
    case Kind::Agent:
        return QStringLiteral("ssh-agent");
    case Kind::KeyFile:
        return QStringLiteral("key file ") + path();
    case Kind::Password:
        break;
    }
    return QStringLiteral("password");
}

// The kind is hashed along with the text, so an agent socket and a key file with the same path are
// told apart. A password step hashes an empty text.
size_t qHash(const SSHAuthStep &step, size_t seed) noexcept
{
    QString text;
    switch (step.kind()) {
    case SSHAuthStep::Kind::Agent:
        text = step.socketPath();
        break;
    case SSHAuthStep::Kind::KeyFile:
        text = step.path();
        break;
    case SSHAuthStep::Kind::Password:
        break;
    }
    return qHashMulti(seed, int(step.kind()), text);
}

} // namespace pelidor
