#pragma once

#include "core/driver/DatabaseConnection.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace pelidor {

// The connection a store was made for (export, import): called on the GUI thread, it returns the
// connection to the database chosen when the store was made. The same rule as for
// ConnectionProvider holds: no coroutine lambda with captures.
using ConnectionSupplier = std::function<QCoro::Task<std::shared_ptr<DatabaseConnection>>()>;

} // namespace pelidor
