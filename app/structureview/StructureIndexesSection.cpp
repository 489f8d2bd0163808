#include "app/structureview/StructureIndexesSection.h"

#include "app/structureview/StructureIndexRow.h"

namespace pelidor {

StructureIndexesSection::StructureIndexesSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper,
                                                 QWidget *parent)
    : StructureSection(
        store, StructureEditorStore::Section::Indexes,
        {QStringLiteral("Indexes"), QStringLiteral("Add index"), QStringLiteral("No indexes")},
        [store] { return store->addIndex(); }, std::move(beeper), parent)
{
    populate();
}

StructureIndexRow *StructureIndexesSection::row(int index) const
{
    return static_cast<StructureIndexRow *>(rows().value(index));
}

int StructureIndexesSection::itemCount() const
{
    return int(store()->draft().indexes.size());
}

QUuid StructureIndexesSection::itemID(int index) const
{
    return store()->draft().indexes[index].id;
}

StructureRow *StructureIndexesSection::makeRow(int index)
{
    return new StructureIndexRow(store(), store()->draft().indexes[index]);
}

void StructureIndexesSection::refreshRow(StructureRow *row, int index)
{
    static_cast<StructureIndexRow *>(row)->refresh(store()->draft().indexes[index]);
}

} // namespace pelidor
