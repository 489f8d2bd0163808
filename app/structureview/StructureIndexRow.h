#pragma once

#include "app/structureview/StructureRow.h"
#include "core/ddl/IndexDraft.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace pelidor {

class CommaListField;
class LineClampLabel;
class StructureEditorStore;

// One index of the draft. A new index and an existing one the editor can restate edit name,
// columns and uniqueness; any other existing index shows a lock and its definition and can
// only be dropped.
class StructureIndexRow : public StructureRow
{
    Q_OBJECT
public:
    StructureIndexRow(StructureEditorStore *store, const IndexDraft &index, QWidget *parent = nullptr);

    void refresh(const IndexDraft &index);

    bool isLocked() const { return m_isLocked; }
    // The controls, made when first asked for. Present on an editable row:
    QLineEdit *nameField();
    CommaListField *columnsField();
    QCheckBox *uniqueBox();
    QLabel *recreateCaption();
    // Present on a locked row:
    LineClampLabel *definition();

protected:
    void build() override;

private:
    void showIndex(const IndexDraft &index);
    template <typename Change>
    void edit(Change change);

    StructureEditorStore *m_store;
    const bool m_isLocked;
    QLineEdit *m_nameField = nullptr;
    CommaListField *m_columnsField = nullptr;
    QCheckBox *m_uniqueBox = nullptr;
    QLabel *m_recreateCaption = nullptr;
    LineClampLabel *m_definition = nullptr;
};

} // namespace pelidor
