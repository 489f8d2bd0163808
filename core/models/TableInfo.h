#pragma once

#include "core/models/ColumnInfo.h"
#include "core/models/ForeignKeyInfo.h"
#include "core/models/IndexInfo.h"
#include "core/models/TableIdentifier.h"
#include "core/models/TriggerInfo.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// The full description of one table, loaded all at once. As produced by the catalog reader:
// columns is never empty, primaryKeyName is present exactly when primaryKeyColumns is not
// empty, and every primary-key column is one of columns.
struct TableInfo {
    TableIdentifier table{};
    QList<ColumnInfo> columns{};     // ascending by ordinal
    QStringList primaryKeyColumns{}; // in key order; empty without a primary key
    std::optional<QString> primaryKeyName{};
    QList<IndexInfo> indexes{};          // all but the primary key's, by name
    QList<ForeignKeyInfo> foreignKeys{}; // outgoing, by name
    QList<TriggerInfo> triggers{};       // not the server's internal ones, by name

    friend bool operator==(const TableInfo &, const TableInfo &) = default;
};

size_t qHash(const TableInfo &info, size_t seed = 0) noexcept;

} // namespace pelidor
