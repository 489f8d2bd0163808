#include "core/models/ColumnInfo.h"

#include "core/util/HashOptional.h"

namespace pelidor {

size_t qHash(const ColumnInfo &column, size_t seed) noexcept
{
    seed = qHashMulti(seed, column.name, column.typeName, column.isNullable);
    seed = qHashOptional(column.defaultExpression, seed);
    return qHashMulti(seed, column.ordinal);
}

} // namespace pelidor
