#pragma once

#include "core/models/DBValue.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace pelidor {

// The primary-key values of one existing row, in the order of the table's key columns.
struct PrimaryKeyValue {
    QList<DBValue> values{};

    // The display texts of the values joined with U+0001. Statements are ordered by it, as text
    // (see canonicalOrderKey), so the key 10 comes before the key 9.
    QString sortKey() const;

    friend bool operator==(const PrimaryKeyValue &, const PrimaryKeyValue &) = default;
};

size_t qHash(const PrimaryKeyValue &key, size_t seed = 0) noexcept;

} // namespace pelidor
