/*
 * Maps the form's SSH authentication choice to raw text, to a label and to the saved SSHAuthMode,
 * and back from raw text and mode. The switches have no default and end in Q_UNREACHABLE, so a new
 * choice needs a branch in each of them.
 */
#include "core/models/SSHAuthChoice.h"

namespace pelidor {

QString rawValue(SSHAuthChoice choice)
{
    switch (choice) {
    case SSHAuthChoice::Automatic:
        return QStringLiteral("automatic");
    case SSHAuthChoice::Agent:
        return QStringLiteral("agent");
    case SSHAuthChoice::KeyFile:
        return QStringLiteral("keyFile");
    case SSHAuthChoice::Password:
        return QStringLiteral("password");
    }
    Q_UNREACHABLE();
}

std::optional<SSHAuthChoice> sshAuthChoiceFromRawValue(const QString &raw)
{
    // Searches by rawValue, so a choice must also be listed in allSSHAuthChoices to be found.
    for (const SSHAuthChoice choice : allSSHAuthChoices) {
        if (rawValue(choice) == raw)
            return choice;
    }
    return std::nullopt;
}

QString displayName(SSHAuthChoice choice)
{
    switch (choice) {
    case SSHAuthChoice::Automatic:
        return QStringLiteral("Automatic");
    case SSHAuthChoice::Agent:
        return QStringLiteral("SSH Agent");
    case SSHAuthChoice::KeyFile:
        return QStringLiteral("Key File");
    case SSHAuthChoice::Password:
        return QStringLiteral("Password");
    }
    Q_UNREACHABLE();
}

// The key file's path is not part of the result; a caller that needs it reads it from the mode
// while its kind is KeyFile.
SSHAuthChoice sshAuthChoice(const SSHAuthMode &mode)
{
    switch (mode.kind()) {
    case SSHAuthMode::Kind::Agent:
        return SSHAuthChoice::Agent;
    case SSHAuthMode::Kind::KeyFile:
        return SSHAuthChoice::KeyFile;
    case SSHAuthMode::Kind::Password:
        return SSHAuthChoice::Password;
    case SSHAuthMode::Kind::Automatic:
        return SSHAuthChoice::Automatic;
    }
    Q_UNREACHABLE();
}

SSHAuthMode sshAuthMode(SSHAuthChoice choice, const QString &keyPath)
{
    switch (choice) {
    case SSHAuthChoice::Automatic:
        return SSHAuthMode::automatic();
    case SSHAuthChoice::Agent:
        return SSHAuthMode::agent();
    case SSHAuthChoice::KeyFile:
        // Only this choice uses keyPath. Under the others the path is dropped, so switching a
        // saved mode away from KeyFile loses it.
        return SSHAuthMode::keyFile(keyPath);
    case SSHAuthChoice::Password:
        return SSHAuthMode::password();
    }
    Q_UNREACHABLE();
}

} // namespace pelidor
