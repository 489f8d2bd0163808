#pragma once

#include "core/models/FKAction.h"
#include "core/models/TableIdentifier.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

namespace pelidor {

// One outgoing foreign-key constraint of a table.
struct ForeignKeyInfo {
    QString name{};
    QStringList columns{}; // referencing columns, in key order
    TableIdentifier referencedTable{};
    // In the same key order: columns[i] refers to referencedColumns[i].
    QStringList referencedColumns{};
    FKAction onDelete = FKAction::NoAction;
    FKAction onUpdate = FKAction::NoAction;
    QString definition{}; // as pg_get_constraintdef writes it

    friend bool operator==(const ForeignKeyInfo &, const ForeignKeyInfo &) = default;
};

inline size_t qHash(const ForeignKeyInfo &fk, size_t seed = 0) noexcept
{
    return qHashMulti(seed, fk.name, fk.columns, fk.referencedTable, fk.referencedColumns, fk.onDelete, fk.onUpdate,
                      fk.definition);
}

} // namespace pelidor
