/*
 * Builds new driver objects on each call; a lookup scans such a fresh list, and the returned
 * shared pointer keeps its driver alive afterwards.
 */
#include "core/driver/DriverRegistry.h"

#include "core/postgres/PostgresDriver.h"

namespace pelidor::DriverRegistry {

QList<std::shared_ptr<const DatabaseDriver>> allDrivers()
{
    return {std::make_shared<const PostgresDriver>()};
}

std::shared_ptr<const DatabaseDriver> driverForEngineID(const QString &engineID)
{
    for (const auto &driver : allDrivers()) {
        if (driver->engineID() == engineID)
            return driver;
    }
    return nullptr;
}

} // namespace pelidor::DriverRegistry
