#pragma once

#include "app/base/SymbolName.h"
#include "core/ddl/ColumnDraft.h"
#include "core/ddl/DraftItemState.h"
#include "core/ddl/IndexDraft.h"
#include "core/workspace/StructureEditorStore.h"

#include <QColor>
#include <QString>

#include <optional>

namespace pelidor {

// What the rows of the structure editor show for a draft item, decided without a display.
namespace StructureRowRules {

// The row's background: none for an unchanged item, else green, orange or red, faint.
std::optional<QColor> tint(DraftItemState state);

// The drop button's symbol and help text for an item of the section.
SymbolName dropSymbol(bool isDropped);
QString dropHelp(StructureEditorStore::Section section, bool exists, bool isDropped);

// The USING field shows for a loaded column whose type text differs exactly from the loaded one.
bool showsUsingField(const ColumnDraft &column);

// A loaded column that the server fills (generated, identity) shows its generation clause in
// the default field, read-only: the clause is not a default and is not edited here.
std::optional<QString> generationClause(const ColumnDraft &column);

// An existing index shows only its definition when the editor cannot restate it: the catalog
// gave no plain column list, or a column name would not come back unchanged through the
// comma-separated field.
bool isIndexLocked(const IndexDraft &index);
// The caption telling that a changed existing index is dropped and created again.
bool showsDropAndRecreate(const IndexDraft &index);

} // namespace StructureRowRules

} // namespace pelidor
