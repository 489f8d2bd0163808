#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/driver/ConnectionTestStage.h"
#include "core/driver/ConnectionTuning.h"
#include "core/driver/DatabaseDriver.h"
#include "core/models/ConnectionConfig.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <stop_token>

namespace pelidor {

// The staged test of the connection form: connects with the form's settings, runs "SELECT 1",
// closes, and reports the stages in order. A failure is the last, failed stage; the only throw is
// the CancellationError of a stop request on `token`, which also closes what the test opened.
namespace ConnectionTester {

QCoro::Task<QList<ConnectionTestStage>> test(std::shared_ptr<const DatabaseDriver> driver, ConnectionConfig config,
                                             ConnectionSecrets secrets, ConnectionTuning tuning,
                                             std::stop_token token = {});

} // namespace ConnectionTester

} // namespace pelidor
