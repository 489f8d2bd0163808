/*
 * Turns a draft item into what its row shows, as plain functions that keep no state. An item with
 * an original was loaded and one without is new; that difference steers the help texts, the lock
 * and the extra fields.
 */
#include "app/structureview/StructureRowRules.h"

#include "app/structureview/CommaListField.h"
#include "core/ddl/TableDDL.h"

namespace pelidor::StructureRowRules {

std::optional<QColor> tint(DraftItemState state)
{
    QColor color;
    switch (state) {
    case DraftItemState::Unchanged:
        return std::nullopt;
    case DraftItemState::Added:
        color = QColor(0x2f, 0xa8, 0x4f);
        break;
    case DraftItemState::Modified:
        color = QColor(0xf0, 0x8c, 0x00);
        break;
    case DraftItemState::Dropped:
        color = QColor(0xe0, 0x31, 0x31);
        break;
    }
    // An opacity of 0.12, about 31 of 255, leaves the text on top readable.
    color.setAlphaF(0.12f);
    return color;
}

SymbolName dropSymbol(bool isDropped)
{
    return isDropped ? SymbolName("arrow.uturn.backward") : SymbolName("minus.circle");
}

QString dropHelp(StructureEditorStore::Section section, bool exists, bool isDropped)
{
    // Comes first, so a dropped item offers the undo whichever section it belongs to.
    if (isDropped)
        return QStringLiteral("Un-stage this drop");
    switch (section) {
    case StructureEditorStore::Section::Columns:
        return exists ? QStringLiteral("Stage a column drop") : QStringLiteral("Remove this new column");
    case StructureEditorStore::Section::Indexes:
        return exists ? QStringLiteral("Stage an index drop") : QStringLiteral("Remove this new index");
    case StructureEditorStore::Section::ForeignKeys:
        return exists ? QStringLiteral("Stage a foreign-key drop") : QStringLiteral("Remove this new foreign key");
    }
    // Reached only by a value that is none of the three sections.
    return {};
}

bool showsUsingField(const ColumnDraft &column)
{
    return column.original && column.typeName != column.original->typeName;
}

std::optional<QString> generationClause(const ColumnDraft &column)
{
    return column.original ? TableDDL::generationClause(*column.original) : std::nullopt;
}

// Checks the loaded columns, not the edited ones, so typing in the field cannot lock the row. A
// new index is not locked whatever its columns are.
bool isIndexLocked(const IndexDraft &index)
{
    return index.original && (!index.isFieldEditable() || !CommaListField::survives(index.original->columns));
}

// A new index has nothing to drop first, and a dropped one is not in the Modified state, so
// neither shows the caption.
bool showsDropAndRecreate(const IndexDraft &index)
{
    return index.original && index.state() == DraftItemState::Modified;
}

} // namespace pelidor::StructureRowRules
