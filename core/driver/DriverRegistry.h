#pragma once

#include "core/driver/DatabaseDriver.h"

#include <QList>
#include <QString>

#include <memory>

namespace pelidor {

// The database drivers this build offers.
namespace DriverRegistry {

// In this order: the PostgreSQL driver with its default capabilities.
QList<std::shared_ptr<const DatabaseDriver>> allDrivers();
// The first driver whose engine identifier equals `engineID` exactly, or null.
std::shared_ptr<const DatabaseDriver> driverForEngineID(const QString &engineID);

} // namespace DriverRegistry

} // namespace pelidor
