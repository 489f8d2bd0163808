#pragma once

#include "app/structureview/StructureRow.h"
#include "core/ddl/ForeignKeyDraft.h"

class QComboBox;
class QLineEdit;

namespace pelidor {

class CommaListField;
class LineClampLabel;
class StructureEditorStore;

// One foreign key of the draft. A new key edits all its fields; an existing one shows a lock,
// its name and definition, and can only be dropped.
class StructureForeignKeyRow : public StructureRow
{
    Q_OBJECT
public:
    StructureForeignKeyRow(StructureEditorStore *store, const ForeignKeyDraft &key, QWidget *parent = nullptr);

    void refresh(const ForeignKeyDraft &key);

    bool isLocked() const { return m_isLocked; }
    // The controls, made when first asked for. Present on a new key's row:
    QLineEdit *nameField();
    CommaListField *columnsField();
    QLineEdit *schemaField();
    QLineEdit *tableField();
    CommaListField *referencedColumnsField();
    QComboBox *onDeletePicker();
    QComboBox *onUpdatePicker();
    // Present on an existing key's row:
    LineClampLabel *definition();

protected:
    void build() override;

private:
    void showKey(const ForeignKeyDraft &key);
    template <typename Change>
    void edit(Change change);
    QComboBox *addActionPicker(const QString &label, FKAction ForeignKeyDraft::*action);

    StructureEditorStore *m_store;
    const bool m_isLocked;
    QLineEdit *m_nameField = nullptr;
    CommaListField *m_columnsField = nullptr;
    QLineEdit *m_schemaField = nullptr;
    QLineEdit *m_tableField = nullptr;
    CommaListField *m_referencedColumnsField = nullptr;
    QComboBox *m_onDeletePicker = nullptr;
    QComboBox *m_onUpdatePicker = nullptr;
    LineClampLabel *m_definition = nullptr;
};

} // namespace pelidor
