#pragma once

#include "core/ddl/TableDraft.h"

namespace pelidor {

// Carries structure edits made while a draft's statements ran over to the table as it reads
// afterwards, so that only what ran counts as saved.
namespace DraftRebase {

// `ran` is the draft whose statements committed, `current` the draft as edited since, and
// `loaded` a fresh draft of the table read back after the commit. Returns `loaded` with the
// edits that lead from `ran` to `current` applied to it: an item edited since keeps the edited
// fields and takes the others from the catalog; an item added since stays added; an item made by
// the run and removed since is staged for dropping; an existing item dropped by the run and kept
// since comes back as an added one. Existing foreign keys are kept or dropped, never altered.
// Items are found in `loaded` under the names the run gave them; items the server named
// (created without a name) by their columns.
TableDraft rebase(const TableDraft &ran, const TableDraft &current, const TableDraft &loaded);

} // namespace DraftRebase

} // namespace pelidor
