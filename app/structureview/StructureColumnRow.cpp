/*
 * Shows one draft column and sends what the user changes back to the store. The row keeps no copy
 * of the column: edits look it up in the store's draft by id, change a copy and hand that back,
 * and refresh brings the store's version into the controls. The controls are null until build
 * runs, so their accessors call ensureBuilt first. Text fields report through textEdited, which Qt
 * emits for the user's edits and not for setText, while the boxes use toggled, which also fires
 * when showColumn changes them.
 */
#include "app/structureview/StructureColumnRow.h"

#include "app/base/AppFonts.h"
#include "app/base/LiftLengthLimit.h"
#include "app/base/SystemSymbol.h"
#include "app/kit/ShowText.h"
#include "app/structureview/StructureRowRules.h"
#include "core/ddl/DraftItemLookup.h"
#include "core/workspace/StructureEditorStore.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace pelidor {

namespace {

QLineEdit *monoField(const QString &placeholder, int minimumWidth, QWidget *parent)
{
    QLineEdit *field = liftLengthLimit(new QLineEdit(parent));
    field->setPlaceholderText(placeholder);
    field->setFont(AppFonts::defaultFonts().mono);
    field->setMinimumWidth(minimumWidth);
    return field;
}

} // namespace

// Takes just the id and the state from the column; the controls wait for build.
StructureColumnRow::StructureColumnRow(StructureEditorStore *store, const ColumnDraft &column, QWidget *parent)
    : StructureRow(column.id, column.state(), parent)
    , m_store(store)
{}

void StructureColumnRow::build()
{
    m_keyBox = new QCheckBox(this);
    m_nameField = monoField(QStringLiteral("name"), 120, this);
    m_typeField = monoField(QStringLiteral("type"), 110, this);
    m_usingField = monoField(QStringLiteral("USING (optional; runs after renames — use the new column name)"), 170,
                             this);
    m_nullBox = new QCheckBox(this);
    m_defaultField = monoField(QStringLiteral("default (raw SQL)"), 110, this);

    m_keyBox->setFixedWidth(26);
    m_keyBox->setToolTip(QStringLiteral("Primary-key member (compound keys: toggle order = key order)"));
    m_keyBox->setAccessibleName(QStringLiteral("PK"));
    m_nullBox->setFixedWidth(40);
    m_nullBox->setToolTip(QStringLiteral("Allows NULL"));
    m_nullBox->setAccessibleName(QStringLiteral("NULL"));
    m_usingField->setToolTip(
        QStringLiteral("For casts Postgres can't infer: ALTER COLUMN … TYPE … USING <expression>"));
    const QString typesHelp = QStringLiteral("Common types — the field stays free text");
    QAction *menuAction = m_typeField->addAction(systemSymbol("chevron.up.chevron.down"), QLineEdit::TrailingPosition);
    menuAction->setText(typesHelp);
    menuAction->setToolTip(typesHelp);
    connect(menuAction, &QAction::triggered, this, [this] {
        QMenu *menu = typeMenu();
        // Sets the menu's right edge under the field's right edge: with that corner at x = 500 and
        // a menu 180 wide, it opens at x = 320.
        menu->popup(m_typeField->mapToGlobal(m_typeField->rect().bottomRight()) - QPoint(menu->sizeHint().width(), 0));
    });

    addControl(m_keyBox);
    addControl(m_nameField, 1);
    addControl(m_typeField, 1);
    addControl(m_usingField, 1);
    addControl(m_nullBox);
    addControl(m_defaultField, 1);

    // The boxes also show the draft; only a change the draft does not have yet is an edit.
    connect(m_keyBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked == m_store->draft().primaryKeyColumnIDs.contains(id()))
            return;
        m_store->setPrimaryKeyMembership(id(), checked);
        // A refused membership leaves the box as the draft has it.
        m_keyBox->setChecked(m_store->draft().primaryKeyColumnIDs.contains(id()));
    });
    connect(m_nameField, &QLineEdit::textEdited, this,
            [this](const QString &text) { edit([&](ColumnDraft &c) { c.name = text; }); });
    connect(m_typeField, &QLineEdit::textEdited, this, &StructureColumnRow::setType);
    connect(m_usingField, &QLineEdit::textEdited, this,
            [this](const QString &text) { edit([&](ColumnDraft &c) { c.usingExpression = text; }); });
    // Showing the draft sets this box too; the store ignores an edit that changes nothing.
    connect(m_nullBox, &QCheckBox::toggled, this,
            [this](bool checked) { edit([&](ColumnDraft &c) { c.isNullable = checked; }); });
    connect(m_defaultField, &QLineEdit::textEdited, this, [this](const QString &text) {
        // An emptied field means no default at all, not a default of empty SQL.
        edit([&](ColumnDraft &c) { c.defaultExpression = text.isEmpty() ? std::nullopt : std::optional(text); });
    });
    connect(dropButton(), &QToolButton::clicked, this, [this] { m_store->toggleDropColumn(id()); });

    // The draft is read again here, because it may have moved on since the constructor was given
    // its column; a column no longer in it leaves the controls unfilled.
    const TableDraft &draft = m_store->draft();
    const qsizetype index = indexOfDraftItem(draft.columns, id());
    if (index >= 0)
        showColumn(draft.columns[index], draft.primaryKeyColumnIDs.contains(id()));
}

QCheckBox *StructureColumnRow::keyBox()
{
    ensureBuilt();
    return m_keyBox;
}

QLineEdit *StructureColumnRow::nameField()
{
    ensureBuilt();
    return m_nameField;
}

QLineEdit *StructureColumnRow::typeField()
{
    ensureBuilt();
    return m_typeField;
}

QLineEdit *StructureColumnRow::usingField()
{
    ensureBuilt();
    return m_usingField;
}

QCheckBox *StructureColumnRow::nullBox()
{
    ensureBuilt();
    return m_nullBox;
}

QLineEdit *StructureColumnRow::defaultField()
{
    ensureBuilt();
    return m_defaultField;
}

// The menu is filled from the dialect once and then reused. A choice goes through setType, as
// typing does.
QMenu *StructureColumnRow::typeMenu()
{
    if (!m_typeMenu) {
        m_typeMenu = new QMenu(this);
        for (const QString &type : m_store->dialect().commonColumnTypes())
            m_typeMenu->addAction(type, this, [this, type] { setType(type); });
    }
    return m_typeMenu;
}

// Finds the column by id, since its index can shift as the draft changes. The change is made on a
// copy and setColumn receives the whole column, so the fields it does not touch keep their draft
// values. A column that has left the draft is skipped.
template <typename Change>
void StructureColumnRow::edit(Change change)
{
    const QList<ColumnDraft> &columns = m_store->draft().columns;
    const qsizetype index = indexOfDraftItem(columns, id());
    if (index < 0)
        return;
    ColumnDraft column = columns[index];
    change(column);
    m_store->setColumn(std::move(column));
}

// Serves both typing and the menu. Text put in by the program does not emit textEdited, so a menu
// choice has to write the field and the draft itself.
void StructureColumnRow::setType(const QString &type)
{
    kit::showText(typeField(), type);
    edit([&](ColumnDraft &c) { c.typeName = type; });
}

// The state is set even for a row without controls; such a row needs nothing more, because build
// reads the draft when it runs.
void StructureColumnRow::refresh(const ColumnDraft &column, bool isKeyMember)
{
    setState(column.state());
    if (isBuilt())
        showColumn(column, isKeyMember);
}

void StructureColumnRow::showColumn(const ColumnDraft &column, bool isKeyMember)
{
    m_keyBox->setChecked(isKeyMember);
    kit::showText(m_nameField, column.name);
    kit::showText(m_typeField, column.typeName);
    kit::showText(m_usingField, column.usingExpression);
    m_usingField->setVisible(StructureRowRules::showsUsingField(column));
    m_nullBox->setChecked(column.isNullable);
    // A generated column shows its generation clause where the default would be, and the field
    // turns read-only so the clause cannot be typed over and stored as a default.
    const std::optional<QString> generation = StructureRowRules::generationClause(column);
    kit::showText(m_defaultField, generation.value_or(column.defaultExpression.value_or(QString())));
    m_defaultField->setReadOnly(generation.has_value());
    m_defaultField->setToolTip(generation ? QStringLiteral("The server fills this column; its generation is changed "
                                                           "in SQL")
                                          : QString());
    // The drop button is left out, so a dropped column can still be restored with it.
    for (QWidget *control : {static_cast<QWidget *>(m_keyBox), static_cast<QWidget *>(m_nameField),
                             static_cast<QWidget *>(m_typeField), static_cast<QWidget *>(m_usingField),
                             static_cast<QWidget *>(m_nullBox), static_cast<QWidget *>(m_defaultField)})
        control->setEnabled(!column.isDropped);
    setState(column.state());
    setDropButton(StructureRowRules::dropSymbol(column.isDropped),
                  StructureRowRules::dropHelp(StructureEditorStore::Section::Columns, column.original.has_value(),
                                              column.isDropped));
}

} // namespace pelidor
