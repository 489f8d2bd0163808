#include "core/models/PrimaryKeyValue.h"

namespace pelidor {

QString PrimaryKeyValue::sortKey() const
{
    QString key;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            key += QChar(0x0001);
        key += values.at(i).displayString();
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
