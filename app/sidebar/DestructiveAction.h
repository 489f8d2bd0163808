#pragma once

#include "core/models/DatabaseObject.h"
#include "core/models/TableIdentifier.h"

#include <QString>

#include <variant>

namespace pelidor {

// A drop of an object, or a truncation of a table, that waits for the user to type the
// object's name. Two actions with the same id stand for the same confirmation.
class DestructiveAction
{
public:
    static DestructiveAction drop(DatabaseObject object) { return DestructiveAction(std::move(object)); }
    static DestructiveAction truncate(TableIdentifier table) { return DestructiveAction(std::move(table)); }

    bool isDrop() const { return std::holds_alternative<DatabaseObject>(m_target); }
    // The object of a drop; only for a drop.
    const DatabaseObject &object() const { return std::get<DatabaseObject>(m_target); }
    // The table of a truncation; only for a truncation.
    const TableIdentifier &table() const { return std::get<TableIdentifier>(m_target); }

    // "drop-" or "truncate-", the schema, a full stop and the name.
    QString id() const;
    // The question the confirmation asks: "Drop view sales.recent?", "Truncate table public.t?".
    // Schema and name as they are, unquoted; a function's arguments are left out.
    QString sheetTitle() const;
    // What the user must type: the name without its schema.
    QString objectName() const;
    // The confirm button's title: "Drop" or "Truncate".
    QString confirmTitle() const;

    friend bool operator==(const DestructiveAction &, const DestructiveAction &) = default;

private:
    explicit DestructiveAction(std::variant<DatabaseObject, TableIdentifier> target) : m_target(std::move(target)) {}

    QString schema() const;

    std::variant<DatabaseObject, TableIdentifier> m_target;
};

} // namespace pelidor
