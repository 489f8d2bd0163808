#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/ssh/MaterializedAuth.h"
#include "core/ssh/SSHAuthEnvironment.h"
#include "core/ssh/SSHAuthPlan.h"

#include <QList>

// Turns one credential source into login attempts: one per usable agent key, one for a loaded
// key file, one for the stored password. Never fails: what cannot be used becomes a skipped
// entry. Asking the agent blocks the calling thread (up to the agent client's time-outs).
namespace pelidor::SSHAuthMaterializer {

struct Materialized {
    QList<MaterializedAuth> attempts;
    QList<SSHAuthPlan::Skipped> skipped;
};

Materialized materialize(const SSHAuthStep &step, const QString &user, const ConnectionSecrets &secrets,
                         const SSHAuthEnvironment &environment);

} // namespace pelidor::SSHAuthMaterializer
