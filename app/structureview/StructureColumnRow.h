#pragma once

#include "app/structureview/StructureRow.h"
#include "core/ddl/ColumnDraft.h"

class QCheckBox;
class QLineEdit;
class QMenu;

namespace pelidor {

class StructureEditorStore;

// One column of the draft as a row of controls: key membership, name, type with a menu of
// common types, the USING expression of a type change, NULL, default, and the drop button.
// Every edit goes to the store at once; the row shows what the store holds.
class StructureColumnRow : public StructureRow
{
    Q_OBJECT
public:
    StructureColumnRow(StructureEditorStore *store, const ColumnDraft &column, bool isKeyMember,
                       QWidget *parent = nullptr);

    void refresh(const ColumnDraft &column, bool isKeyMember);

    QCheckBox *keyBox() const { return m_keyBox; }
    QLineEdit *nameField() const { return m_nameField; }
    QLineEdit *typeField() const { return m_typeField; }
    // The common types, made when first opened.
    QMenu *typeMenu();
    QLineEdit *usingField() const { return m_usingField; }
    QCheckBox *nullBox() const { return m_nullBox; }
    QLineEdit *defaultField() const { return m_defaultField; }

private:
    // Changes this row's column in the store's draft.
    template <typename Change>
    void edit(Change change);
    void setType(const QString &type);

    StructureEditorStore *m_store;
    QCheckBox *m_keyBox;
    QLineEdit *m_nameField;
    QLineEdit *m_typeField;
    QMenu *m_typeMenu = nullptr;
    QLineEdit *m_usingField;
    QCheckBox *m_nullBox;
    QLineEdit *m_defaultField;
};

} // namespace pelidor
