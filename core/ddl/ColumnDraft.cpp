/*
 * Builds a draft from a loaded column and derives its state by comparing the editable fields with
 * the kept original.
 */
#include "core/ddl/ColumnDraft.h"

namespace pelidor {

ColumnDraft ColumnDraft::from(const ColumnInfo &info)
{
    return ColumnDraft{
        .id = QUuid::createUuid(),
        .original = info,
        .name = info.name,
        .typeName = info.typeName,
        .isNullable = info.isNullable,
        .defaultExpression = info.defaultExpression,
    };
}

DraftItemState ColumnDraft::state() const
{
    if (!original)
        return DraftItemState::Added;
    // Tested before the fields are compared, so a column both edited and staged for dropping
    // counts as Dropped.
    if (isDropped)
        return DraftItemState::Dropped;
    const bool same = name == original->name && typeName == original->typeName && isNullable == original->isNullable
                      && defaultExpression == original->defaultExpression;
    return same ? DraftItemState::Unchanged : DraftItemState::Modified;
}

} // namespace pelidor
