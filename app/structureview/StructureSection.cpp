/*
 * Keeps one row widget per draft item, in the draft's order, under a header with an add button.
 * The store's signals drive it: an insert, removal or change touches one row, while a replaced
 * draft matches all rows again by id. Signals for other sections are ignored. Subclasses supply
 * the item count, the ids and the rows, so they must call populate once their own members are set.
 */
#include "app/structureview/StructureSection.h"

#include "app/base/Beeper.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/structureview/SectionHeaderWithAdd.h"
#include "app/structureview/StructureEmptyRow.h"
#include "app/structureview/StructureRow.h"
#include "app/structureview/StructureRowStack.h"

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
                                            // The add function returns false when nothing could be
                                            // added, and the user then hears a beep; the beeper
                                            // may be null.
                                            if (!add() && beeper)
                                                beeper->beep();
                                        }))
    , m_emptyRow(new StructureEmptyRow(texts.empty))
    , m_stack(new StructureRowStack)
{
    // The section closes with a divider across the whole width, a little below its last row.
    m_layout = kit::Column{m_header, m_emptyRow, m_stack, kit::Space::pt6, kit::divider()}.spacing(0).attachTo(this);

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
                // The row list can be shorter than the index given, so the upper bound is checked
                // first.
                if (changed == m_section && index < m_rows.size())
                    refreshRow(m_rows[index], index);
            });
    connect(store, &StructureEditorStore::draftReplaced, this, &StructureSection::matchRows);
}

// Kept out of the constructor because matchRows calls virtual functions that the subclass
// implements, and those are not reachable while the base is being constructed.
void StructureSection::populate()
{
    matchRows();
}

// Places the header directly above the rows; it is hidden whenever there are none.
void StructureSection::setRowsHeader(QWidget *header)
{
    m_rowsHeader = header;
    m_layout->insertWidget(m_layout->indexOf(m_stack), header);
    updatePlaceholder();
}

// The new row is made from the item at this index, so the draft must already hold it when the
// signal arrives.
void StructureSection::insertRow(int index)
{
    StructureRow *row = makeRow(index);
    m_rows.insert(index, row);
    stackRows();
    updatePlaceholder();
}

void StructureSection::removeRow(int index)
{
    if (index >= m_rows.size())
        return;
    // Deleting the row sends the stack a ChildRemoved event, on which it forgets the row and
    // closes the gap, so stackRows is not needed.
    delete m_rows.takeAt(index);
    updatePlaceholder();
}

// Reuses rows by id so that kept items keep their widgets and built controls. With rows A, B, C
// and a draft of C, A, D, the rows for C and A are refreshed and moved, D gets a new one and B is
// deleted.
void StructureSection::matchRows()
{
    QHash<QUuid, StructureRow *> existing;
    for (StructureRow *row : std::as_const(m_rows))
        existing.insert(row->id(), row);
    QList<StructureRow *> rows;
    rows.reserve(itemCount());
    for (int index = 0; index < itemCount(); ++index) {
        // Taking the row out of the hash leaves behind only those whose items are gone. An unknown
        // id gives null.
        StructureRow *row = existing.take(itemID(index));
        if (row)
            refreshRow(row, index);
        else
            row = makeRow(index);
        rows.append(row);
    }
    qDeleteAll(existing);
    m_rows = std::move(rows);
    stackRows();
    updatePlaceholder();
}

void StructureSection::stackRows()
{
    m_stack->setRows(QList<QWidget *>(m_rows.cbegin(), m_rows.cend()));
}

// Call after each change to the row list: either the empty text shows or the rows' header does, if
// one was set.
void StructureSection::updatePlaceholder()
{
    m_emptyRow->setVisible(m_rows.isEmpty());
    if (m_rowsHeader)
        m_rowsHeader->setVisible(!m_rows.isEmpty());
}

} // namespace pelidor
