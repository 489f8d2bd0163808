/*
 * Forwards the two-argument connect to the virtual overload with the default tuning and an empty
 * stop token, which can never request a stop.
 */
#include "core/driver/DatabaseDriver.h"

#include "core/driver/DatabaseConnection.h"

namespace pelidor {

QCoro::Task<std::shared_ptr<DatabaseConnection>> DatabaseDriver::connect(ConnectionConfig config,
                                                                         ConnectionSecrets secrets) const
{
    co_return co_await connect(std::move(config), std::move(secrets), ConnectionTuning::defaultTuning());
}

} // namespace pelidor
