#pragma once

#include <QString>

namespace pelidor {

// The switches of a restore. Cleaning and ownership apply to custom archives only (psql runs a
// plain script as it stands).
struct RestoreOptions {
    bool stopOnError = true;
    bool singleTransaction = false;
    bool cleanIfExists = false;
    bool noOwner = false;
    QString customFlags; // further arguments, split as a shell would

    friend bool operator==(const RestoreOptions &, const RestoreOptions &) = default;
};

} // namespace pelidor
