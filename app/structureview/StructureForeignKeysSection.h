#pragma once

#include "app/structureview/StructureSection.h"

namespace pelidor {

class StructureForeignKeyRow;

// The draft's foreign keys: "Foreign Keys" with its add button, one row per key, or "No foreign
// keys".
class StructureForeignKeysSection : public StructureSection
{
    Q_OBJECT
public:
    StructureForeignKeysSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper, QWidget *parent = nullptr);

    StructureForeignKeyRow *row(int index) const;

protected:
    int itemCount() const override;
    QUuid itemID(int index) const override;
    StructureRow *makeRow(int index) override;
    void refreshRow(StructureRow *row, int index) override;
};

} // namespace pelidor
