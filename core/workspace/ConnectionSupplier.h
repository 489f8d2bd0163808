#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/models/DBError.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace pelidor {

// The connection a store was made for (export, import): called on the GUI thread, it returns the
// connection to the database chosen when the store was made. The same rule as for
// ConnectionProvider holds: no coroutine lambda with captures.
using ConnectionSupplier = std::function<QCoro::Task<std::shared_ptr<DatabaseConnection>>()>;

// The text of a failure to reach a connection that is no longer there: a deleted record, or
// what a supplier asks for a connection (the workspace, the SQL tab) gone.
inline QString connectionGoneText()
{
    return QStringLiteral("connection no longer exists");
}

// What a supplier throws once what it asks for a connection has gone, as the provider fails for
// a deleted record.
inline DBError connectionGoneError()
{
    return DBError(DBError::Stage::Network, connectionGoneText());
}

} // namespace pelidor
