#pragma once

#include <QString>

namespace pelidor::SecretService {

// What the keyring code asks the desktop keyring's D-Bus service (the Secret Service) itself,
// beside the keyring library, which tells a keyring it cannot look into like one without the
// item. Blocking calls on the session bus that never start a service: for the keyring's own
// thread.

inline const QString serviceName = QStringLiteral("org.freedesktop.secrets");

// The collection new secrets go to (the alias "default").
struct DefaultCollection {
    enum class State {
        Unknown,  // no Secret Service answers: none is running, or another keyring backend is used
        Missing,  // the service has no default collection: no keyring was ever set up
        Locked,   // its secrets cannot be read or written until it is unlocked
        Unlocked, // usable
    };
    State state = State::Unknown;
    QString path; // its object path, when there is one
};

DefaultCollection defaultCollection();

// Whether nothing on the session bus offers a Secret Service: there is no session bus, or no
// program owns the service's name and none can be started for it.
bool isAbsent();

} // namespace pelidor::SecretService
