#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/models/SSHConfig.h"
#include "core/ssh/SSHAuthEnvironment.h"
#include "core/ssh/SSHAuthPlan.h"

// Turns a saved connection's SSH authentication mode into the ordered credential sources of a
// login, recording every source it had to leave out. Reads nothing but what the environment
// gives it; never fails.
namespace pelidor::SSHAuthResolver {

SSHAuthPlan plan(const SSHConfig &ssh, const ConnectionSecrets &secrets, const SSHAuthEnvironment &environment);

} // namespace pelidor::SSHAuthResolver
