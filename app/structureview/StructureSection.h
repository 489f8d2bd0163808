#pragma once

#include "core/workspace/StructureEditorStore.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace pelidor {

class Beeper;
class SectionHeaderWithAdd;
class StructureEmptyRow;
class StructureRow;
class StructureRowStack;

// The frame of one list section of the structure editor (columns, indexes, foreign keys): a
// header with an add button, the placeholder while the list is empty, an optional header row
// over the rows, one row per draft item, and the closing divider. Rows follow the store's item
// signals: an edit refreshes only its row, so a field being typed in keeps its caret; a whole
// new draft is matched to the rows by item id.
class StructureSection : public QWidget
{
    Q_OBJECT
public:
    SectionHeaderWithAdd *header() const { return m_header; }
    StructureEmptyRow *emptyRow() const { return m_emptyRow; }
    const QList<StructureRow *> &rows() const { return m_rows; }

protected:
    struct Texts {
        QString title;
        QString addHelp;
        QString empty;
    };
    // `add` asks the store for a new item; a refusal beeps.
    StructureSection(StructureEditorStore *store, StructureEditorStore::Section section, const Texts &texts,
                     std::function<bool()> add, std::shared_ptr<Beeper> beeper, QWidget *parent);

    // Builds the rows; called by the concrete section once it can make them.
    void populate();
    // A header row shown above the rows while there are any.
    void setRowsHeader(QWidget *header);

    virtual int itemCount() const = 0;
    virtual QUuid itemID(int index) const = 0;
    virtual StructureRow *makeRow(int index) = 0;
    virtual void refreshRow(StructureRow *row, int index) = 0;

    StructureEditorStore *store() const { return m_store; }

private:
    void insertRow(int index);
    void removeRow(int index);
    void matchRows();
    void updatePlaceholder();
    void stackRows();

    StructureEditorStore *m_store;
    const StructureEditorStore::Section m_section;
    SectionHeaderWithAdd *m_header;
    StructureEmptyRow *m_emptyRow;
    QWidget *m_rowsHeader = nullptr;
    StructureRowStack *m_stack;
    QVBoxLayout *m_layout = nullptr;
    QList<StructureRow *> m_rows;
};

} // namespace pelidor
