#pragma once

#include "core/models/DBValue.h"
#include "core/models/GridCell.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// The primary-key values of one existing row, in the order of the table's key columns. Two keys
// are equal when their values are the same stored values (DBValue's equality), so keys the
// server holds apart, such as "é" in its two Unicode forms, stage and tint two rows.
struct PrimaryKeyValue {
    QList<DBValue> values{};

    // The key of a grid row: the cells at `positions`, in that order. None when there are no
    // positions, a position lies outside the row, or one of the cells is cut or NULL.
    static std::optional<PrimaryKeyValue> ofRow(const QList<GridCell> &row, const QList<int> &positions);

    friend bool operator==(const PrimaryKeyValue &, const PrimaryKeyValue &) = default;
};

size_t qHash(const PrimaryKeyValue &key, size_t seed = 0) noexcept;

} // namespace pelidor
