#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

namespace pelidor {

// One index of a table other than the primary key's.
struct IndexInfo {
    QString name{};
    bool isUnique = false;
    QString definition{}; // the CREATE INDEX statement as the server writes it
    // The key columns in index order. Empty for anything but a plain btree column index
    // (expressions, a predicate, INCLUDE columns, another access method): such an index is
    // shown read-only, and empty never means an index without columns.
    QStringList columns{};

    friend bool operator==(const IndexInfo &, const IndexInfo &) = default;
};

inline size_t qHash(const IndexInfo &index, size_t seed = 0) noexcept
{
    return qHashMulti(seed, index.name, index.isUnique, index.definition, index.columns);
}

} // namespace pelidor
