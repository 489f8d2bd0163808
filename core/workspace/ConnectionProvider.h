#pragma once

#include "core/driver/DatabaseConnection.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace pelidor {

// How a workspace and the stores behind it reach a database of their saved connection: called on
// the GUI thread with a database name, it returns the connection for that database (the primary
// connection for the saved database or an empty name, an auxiliary one otherwise), connecting
// when needed; failures are DBError values, or a CancellationError.
//
// A provider is often a lambda; it must not be a coroutine lambda with captures, because the
// captures live in the std::function and would dangle once it is copied or replaced while the
// call is suspended. Forward to a coroutine that takes what it needs as arguments instead.
using ConnectionProvider = std::function<QCoro::Task<std::shared_ptr<DatabaseConnection>>(QString database)>;

} // namespace pelidor
