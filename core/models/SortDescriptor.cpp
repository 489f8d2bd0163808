/*
 * Converts a sort column to and from JSON and hashes it.
 */
#include "core/models/SortDescriptor.h"

namespace pelidor {

QJsonObject SortDescriptor::toJson() const
{
    return QJsonObject{{QStringLiteral("column"), column}, {QStringLiteral("ascending"), ascending}};
}

SortDescriptor SortDescriptor::fromJson(const JsonReader &reader)
{
    // Reads the keys that toJson writes, so a renamed key has to change in both methods.
    return SortDescriptor{reader.string(QStringLiteral("column")), reader.boolean(QStringLiteral("ascending"))};
}

size_t qHash(const SortDescriptor &sort, size_t seed) noexcept
{
    return qHashMulti(seed, sort.column, sort.ascending);
}

} // namespace pelidor
