#pragma once

#include "core/driver/ConnectionSecrets.h"

#include <QString>

namespace pelidor {

// The secrets as typed into the connection form; an empty text means there is none.
struct SecretValues {
    QString dbPassword;
    QString sshPassword;
    QString sshKeyPassphrase;

    // What the driver gets: empty texts become absent, anything else passes untrimmed (a
    // password of blanks is a password).
    ConnectionSecrets connectionSecrets() const;

    friend bool operator==(const SecretValues &, const SecretValues &) = default;
};

} // namespace pelidor
