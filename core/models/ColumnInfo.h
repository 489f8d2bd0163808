#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace pelidor {

// One column of a table.
struct ColumnInfo {
    QString name{};
    // As the server formats it, modifiers included: "character varying(40)", "numeric(10,2)".
    QString typeName{};
    bool isNullable = true;
    // The default as the server deparses it; absent when the column has none.
    std::optional<QString> defaultExpression{};
    // The attribute number: 1 for the first column; dropped columns leave gaps.
    qint64 ordinal = 0;

    friend bool operator==(const ColumnInfo &, const ColumnInfo &) = default;
};

size_t qHash(const ColumnInfo &column, size_t seed = 0) noexcept;

} // namespace pelidor
