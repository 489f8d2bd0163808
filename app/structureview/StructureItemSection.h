#pragma once

#include "app/structureview/StructureSection.h"

namespace pelidor {

// A section whose rows stand each for one item of a list of the draft, made and refreshed from
// that item alone (the indexes, the foreign keys).
template <typename Item, typename Row>
class StructureItemSection : public StructureSection
{
public:
    Row *row(int index) const { return static_cast<Row *>(rows().value(index)); }

protected:
    StructureItemSection(StructureEditorStore *store, StructureEditorStore::Section section, const Texts &texts,
                         QList<Item> TableDraft::*list, std::function<bool()> add, std::shared_ptr<Beeper> beeper,
                         QWidget *parent)
        : StructureSection(store, section, texts, std::move(add), std::move(beeper), parent)
        , m_list(list)
    {
        populate();
    }

    int itemCount() const final { return int(items().size()); }
    QUuid itemID(int index) const final { return items()[index].id; }
    StructureRow *makeRow(int index) final { return new Row(store(), items()[index]); }
    void refreshRow(StructureRow *row, int index) final { static_cast<Row *>(row)->refresh(items()[index]); }

private:
    const QList<Item> &items() const { return store()->draft().*m_list; }

    QList<Item> TableDraft::*const m_list;
};

} // namespace pelidor
