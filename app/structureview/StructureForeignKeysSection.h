#pragma once

#include "app/structureview/StructureForeignKeyRow.h"
#include "app/structureview/StructureItemSection.h"

namespace pelidor {

// The draft's foreign keys: "Foreign Keys" with its add button, one row per key, or "No foreign
// keys".
class StructureForeignKeysSection : public StructureItemSection<ForeignKeyDraft, StructureForeignKeyRow>
{
    Q_OBJECT
public:
    StructureForeignKeysSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper, QWidget *parent = nullptr);
};

} // namespace pelidor
