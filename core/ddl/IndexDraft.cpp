/*
 * Copies a catalog index into a draft item and works out its state by comparing the fields with
 * the kept original, so setting a field back to its loaded value makes the index unchanged again.
 */
#include "core/ddl/IndexDraft.h"

namespace pelidor {

IndexDraft IndexDraft::from(const IndexInfo &info)
{
    return IndexDraft{
        .id = QUuid::createUuid(),
        .original = info,
        .name = info.name,
        .columns = info.columns,
        .isUnique = info.isUnique,
    };
}

DraftItemState IndexDraft::state() const
{
    if (!original)
        return DraftItemState::Added;
    // Dropping outranks editing: an index both edited and dropped reports Dropped, although
    // isChanged() still returns true for it.
    if (isDropped)
        return DraftItemState::Dropped;
    return isChanged() ? DraftItemState::Modified : DraftItemState::Unchanged;
}

bool IndexDraft::isChanged() const
{
    return original && (name != original->name || columns != original->columns || isUnique != original->isUnique);
}

bool IndexDraft::isFieldEditable() const
{
    return !original || !original->columns.isEmpty();
}

} // namespace pelidor
