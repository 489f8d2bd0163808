/*
 * Hashes a full table description, passing one seed through three steps.
 */
#include "core/models/TableInfo.h"

#include "core/util/HashOptional.h"

namespace pelidor {

size_t qHash(const TableInfo &info, size_t seed) noexcept
{
    seed = qHashMulti(seed, info.table, info.columns, info.primaryKeyColumns);
    // The optional name needs its own helper, whose result seeds the last step.
    seed = qHashOptional(info.primaryKeyName, seed);
    return qHashMulti(seed, info.indexes, info.foreignKeys, info.triggers);
}

} // namespace pelidor
