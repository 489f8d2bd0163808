#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/driver/DatabaseConnection.h"
#include "core/driver/ConnectionTuning.h"
#include "core/driver/DriverCapabilities.h"
#include "core/driver/SQLDialect.h"
#include "core/models/ConnectionConfig.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <stop_token>

namespace pelidor {

// One database engine that can open connections. Drivers hold no mutable state and may be used
// from any thread.
class DatabaseDriver
{
public:
    virtual ~DatabaseDriver() = default;

    // A stable identifier of the engine.
    virtual QString engineID() const = 0;
    // The engine's name for people.
    virtual QString displayName() const = 0;
    virtual DriverCapabilities capabilities() const = 0;
    // The dialect through which all SQL generated for this engine is written.
    virtual std::shared_ptr<const SQLDialect> dialect() const = 0;
    // Opens a connection. Fails with a DBError whose stage says where the attempt failed. A stop
    // request on `token` abandons the attempt: what it opened is closed and the call ends with a
    // CancellationError.
    virtual QCoro::Task<std::shared_ptr<DatabaseConnection>> connect(ConnectionConfig config, ConnectionSecrets secrets,
                                                                     ConnectionTuning tuning,
                                                                     std::stop_token token = {}) const = 0;

    // Opens a connection with the default tuning.
    QCoro::Task<std::shared_ptr<DatabaseConnection>> connect(ConnectionConfig config, ConnectionSecrets secrets) const;

protected:
    DatabaseDriver() = default;
    DatabaseDriver(const DatabaseDriver &) = default;
    DatabaseDriver &operator=(const DatabaseDriver &) = default;
};

} // namespace pelidor
