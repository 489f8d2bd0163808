/*
 * Chains one seed through the same four fields that equality compares, so equal tunings hash alike
 * for equal starting seeds.
 */
#include "core/driver/ConnectionTuning.h"

#include "core/util/HashOptional.h"

namespace pelidor {

size_t qHash(const ConnectionTuning &tuning, size_t seed) noexcept
{
    seed = qHashOptional(tuning.keepAliveInterval, seed);
    seed = qHashOptional(tuning.queryTimeout, seed);
    seed = qHashMulti(seed, tuning.maxSessions);
    return qHashOptional(tuning.transactionTimeout, seed);
}

} // namespace pelidor
