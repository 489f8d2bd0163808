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
    StructureColumnRow(StructureEditorStore *store, const ColumnDraft &column, QWidget *parent = nullptr);

    void refresh(const ColumnDraft &column, bool isKeyMember);

    // The controls, made when first asked for.
    QCheckBox *keyBox();
    QLineEdit *nameField();
    QLineEdit *typeField();
    QLineEdit *usingField();
    QCheckBox *nullBox();
    QLineEdit *defaultField();
    // The common types, made when first opened.
    QMenu *typeMenu();

protected:
    void build() override;

private:
    void showColumn(const ColumnDraft &column, bool isKeyMember);
    // Changes this row's column in the store's draft.
    template <typename Change>
    void edit(Change change);
    void setType(const QString &type);

    StructureEditorStore *m_store;
    QCheckBox *m_keyBox = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_typeField = nullptr;
    QMenu *m_typeMenu = nullptr;
    QLineEdit *m_usingField = nullptr;
    QCheckBox *m_nullBox = nullptr;
    QLineEdit *m_defaultField = nullptr;
};

} // namespace pelidor
