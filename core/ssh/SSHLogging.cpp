#include "core/ssh/SSHLogging.h"

namespace pelidor {

Q_LOGGING_CATEGORY(lcSSH, "pelidor.ssh")

} // namespace pelidor
