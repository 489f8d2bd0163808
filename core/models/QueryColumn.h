#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace pelidor {

// One column of a query result, with the origin the server reports for it.
struct QueryColumn {
    QString name{}; // the result column's label
    QString typeName{};
    // OID of the table the column was taken from; absent for expressions, literals and
    // function results (the server reports 0).
    std::optional<quint32> sourceTableID{};
    // Attribute number within that table (as ColumnInfo::ordinal); absent when reported as 0.
    std::optional<qint16> sourceColumnID{};

    friend bool operator==(const QueryColumn &, const QueryColumn &) = default;
};

size_t qHash(const QueryColumn &column, size_t seed = 0) noexcept;

} // namespace pelidor
