/*
 * Shows one index of the draft and sends the user's changes back to the store. The row holds no
 * copy of the index: an edit looks the item up by id in the current draft, changes a copy and
 * hands that to the store, while refresh brings the draft's values into the controls. Whether the
 * row is locked is settled at construction; it decides which controls are made and which member
 * pointers stay null.
 */
#include "app/structureview/StructureIndexRow.h"

#include "app/base/AppFonts.h"
#include "app/base/LiftLengthLimit.h"
#include "app/base/TextStyles.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/ShowText.h"
#include "app/kit/TextTone.h"
#include "app/structureview/CommaListField.h"
#include "app/structureview/LineClampLabel.h"
#include "app/structureview/StructureRowRules.h"
#include "core/ddl/DraftItemLookup.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/StructureEditorStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace pelidor {

// The lock is worked out once, so a row keeps its kind of controls for life. An index without an
// original is new and so is not locked.
StructureIndexRow::StructureIndexRow(StructureEditorStore *store, const IndexDraft &index, QWidget *parent)
    : StructureRow(index.id, index.state(), parent)
    , m_store(store)
    , m_isLocked(StructureRowRules::isIndexLocked(index))
{}

// Reads the index from the store, not from the constructor's argument: the draft may have changed
// while the row had no controls, and refresh then took over only the state.
void StructureIndexRow::build()
{
    const QList<IndexDraft> &indexes = m_store->draft().indexes;
    const qsizetype position = indexOfDraftItem(indexes, id());
    if (position < 0)
        return;
    const IndexDraft &index = indexes[position];
    const AppFonts &fonts = AppFonts::defaultFonts();
    if (m_isLocked) {
        m_definition = new LineClampLabel(bidiControlsMarked(index.original ? index.original->definition : QString()),
                                          2, this);
        m_definition->setFont(fonts.mono);
        addControl(makeLockImage());
        addControl(m_definition, 1);
    } else {
        m_nameField = liftLengthLimit(new QLineEdit(this));
        m_nameField->setPlaceholderText(QStringLiteral("name (blank = server-named)"));
        m_nameField->setFont(fonts.mono);
        m_nameField->setMinimumWidth(140);
        m_columnsField = new CommaListField(QStringLiteral("columns (comma-separated)"), index.columns, this);
        m_columnsField->setFont(fonts.mono);
        m_columnsField->setMinimumWidth(140);
        m_uniqueBox = new QCheckBox(QStringLiteral("Unique"), this);
        m_uniqueBox->setFont(fonts.secondary);
        m_recreateCaption = plainLabel(QStringLiteral("drop + recreate"), fonts.secondary, this);
        kit::setTextColor(m_recreateCaption, TextStyles::orange());
        // The order here is the order on screen and for Tab. Stretch 1 on both fields shares the
        // spare width equally between them; the box and the caption keep the width they ask for.
        addControl(m_nameField, 1);
        addControl(m_columnsField, 1);
        addControl(m_uniqueBox);
        addControl(m_recreateCaption);

        // textEdited comes only from the user's typing, not from setText, so putting the draft's
        // name into the field does not start another edit.
        connect(m_nameField, &QLineEdit::textEdited, this,
                [this](const QString &text) { edit([&](IndexDraft &i) { i.name = text; }); });
        connect(m_columnsField, &CommaListField::listEdited, this,
                [this](const QStringList &list) { edit([&](IndexDraft &i) { i.columns = list; }); });
        // Showing the draft sets the box too; the store ignores an edit that changes nothing.
        connect(m_uniqueBox, &QCheckBox::toggled, this,
                [this](bool checked) { edit([&](IndexDraft &i) { i.isUnique = checked; }); });
    }
    // Both kinds of row can be dropped. Calling dropButton() here does not build again, because
    // the row already counts as built once its layout exists.
    connect(dropButton(), &QToolButton::clicked, this, [this] { m_store->toggleDropIndex(id()); });
    showIndex(index);
}

// Asking for a control builds the row if need be. On a locked row this and the other editing
// controls are null.
QLineEdit *StructureIndexRow::nameField()
{
    ensureBuilt();
    return m_nameField;
}

CommaListField *StructureIndexRow::columnsField()
{
    ensureBuilt();
    return m_columnsField;
}

QCheckBox *StructureIndexRow::uniqueBox()
{
    ensureBuilt();
    return m_uniqueBox;
}

QLabel *StructureIndexRow::recreateCaption()
{
    ensureBuilt();
    return m_recreateCaption;
}

LineClampLabel *StructureIndexRow::definition()
{
    ensureBuilt();
    return m_definition;
}

// Applies one change to a fresh copy of the draft's item, so the other fields keep their latest
// values: typing a name leaves the columns and uniqueness as the draft has them. The lookup goes
// by id because positions shift when items are added or removed. An item no longer in the draft is
// left alone.
template <typename Change>
void StructureIndexRow::edit(Change change)
{
    const QList<IndexDraft> &indexes = m_store->draft().indexes;
    const qsizetype position = indexOfDraftItem(indexes, id());
    if (position < 0)
        return;
    IndexDraft index = indexes[position];
    change(index);
    m_store->setIndex(std::move(index));
}

// A row without controls takes over only the state, for its tint; build reads the rest from the
// store later.
void StructureIndexRow::refresh(const IndexDraft &index)
{
    setState(index.state());
    if (isBuilt())
        showIndex(index);
}

// Needs the controls to exist, so it is called from build or after isBuilt. A locked row has
// nothing but its state and drop button to update, since its definition comes from the original.
void StructureIndexRow::showIndex(const IndexDraft &index)
{
    if (!m_isLocked) {
        kit::showText(m_nameField, index.name);
        m_columnsField->setList(index.columns);
        m_uniqueBox->setChecked(index.isUnique);
        // A dropped index cannot be edited until the drop is undone, so the fields go grey while
        // the drop button stays usable.
        for (QWidget *control : {static_cast<QWidget *>(m_nameField), static_cast<QWidget *>(m_columnsField),
                                 static_cast<QWidget *>(m_uniqueBox)})
            control->setEnabled(!index.isDropped);
        m_recreateCaption->setVisible(StructureRowRules::showsDropAndRecreate(index));
    }
    setState(index.state());
    setDropButton(StructureRowRules::dropSymbol(index.isDropped),
                  StructureRowRules::dropHelp(StructureEditorStore::Section::Indexes, index.original.has_value(),
                                              index.isDropped));
}

} // namespace pelidor
