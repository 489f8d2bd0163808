#pragma once

#include "app/structureview/StructureSection.h"

namespace pelidor {

class StructureIndexRow;

// The draft's indexes: "Indexes" with its add button, one row per index, or "No indexes".
class StructureIndexesSection : public StructureSection
{
    Q_OBJECT
public:
    StructureIndexesSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper, QWidget *parent = nullptr);

    StructureIndexRow *row(int index) const;

protected:
    int itemCount() const override;
    QUuid itemID(int index) const override;
    StructureRow *makeRow(int index) override;
    void refreshRow(StructureRow *row, int index) override;
};

} // namespace pelidor
