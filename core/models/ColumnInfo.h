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

    // Columns whose values only the server writes: an UPDATE or INSERT that names one fails.
    enum class Generation {
        None,
        // GENERATED ALWAYS AS (…) STORED; its expression is also the default expression.
        Expression,
        // An identity column GENERATED ALWAYS (BY DEFAULT takes written values and is None).
        AlwaysIdentity,
    };
    Generation generation = Generation::None;

    bool isGenerated() const { return generation != Generation::None; }

    // Why edits of the column are refused, as the grids give it; none when it can be written.
    std::optional<QString> readOnlyReason() const;

    friend bool operator==(const ColumnInfo &, const ColumnInfo &) = default;
};

size_t qHash(const ColumnInfo &column, size_t seed = 0) noexcept;

} // namespace pelidor
