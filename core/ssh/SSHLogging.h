#pragma once

#include <QLoggingCategory>

namespace pelidor {

// The one logging category of the SSH layer. Nothing logged here may carry a secret.
Q_DECLARE_LOGGING_CATEGORY(lcSSH)

} // namespace pelidor
