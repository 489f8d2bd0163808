#include "app/structureview/StructureSection.h"

#include "app/app/Beeper.h"
#include "app/structureview/SectionHeaderWithAdd.h"
#include "app/structureview/StructureEmptyRow.h"
#include "app/structureview/StructureRow.h"
#include "app/structureview/StructureSectionDivider.h"

#include <QHash>
#include <QVBoxLayout>

namespace pelidor {

StructureSection::StructureSection(StructureEditorStore *store, StructureEditorStore::Section section,
                                   const Texts &texts, std::function<bool()> add, std::shared_ptr<Beeper> beeper,
                                   QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_section(section)
    , m_header(new SectionHeaderWithAdd(texts.title, texts.addHelp,
                                        [add = std::move(add), beeper = std::move(beeper)] {
                                            if (!add() && beeper)
                                                beeper->beep();
                                        }))
    , m_emptyRow(new StructureEmptyRow(texts.empty))
    , m_rowsLayout(new QVBoxLayout)
{
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_emptyRow);
    layout->addLayout(m_rowsLayout);
    layout->addWidget(new StructureSectionDivider);

    connect(store, &StructureEditorStore::draftItemInserted, this,
            [this](StructureEditorStore::Section changed, int index) {
                if (changed == m_section)
                    insertRow(index);
            });
    connect(store, &StructureEditorStore::draftItemRemoved, this,
            [this](StructureEditorStore::Section changed, int index) {
                if (changed == m_section)
                    removeRow(index);
            });
    connect(store, &StructureEditorStore::draftItemChanged, this,
            [this](StructureEditorStore::Section changed, int index) {
                if (changed == m_section && index < m_rows.size())
                    refreshRow(m_rows[index], index);
            });
    connect(store, &StructureEditorStore::draftReplaced, this, &StructureSection::matchRows);
}

void StructureSection::populate()
{
    matchRows();
}

void StructureSection::setRowsHeader(QWidget *header)
{
    m_rowsHeader = header;
    m_rowsLayout->insertWidget(0, header);
    updatePlaceholder();
}

void StructureSection::insertRow(int index)
{
    StructureRow *row = makeRow(index);
    m_rows.insert(index, row);
    m_rowsLayout->insertWidget(index + (m_rowsHeader ? 1 : 0), row);
    updatePlaceholder();
}

void StructureSection::removeRow(int index)
{
    if (index >= m_rows.size())
        return;
    delete m_rows.takeAt(index);
    updatePlaceholder();
}

void StructureSection::matchRows()
{
    QHash<QUuid, StructureRow *> existing;
    for (StructureRow *row : std::as_const(m_rows))
        existing.insert(row->id(), row);
    QList<StructureRow *> rows;
    rows.reserve(itemCount());
    for (int index = 0; index < itemCount(); ++index) {
        StructureRow *row = existing.take(itemID(index));
        if (row)
            refreshRow(row, index);
        else
            row = makeRow(index);
        rows.append(row);
    }
    qDeleteAll(existing);
    const int offset = m_rowsHeader ? 1 : 0;
    // Only rows whose place changed move in the layout.
    for (int index = 0; index < rows.size(); ++index) {
        if (m_rowsLayout->indexOf(rows[index]) != index + offset) {
            m_rowsLayout->removeWidget(rows[index]);
            m_rowsLayout->insertWidget(index + offset, rows[index]);
        }
    }
    m_rows = std::move(rows);
    updatePlaceholder();
}

void StructureSection::updatePlaceholder()
{
    m_emptyRow->setVisible(m_rows.isEmpty());
    if (m_rowsHeader)
        m_rowsHeader->setVisible(!m_rows.isEmpty());
}

} // namespace pelidor
