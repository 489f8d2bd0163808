/*
 * Supplies the column-specific parts of a section: how many items the draft has, their ids, and
 * how a row is made and refreshed. Items are addressed by their index in the draft's column list,
 * read from the store on each call. Key membership is kept apart from the columns, in
 * primaryKeyColumnIDs, so it is looked up by id and passed along with the column.
 */
#include "app/structureview/StructureColumnsSection.h"

#include "app/base/AppFonts.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"
#include "app/structureview/StructureColumnRow.h"

namespace pelidor {

using namespace kit;

StructureColumnsSection::StructureColumnsSection(StructureEditorStore *store, std::shared_ptr<Beeper> beeper,
                                                 QWidget *parent)
    : StructureSection(
        store, StructureEditorStore::Section::Columns,
        {QStringLiteral("Columns"), QStringLiteral("Add column"),
         QStringLiteral("No columns yet — add one with ⊕ above")},
        [store] { return store->addColumn(); }, std::move(beeper), parent)
{
    setRowsHeader(makeColumnsHeader());
    // Runs here and not in the base constructor, where virtual calls would not yet reach this
    // class's overrides.
    populate();
    connect(store, &StructureEditorStore::primaryKeyMembershipChanged, this, [this] {
        for (int index = 0; index < rows().size(); ++index)
            refreshRow(row(index), index);
    });
}

// Null for an index outside the rows. The cast holds because makeRow creates nothing but
// StructureColumnRow.
StructureColumnRow *StructureColumnsSection::row(int index) const
{
    return static_cast<StructureColumnRow *>(rows().value(index));
}

int StructureColumnsSection::itemCount() const
{
    return int(store()->draft().columns.size());
}

QUuid StructureColumnsSection::itemID(int index) const
{
    return store()->draft().columns[index].id;
}

StructureRow *StructureColumnsSection::makeRow(int index)
{
    return new StructureColumnRow(store(), store()->draft().columns[index]);
}

void StructureColumnsSection::refreshRow(StructureRow *row, int index)
{
    const ColumnDraft &column = store()->draft().columns[index];
    static_cast<StructureColumnRow *>(row)->refresh(column, isKeyMember(column.id));
}

bool StructureColumnsSection::isKeyMember(const QUuid &id) const
{
    return store()->draft().primaryKeyColumnIDs.contains(id);
}

// The captions over the row controls, as wide as they are.
QWidget *StructureColumnsSection::makeColumnsHeader()
{
    QFont font = AppFonts::defaultFonts().secondary;
    font.setWeight(QFont::DemiBold);
    // The widths repeat those in StructureColumnRow::build: 26 and 40 fixed for the boxes, 120,
    // 110 and 110 as minimums for the fields. A change on one side needs the same on the other, or
    // the captions drift off their controls.
    const auto caption = [&](const QString &text, int width, bool grows) -> LayoutItem {
        QLabel *label = secondaryLabel(text, font);
        if (!grows) {
            label->setFixedWidth(width);
            return align(Qt::AlignVCenter, label);
        }
        label->setMinimumWidth(width);
        return grow(align(Qt::AlignVCenter, label));
    };
    // Measured in the rows' font, so that the captions stand over the controls; the drop button's
    // place closes the row.
    auto *header = new QWidget;
    header->setFont(AppFonts::defaultFonts().ui);
    Row{
        caption(QStringLiteral("PK"), 26, false),      caption(QStringLiteral("Name"), 120, true),
        caption(QStringLiteral("Type"), 110, true),    caption(QStringLiteral("NULL"), 40, false),
        caption(QStringLiteral("Default"), 110, true), sp(24),
    }
        .margins(Space::pt8, Space::pt2)
        .attachTo(header);
    return header;
}

} // namespace pelidor
