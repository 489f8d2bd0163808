#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace pelidor {

// The one logging category of the PostgreSQL layer. Nothing logged here may carry a password
// or a connection string.
Q_DECLARE_LOGGING_CATEGORY(lcPostgres)

// The full diagnostic text of an error, for the layer's warnings.
QString diagnosticText(std::exception_ptr error);

} // namespace pelidor
