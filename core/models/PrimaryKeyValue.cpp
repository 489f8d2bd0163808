/*
 * Builds a row's key from its grid cells and hashes it value by value, in key order.
 */
#include "core/models/PrimaryKeyValue.h"

namespace pelidor {

std::optional<PrimaryKeyValue> PrimaryKeyValue::ofRow(const QList<GridCell> &row, const QList<int> &positions)
{
    if (positions.isEmpty())
        return std::nullopt;
    PrimaryKeyValue key;
    key.values.reserve(positions.size());
    for (const int position : positions) {
        // The range tests come first, since they guard row[position]. A cut cell is refused
        // because it holds only part of the key.
        if (position < 0 || position >= row.size() || row[position].isTruncated || row[position].isNull())
            return std::nullopt;
        key.values.append(row[position].value);
    }
    return key;
}

size_t qHash(const PrimaryKeyValue &key, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.values.size());
    for (const DBValue &value : key.values)
        seed = combine(seed, value);
    return seed;
}

} // namespace pelidor
