#pragma once

#include "app/structureview/StructureSection.h"

namespace pelidor {

class StructureColumnRow;

// The draft's columns: "Columns" with its add button, the header row over the column rows, or
// the placeholder while there are none.
class StructureColumnsSection : public StructureSection
{
    Q_OBJECT
public:
    StructureColumnsSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper, QWidget *parent = nullptr);

    StructureColumnRow *row(int index) const;

protected:
    int itemCount() const override;
    QUuid itemID(int index) const override;
    StructureRow *makeRow(int index) override;
    void refreshRow(StructureRow *row, int index) override;

private:
    QWidget *makeColumnsHeader();
    bool isKeyMember(const QUuid &id) const;
};

} // namespace pelidor
