/*
 * Shows one foreign key of the draft in one of two forms, chosen by whether the key has an
 * original. A key with an original is locked: its definition is read-only text and dropping it is
 * the one change offered. A new key gets fields and pickers whose changes go through edit to the
 * store. refresh and showKey bring the store's values back, and they touch the fields just in the
 * unlocked form, as the locked form never makes them.
 */
#include "app/structureview/StructureForeignKeyRow.h"

#include "app/base/AppFonts.h"
#include "app/base/LiftLengthLimit.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/ShowText.h"
#include "app/kit/TextTone.h"
#include "app/structureview/CommaListField.h"
#include "app/structureview/LineClampLabel.h"
#include "app/structureview/StructureRowRules.h"
#include "core/ddl/DraftItemLookup.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/StructureEditorStore.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace pelidor {

StructureForeignKeyRow::StructureForeignKeyRow(StructureEditorStore *store, const ForeignKeyDraft &key, QWidget *parent)
    : StructureRow(key.id, key.state(), parent)
    , m_store(store)
    , m_isLocked(key.original.has_value())
{}

void StructureForeignKeyRow::build()
{
    const QList<ForeignKeyDraft> &keys = m_store->draft().foreignKeys;
    const qsizetype position = indexOfDraftItem(keys, id());
    // A key that has left the draft gets no controls.
    if (position < 0)
        return;
    const ForeignKeyDraft &key = keys[position];
    const AppFonts &fonts = AppFonts::defaultFonts();
    if (m_isLocked) {
        // With a key named orders_fk the label reads "orders_fk: " and then the original's
        // definition, cut to two lines.
        m_definition = new LineClampLabel(nameForDisplay(key.name) + QStringLiteral(": ")
                                              + bidiControlsMarked(key.original->definition),
                                          2, this);
        m_definition->setFont(fonts.mono);
        addControl(makeLockImage());
        addControl(m_definition, 1);
    } else {
        const auto field = [&](const QString &placeholder, int width, bool grows) {
            QLineEdit *lineEdit = liftLengthLimit(new QLineEdit(this));
            lineEdit->setPlaceholderText(placeholder);
            lineEdit->setFont(fonts.mono);
            if (grows)
                lineEdit->setMinimumWidth(width);
            else
                lineEdit->setFixedWidth(width);
            addControl(lineEdit, grows ? 1 : 0);
            return lineEdit;
        };
        // List fields take their list at once; the plain fields stay empty until showKey at the
        // end of build.
        const auto listField = [&](const QString &placeholder, const QStringList &list) {
            auto *listEdit = new CommaListField(placeholder, list, this);
            listEdit->setFont(fonts.mono);
            listEdit->setMinimumWidth(110);
            addControl(listEdit, 1);
            return listEdit;
        };
        m_nameField = field(QStringLiteral("name (blank = server-named)"), 120, true);
        m_columnsField = listField(QStringLiteral("local columns"), key.columns);
        addControl(kit::secondaryLabel(QStringLiteral("→"), this));
        m_schemaField = field(QStringLiteral("ref schema"), 90, false);
        m_tableField = field(QStringLiteral("ref table"), 100, true);
        m_referencedColumnsField = listField(QStringLiteral("ref columns"), key.referencedColumns);
        m_onDeletePicker = addActionPicker(QStringLiteral("DEL"), &ForeignKeyDraft::onDelete);
        m_onUpdatePicker = addActionPicker(QStringLiteral("UPD"), &ForeignKeyDraft::onUpdate);

        // textEdited and listEdited come from the user's typing, not from showKey, so showing the
        // draft causes no edits.
        connect(m_nameField, &QLineEdit::textEdited, this,
                [this](const QString &text) { edit([&](ForeignKeyDraft &k) { k.name = text; }); });
        connect(m_columnsField, &CommaListField::listEdited, this,
                [this](const QStringList &list) { edit([&](ForeignKeyDraft &k) { k.columns = list; }); });
        connect(m_schemaField, &QLineEdit::textEdited, this,
                [this](const QString &text) { edit([&](ForeignKeyDraft &k) { k.referencedTable.schema = text; }); });
        connect(m_tableField, &QLineEdit::textEdited, this,
                [this](const QString &text) { edit([&](ForeignKeyDraft &k) { k.referencedTable.name = text; }); });
        connect(m_referencedColumnsField, &CommaListField::listEdited, this,
                [this](const QStringList &list) { edit([&](ForeignKeyDraft &k) { k.referencedColumns = list; }); });
    }
    connect(dropButton(), &QToolButton::clicked, this, [this] { m_store->toggleDropForeignKey(id()); });
    showKey(key);
}

// ensureBuilt runs first because build creates the field, and it does so for an unlocked row only;
// callers must not expect one from a locked row.
QLineEdit *StructureForeignKeyRow::nameField()
{
    ensureBuilt();
    return m_nameField;
}

CommaListField *StructureForeignKeyRow::columnsField()
{
    ensureBuilt();
    return m_columnsField;
}

QLineEdit *StructureForeignKeyRow::schemaField()
{
    ensureBuilt();
    return m_schemaField;
}

QLineEdit *StructureForeignKeyRow::tableField()
{
    ensureBuilt();
    return m_tableField;
}

CommaListField *StructureForeignKeyRow::referencedColumnsField()
{
    ensureBuilt();
    return m_referencedColumnsField;
}

QComboBox *StructureForeignKeyRow::onDeletePicker()
{
    ensureBuilt();
    return m_onDeletePicker;
}

QComboBox *StructureForeignKeyRow::onUpdatePicker()
{
    ensureBuilt();
    return m_onUpdatePicker;
}

// The counterpart of the field accessors: build makes this label for a locked row only.
LineClampLabel *StructureForeignKeyRow::definition()
{
    ensureBuilt();
    return m_definition;
}

// Makes a labelled box of the foreign key actions, adds it to the row and returns the box alone,
// which showKey needs for selecting the draft's value.
QComboBox *StructureForeignKeyRow::addActionPicker(const QString &label, FKAction ForeignKeyDraft::*action)
{
    const QFont &font = AppFonts::defaultFonts().secondary;
    auto *box = new QComboBox;
    box->setFont(font);
    box->setAccessibleName(label);
    // Each item carries its action as data, so reading and selecting go by value and not by
    // position in the list.
    for (FKAction choice : allFKActions)
        box->addItem(rawValue(choice), int(choice));
    QWidget *picker = kit::Row{plainLabel(label, font), kit::grow(box)}.spacing(kit::Space::pt4).emerge(this);
    picker->setFixedWidth(150);
    addControl(picker);
    // activated fires for the user's choice and not for setCurrentIndex, so showKey cannot set off
    // an edit here.
    connect(box, &QComboBox::activated, this, [this, box, action](int index) {
        const auto chosen = FKAction(box->itemData(index).toInt());
        edit([&](ForeignKeyDraft &k) { k.*action = chosen; });
    });
    return box;
}

// Looks the key up afresh by id, alters a copy and passes the whole key to the store, so fields
// the change does not touch keep their draft values. A key no longer in the draft is left alone.
template <typename Change>
void StructureForeignKeyRow::edit(Change change)
{
    const QList<ForeignKeyDraft> &keys = m_store->draft().foreignKeys;
    const qsizetype position = indexOfDraftItem(keys, id());
    if (position < 0)
        return;
    ForeignKeyDraft key = keys[position];
    change(key);
    m_store->setForeignKey(std::move(key));
}

// Before the controls exist only the state is updated; build fetches the rest from the draft.
void StructureForeignKeyRow::refresh(const ForeignKeyDraft &key)
{
    setState(key.state());
    if (isBuilt())
        showKey(key);
}

void StructureForeignKeyRow::showKey(const ForeignKeyDraft &key)
{
    if (!m_isLocked) {
        kit::showText(m_nameField, key.name);
        // Typing "id," stores the list with just id; when that list comes back, setList finds that
        // the text already parses to it and the comma stays.
        m_columnsField->setList(key.columns);
        kit::showText(m_schemaField, key.referencedTable.schema);
        kit::showText(m_tableField, key.referencedTable.name);
        m_referencedColumnsField->setList(key.referencedColumns);
        // findData turns the action into its index; an action without an item would give -1, which
        // clears the selection.
        m_onDeletePicker->setCurrentIndex(m_onDeletePicker->findData(int(key.onDelete)));
        m_onUpdatePicker->setCurrentIndex(m_onUpdatePicker->findData(int(key.onUpdate)));
    }
    setState(key.state());
    setDropButton(StructureRowRules::dropSymbol(key.isDropped),
                  StructureRowRules::dropHelp(StructureEditorStore::Section::ForeignKeys, key.original.has_value(),
                                              key.isDropped));
}

} // namespace pelidor
