/*
 * Ties the generic item section to the draft's index list, with its texts and an add function that
 * asks the store for a new index.
 */
#include "app/structureview/StructureIndexesSection.h"

namespace pelidor {

StructureIndexesSection::StructureIndexesSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper,
                                                 QWidget *parent)
    : StructureItemSection(
        store, StructureEditorStore::Section::Indexes,
        {QStringLiteral("Indexes"), QStringLiteral("Add index"), QStringLiteral("No indexes")}, &TableDraft::indexes,
        [store] { return store->addIndex(); }, std::move(beeper), parent)
{}

} // namespace pelidor
