#pragma once

#include <QLoggingCategory>

namespace pelidor {

// The one logging category of the PostgreSQL layer. Nothing logged here may carry a password
// or a connection string.
Q_DECLARE_LOGGING_CATEGORY(lcPostgres)

} // namespace pelidor
