#pragma once

#include "core/models/SSHAuthMode.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// The connection form's choice of SSH authentication. The key file's path is a separate field
// of the form, so the choice carries no payload.
enum class SSHAuthChoice {
    Automatic, // "automatic"
    Agent,     // "agent"
    KeyFile,   // "keyFile"
    Password,  // "password"
};

// Also the order of the form's picker.
inline constexpr std::array allSSHAuthChoices{
    SSHAuthChoice::Automatic,
    SSHAuthChoice::Agent,
    SSHAuthChoice::KeyFile,
    SSHAuthChoice::Password,
};

QString rawValue(SSHAuthChoice choice);
// Exact, case-sensitive match of a raw text.
std::optional<SSHAuthChoice> sshAuthChoiceFromRawValue(const QString &raw);
// "Automatic", "SSH Agent", "Key File", "Password".
QString displayName(SSHAuthChoice choice);

// The choice a saved mode is shown as, and the mode a choice saves (with the key path).
SSHAuthChoice sshAuthChoice(const SSHAuthMode &mode);
SSHAuthMode sshAuthMode(SSHAuthChoice choice, const QString &keyPath);

inline size_t qHash(SSHAuthChoice choice, size_t seed = 0) noexcept
{
    return ::qHash(int(choice), seed);
}

} // namespace pelidor
