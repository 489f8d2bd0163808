#include "app/structureview/StructureForeignKeysSection.h"

#include "app/structureview/StructureForeignKeyRow.h"

namespace pelidor {

StructureForeignKeysSection::StructureForeignKeysSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper,
                                                         QWidget *parent)
    : StructureSection(
        store, StructureEditorStore::Section::ForeignKeys,
        {QStringLiteral("Foreign Keys"), QStringLiteral("Add foreign key"), QStringLiteral("No foreign keys")},
        [store] { return store->addForeignKey(); }, std::move(beeper), parent)
{
    populate();
}

StructureForeignKeyRow *StructureForeignKeysSection::row(int index) const
{
    return static_cast<StructureForeignKeyRow *>(rows().value(index));
}

int StructureForeignKeysSection::itemCount() const
{
    return int(store()->draft().foreignKeys.size());
}

QUuid StructureForeignKeysSection::itemID(int index) const
{
    return store()->draft().foreignKeys[index].id;
}

StructureRow *StructureForeignKeysSection::makeRow(int index)
{
    return new StructureForeignKeyRow(store(), store()->draft().foreignKeys[index]);
}

void StructureForeignKeysSection::refreshRow(StructureRow *row, int index)
{
    static_cast<StructureForeignKeyRow *>(row)->refresh(store()->draft().foreignKeys[index]);
}

} // namespace pelidor
