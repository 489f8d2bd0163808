#pragma once

#include "core/externaltools/ExternalToolRunContext.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace pelidor {

// How the backup and restore stores learn where their client program connects: called on the GUI
// thread, it returns the run context of the store's saved connection (the connections manager's
// `externalToolRunContext(id)`), connecting when needed; failures are DBError values or other
// exceptions, shown as the store's failure text.
//
// The same rule as for ConnectionProvider holds: no coroutine lambda with captures, because the
// captures would dangle once the std::function is copied or replaced while the call is suspended.
using ExternalToolContextSupplier = std::function<QCoro::Task<ExternalToolRunContext>()>;

// Returns the directory of the tool logs, or throws. Called off the GUI thread.
using ToolLogDirectoryProvider = std::function<QString()>;

} // namespace pelidor
