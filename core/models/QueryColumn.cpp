/*
 * Hashes a result column over the same four fields that operator== compares, so equal columns hash
 * alike.
 */
#include "core/models/QueryColumn.h"

#include "core/util/HashOptional.h"

namespace pelidor {

size_t qHash(const QueryColumn &column, size_t seed) noexcept
{
    seed = qHashMulti(seed, column.name, column.typeName);
    seed = qHashOptional(column.sourceTableID, seed);
    return qHashOptional(column.sourceColumnID, seed);
}

} // namespace pelidor
