/*
 * Copies a catalog foreign key into a draft item under a fresh id, and derives the item's state
 * from `original` and the drop flag alone, whatever the other fields hold.
 */
#include "core/ddl/ForeignKeyDraft.h"

namespace pelidor {

ForeignKeyDraft ForeignKeyDraft::from(const ForeignKeyInfo &info)
{
    return ForeignKeyDraft{
        .id = QUuid::createUuid(),
        .original = info,
        .name = info.name,
        .columns = info.columns,
        .referencedTable = info.referencedTable,
        .referencedColumns = info.referencedColumns,
        .onDelete = info.onDelete,
        .onUpdate = info.onUpdate,
    };
}

DraftItemState ForeignKeyDraft::state() const
{
    // Tested first, so a key without an original counts as added whatever its drop flag says.
    if (!original)
        return DraftItemState::Added;
    return isDropped ? DraftItemState::Dropped : DraftItemState::Unchanged;
}

} // namespace pelidor
