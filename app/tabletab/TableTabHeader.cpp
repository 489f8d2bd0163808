/*
 * Builds the header of a table tab: a title, a toolbar and, at the end, either the switch between
 * data and structure or, for views, a kind label with a button to edit the definition. A click on
 * the switch goes through chooseMode(), which changes the mode in the store; showMode() is the
 * other direction and makes the widgets match a given mode. The title field and toolbar of
 * structure mode are made on first use and afterwards only shown or hidden.
 */
#include "app/tabletab/TableTabHeader.h"

#include "app/base/AppFonts.h"
#include "app/base/LiftLengthLimit.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SegmentedPicker.h"
#include "app/kit/ShowText.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "app/tabletab/TableDataToolbar.h"
#include "app/tabletab/TableStructureToolbar.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pelidor {

TableTabHeader::TableTabHeader(ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID,
                               std::optional<DatabaseObjectKind> objectKind, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_tabID(tabID)
    , m_objectKind(objectKind)
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    setFixedHeight(34);
    m_title = new QLabel(nameForDisplay(store->table().displayName()), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(fonts.uiSemibold);
    m_dataToolbar = new TableDataToolbar(store, this);
    // Structure mode puts its title and toolbar beside these the first time it shows.
    m_titleRow = kit::Row{m_title}.spacing(3).build(font());
    m_toolbarRow = kit::Row{m_dataToolbar}.spacing(kit::Space::pt4).build(font());
    kit::Row{
        m_titleRow,
        kit::st,
        m_toolbarRow,
        allowsStructureToggle(objectKind) ? makeModeSwitch() : makeViewKind(),
    }
        .margins(10, 0)
        .spacing(10)
        .attachTo(this);
}

TableTabHeader::~TableTabHeader() = default;

bool TableTabHeader::allowsStructureToggle(std::optional<DatabaseObjectKind> kind)
{
    // An empty kind equals neither value, so an object of unknown kind gets the mode switch like a
    // table.
    return kind != DatabaseObjectKind::View && kind != DatabaseObjectKind::MaterializedView;
}

kit::LayoutItem TableTabHeader::makeModeSwitch()
{
    enum Segment { DataSegment, StructureSegment };
    const QString help = QStringLiteral("Switch between data and structure");
    const kit::SegmentedPicker picker = kit::segmentedPicker(QStringLiteral("Mode"),
                                                             {{QStringLiteral("Data"), DataSegment},
                                                              {QStringLiteral("Structure"), StructureSegment}},
                                                             kit::SegmentWidth::Natural, this);
    m_modeGroup = picker.group;
    m_dataSegment = picker.segment(DataSegment);
    m_structureSegment = picker.segment(StructureSegment);
    picker.row->setToolTip(help);
    picker.row->setAccessibleDescription(help);
    for (QAbstractButton *segment : m_modeGroup->buttons())
        segment->setToolTip(help);
    // The segments also show the store's mode; chooseMode ignores the mode already shown.
    connect(m_modeGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change of segment reports both the button switched off and the one switched on; acting
        // on the latter alone handles each change once.
        if (checked)
            chooseMode(id == StructureSegment);
    });
    return picker.row;
}

kit::LayoutItem TableTabHeader::makeViewKind()
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    const bool materialized = m_objectKind == DatabaseObjectKind::MaterializedView;
    m_kindLabel = kit::secondaryLabel(materialized ? QStringLiteral("Materialized View") : QStringLiteral("View"),
                                      fonts.secondary);
    m_editDefinition = new QPushButton(QStringLiteral("Edit Definition"));
    m_editDefinition->setFont(fonts.secondary);
    m_editDefinition->setAutoDefault(false);
    connect(m_editDefinition, &QPushButton::clicked, this, [this] {
        // The kind is optional, and it is dereferenced below, so it has to be present as well as
        // the two pointers.
        if (m_workspace && m_store && m_objectKind)
            m_workspace->openDefinition(
                DatabaseObject{*m_objectKind, m_store->table().schema, m_store->table().name, std::nullopt});
    });
    return kit::Row{
        kit::Row{kit::symbolLabel("rectangle.on.rectangle", 14), m_kindLabel}.spacing(kit::Space::pt4),
        m_editDefinition,
    }
        .spacing(10);
}

void TableTabHeader::chooseMode(bool structure)
{
    // Returning when the mode is already the store's stops the echo from showMode(), whose
    // setChecked() calls come back here through the group's signal.
    if (!m_store || !m_workspace || structure == m_store->showsStructure())
        return;
    // The data goes out of sight: what its grid and row detail hold typed is staged first, and a
    // refused value keeps the data shown, saying why where it is typed.
    if (structure && m_store->takeOpenInputs()) {
        // The click has already checked the structure segment, so the data segment is checked
        // again. That calls this method with false, which returns at the top because the store
        // still shows data.
        m_dataSegment->setChecked(true);
        return;
    }
    // The editor's store is ensured before the mode changes, so that it is there for whatever
    // reacts to the change.
    if (structure)
        m_workspace->ensureStructureStore(m_tabID);
    m_store->setShowsStructure(structure);
}

void TableTabHeader::showMode(bool structureMode, StructureEditorStore *structure)
{
    // The header of a view has no switch, and so no segments to set.
    if (m_modeGroup) {
        m_dataSegment->setChecked(!structureMode);
        m_structureSegment->setChecked(structureMode);
    }
    // Structure mode can be asked for while there is no editor store yet. Then nothing is built,
    // the table's plain title stays visible, and the data toolbar is hidden all the same, since
    // the toolbars follow the mode alone.
    StructureEditorStore *shown = structureMode ? structure : nullptr;
    if (shown) {
        showStructureTitle(shown);
        showStructureToolbar(shown);
    }
    const bool showsEditorTitle = shown && m_structureTitle;
    m_title->setVisible(!showsEditorTitle);
    if (m_structureTitle)
        m_structureTitle->setVisible(showsEditorTitle);
    m_dataToolbar->setVisible(!structureMode);
    if (m_structureToolbar)
        m_structureToolbar->setVisible(structureMode);
}

void TableTabHeader::showStructureTitle(StructureEditorStore *structure)
{
    // Made once and then kept, so that returning to structure mode neither adds a second field nor
    // connects the signals twice.
    if (m_structureTitle)
        return;
    const AppFonts &fonts = AppFonts::defaultFonts();
    QLabel *schema = kit::secondaryLabel(QString(), fonts.uiSemibold);
    m_nameField = liftLengthLimit(new QLineEdit);
    m_nameField->setPlaceholderText(QStringLiteral("table name"));
    m_nameField->setFont(fonts.uiSemibold);
    m_nameField->setMaximumWidth(220);
    m_nameField->setToolTip(QStringLiteral("Renaming is staged like any other structure edit"));
    m_nameField->setAccessibleName(QStringLiteral("table name"));
    m_structureTitle = kit::Row{schema, m_nameField}.spacing(3).emerge(this);
    m_titleRow->addWidget(m_structureTitle);
    // Copies the draft's schema and name into the title. It runs once now to fill the new widgets
    // and then on each change of the draft, for example when the name is changed elsewhere than in
    // this field.
    const auto follow = [schema, field = m_nameField, structure] {
        schema->setText(nameForDisplay(structure->draft().schema) + QLatin1Char('.'));
        kit::showText(field, structure->draft().name);
    };
    follow();
    // With the title widget as context, the connection ends when either the widget or the store is
    // destroyed, so the raw pointers in the lambda are not used after that.
    connect(structure, &StructureEditorStore::draftChanged, m_structureTitle, follow);
    // textEdited is sent for typing but not for text set by code, so a name written into the field
    // from the draft is not staged again as an edit.
    connect(m_nameField, &QLineEdit::textEdited, structure,
            [structure](const QString &name) { structure->setTableName(name); });
}

void TableTabHeader::showStructureToolbar(StructureEditorStore *structure)
{
    if (m_structureToolbar)
        return;
    m_structureToolbar = new TableStructureToolbar(structure, this);
    m_toolbarRow->addWidget(m_structureToolbar);
    // The connection belongs to the header and the toolbar, not to the editor's store, so the
    // lambda holds a guarded pointer and a click after the store is gone does nothing.
    const QPointer<StructureEditorStore> guarded(structure);
    connect(m_structureToolbar, &TableStructureToolbar::reloadRequested, this, [this, guarded] {
        if (guarded)
            Q_EMIT structureReloadRequested(guarded);
    });
}

} // namespace pelidor
