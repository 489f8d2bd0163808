/*
 * Supplies sample data and short helpers for tests that edit table drafts. A test turns
 * ordersInfo() or a loaded table into a draft, picks items out of it by name to change them, and
 * appends new ones built here. The lookups return references into the draft, so assignments
 * through them edit it directly, and such a reference must not be used after its list has grown.
 */
#pragma once

#include "core/ddl/TableDraft.h"
#include "core/models/TableInfo.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace pelidor::test {

// The parentheses matter: u8("x") calls this function and gives a QString, while u8"x" is a C++
// literal of another type.
inline QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// A table with a two-column key, a plain and an expression index and one foreign key.
inline TableInfo ordersInfo()
{
    const TableIdentifier table{u8("public"), u8("orders")};
    // Tests address these items by position as well as by name, so their order must stay. The
    // expression index has an empty column list, as lower(note) is not a plain column.
    return TableInfo{
        .table = table,
        .columns = {{u8("id"), u8("integer"), false, std::nullopt, 1},
                    {u8("region"), u8("text"), false, std::nullopt, 2},
                    {u8("customer_id"), u8("integer"), true, std::nullopt, 3},
                    {u8("note"), u8("text"), true, u8("'none'::text"), 4}},
        .primaryKeyColumns = {u8("id"), u8("region")},
        .primaryKeyName = u8("orders_pkey"),
        .indexes = {{u8("orders_note_idx"),
                     false,
                     u8("CREATE INDEX orders_note_idx ON public.orders USING btree (note)"),
                     {u8("note")}},
                    {u8("orders_lower_idx"),
                     false,
                     u8("CREATE INDEX orders_lower_idx ON public.orders USING btree (lower(note))"),
                     {}}},
        .foreignKeys = {{u8("orders_customer_fk"),
                         {u8("customer_id")},
                         {u8("public"), u8("customers")},
                         {u8("id")},
                         FKAction::Cascade,
                         FKAction::NoAction,
                         u8("FOREIGN KEY (customer_id) REFERENCES customers(id) ON DELETE CASCADE")}},
    };
}

// Takes the first match; a const list gives a const reference. A missing name throws, so a
// misspelt one stops the test with that name in the message.
template <typename List>
auto &itemNamed(List &items, const QString &name)
{
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto &item) { return item.name == name; });
    if (found == items.end())
        throw std::logic_error("no draft item " + name.toStdString());
    return *found;
}

// Searches by the current name, so a renamed column is found under its new one. Items marked as
// dropped are still in the list and are found too.
inline ColumnDraft &column(TableDraft &draft, const char *name)
{
    return itemNamed(draft.columns, u8(name));
}
inline IndexDraft &index(TableDraft &draft, const char *name)
{
    return itemNamed(draft.indexes, u8(name));
}
inline ForeignKeyDraft &foreignKey(TableDraft &draft, const char *name)
{
    return itemNamed(draft.foreignKeys, u8(name));
}
inline const ColumnDraft &column(const TableDraft &draft, const char *name)
{
    return itemNamed(draft.columns, u8(name));
}

// Each call makes a fresh id and sets no original, the mark by which expectedInfo recognises items
// that came from the database.
inline ColumnDraft newColumn(const char *name, const char *type, bool isNullable = true,
                             std::optional<QString> defaultExpression = std::nullopt)
{
    return ColumnDraft{.id = QUuid::createUuid(),
                       .name = u8(name),
                       .typeName = u8(type),
                       .isNullable = isNullable,
                       .defaultExpression = std::move(defaultExpression)};
}

inline IndexDraft newIndex(const char *name, QStringList columns, bool isUnique = false)
{
    return IndexDraft{.id = QUuid::createUuid(), .name = u8(name), .columns = std::move(columns), .isUnique = isUnique};
}

// The two column lists pair up by position: {pa, pb} with {a, B} means pa refers to a and pb to B.
inline ForeignKeyDraft newForeignKey(const char *name, QStringList columns, TableIdentifier referenced,
                                     QStringList referencedColumns, FKAction onDelete = FKAction::NoAction,
                                     FKAction onUpdate = FKAction::NoAction)
{
    return ForeignKeyDraft{.id = QUuid::createUuid(),
                           .name = u8(name),
                           .columns = std::move(columns),
                           .referencedTable = std::move(referenced),
                           .referencedColumns = std::move(referencedColumns),
                           .onDelete = onDelete,
                           .onUpdate = onUpdate};
}

} // namespace pelidor::test
