/*
 * Ties the generic item section to the draft's foreign key list: the base gets that list, the
 * texts, and an add function whose false result makes the section beep.
 */
#include "app/structureview/StructureForeignKeysSection.h"

namespace pelidor {

StructureForeignKeysSection::StructureForeignKeysSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper,
                                                         QWidget *parent)
    : StructureItemSection(
        store, StructureEditorStore::Section::ForeignKeys,
        {QStringLiteral("Foreign Keys"), QStringLiteral("Add foreign key"), QStringLiteral("No foreign keys")},
        &TableDraft::foreignKeys, [store] { return store->addForeignKey(); }, std::move(beeper), parent)
{}

} // namespace pelidor
