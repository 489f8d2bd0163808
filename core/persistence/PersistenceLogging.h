#pragma once

#include <QLoggingCategory>

namespace pelidor {

// The logging category of the stored files, for failures that have no caller to report to
// (a settings file that cannot be read). Nothing logged here may carry a setting's value.
Q_DECLARE_LOGGING_CATEGORY(lcPersistence)

} // namespace pelidor
