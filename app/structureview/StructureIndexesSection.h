#pragma once

#include "app/structureview/StructureIndexRow.h"
#include "app/structureview/StructureItemSection.h"

namespace pelidor {

// The draft's indexes: "Indexes" with its add button, one row per index, or "No indexes".
class StructureIndexesSection : public StructureItemSection<IndexDraft, StructureIndexRow>
{
    Q_OBJECT
public:
    StructureIndexesSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper, QWidget *parent = nullptr);
};

} // namespace pelidor
