#include "app/tabletab/TableTabHeader.h"

#include "app/base/AppFonts.h"
#include "app/base/LiftLengthLimit.h"
#include "app/base/SystemSymbol.h"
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
#include <QToolButton>

namespace pelidor {

namespace {

void useSecondaryColor(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

} // namespace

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
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);

    m_title = new QLabel(nameForDisplay(store->table().displayName()), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(fonts.uiSemibold);
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(3);
    m_titleRow->addWidget(m_title);
    row->addLayout(m_titleRow);
    row->addStretch();

    m_dataToolbar = new TableDataToolbar(store, this);
    m_toolbarRow = new QHBoxLayout;
    m_toolbarRow->setSpacing(4);
    m_toolbarRow->addWidget(m_dataToolbar);
    row->addLayout(m_toolbarRow);

    if (allowsStructureToggle(objectKind))
        makeModeSwitch(row);
    else
        makeViewKind(row);
}

TableTabHeader::~TableTabHeader() = default;

bool TableTabHeader::allowsStructureToggle(std::optional<DatabaseObjectKind> kind)
{
    return kind != DatabaseObjectKind::View && kind != DatabaseObjectKind::MaterializedView;
}

void TableTabHeader::makeModeSwitch(QHBoxLayout *row)
{
    auto *segments = new QWidget(this);
    segments->setToolTip(QStringLiteral("Switch between data and structure"));
    segments->setAccessibleName(segments->toolTip());
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_modeGroup = new QButtonGroup(segments);
    m_modeGroup->setExclusive(true);
    m_dataSegment = new QToolButton(segments);
    m_dataSegment->setText(QStringLiteral("Data"));
    m_structureSegment = new QToolButton(segments);
    m_structureSegment->setText(QStringLiteral("Structure"));
    for (QToolButton *segment : {m_dataSegment, m_structureSegment}) {
        segment->setCheckable(true);
        segment->setToolTip(segments->toolTip());
        m_modeGroup->addButton(segment);
        segmentRow->addWidget(segment);
    }
    // The segments also show the store's mode; chooseMode ignores the mode already shown.
    connect(m_dataSegment, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            chooseMode(false);
    });
    connect(m_structureSegment, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            chooseMode(true);
    });
    row->addWidget(segments);
}

void TableTabHeader::makeViewKind(QHBoxLayout *row)
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    const bool materialized = m_objectKind == DatabaseObjectKind::MaterializedView;
    auto *kind = new QWidget(this);
    auto *kindRow = new QHBoxLayout(kind);
    kindRow->setContentsMargins(0, 0, 0, 0);
    kindRow->setSpacing(4);
    auto *icon = new QLabel(kind);
    icon->setPixmap(systemSymbol("rectangle.on.rectangle").pixmap(14, 14));
    m_kindLabel = new QLabel(materialized ? QStringLiteral("Materialized View") : QStringLiteral("View"), kind);
    m_kindLabel->setFont(fonts.secondary);
    useSecondaryColor(m_kindLabel);
    kindRow->addWidget(icon);
    kindRow->addWidget(m_kindLabel);
    m_editDefinition = new QPushButton(QStringLiteral("Edit Definition"), this);
    m_editDefinition->setFont(fonts.secondary);
    m_editDefinition->setAutoDefault(false);
    connect(m_editDefinition, &QPushButton::clicked, this, [this] {
        if (m_workspace && m_store && m_objectKind)
            m_workspace->openDefinition(
                DatabaseObject{*m_objectKind, m_store->table().schema, m_store->table().name, std::nullopt});
    });
    row->addWidget(kind);
    row->addWidget(m_editDefinition);
}

void TableTabHeader::chooseMode(bool structure)
{
    if (!m_store || !m_workspace || structure == m_store->showsStructure())
        return;
    if (structure)
        m_workspace->ensureStructureStore(m_tabID);
    m_store->setShowsStructure(structure);
}

void TableTabHeader::showMode(bool structureMode, StructureEditorStore *structure)
{
    if (m_modeGroup) {
        m_dataSegment->setChecked(!structureMode);
        m_structureSegment->setChecked(structureMode);
    }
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
    if (m_structureTitle)
        return;
    const AppFonts &fonts = AppFonts::defaultFonts();
    m_structureTitle = new QWidget(this);
    auto *row = new QHBoxLayout(m_structureTitle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto *schema = new QLabel(m_structureTitle);
    schema->setTextFormat(Qt::PlainText);
    schema->setFont(fonts.uiSemibold);
    useSecondaryColor(schema);
    m_nameField = liftLengthLimit(new QLineEdit(m_structureTitle));
    m_nameField->setPlaceholderText(QStringLiteral("table name"));
    m_nameField->setFont(fonts.uiSemibold);
    m_nameField->setMaximumWidth(220);
    m_nameField->setToolTip(QStringLiteral("Renaming is staged like any other structure edit"));
    m_nameField->setAccessibleName(QStringLiteral("table name"));
    row->addWidget(schema);
    row->addWidget(m_nameField);
    m_titleRow->addWidget(m_structureTitle);
    const auto follow = [schema, field = m_nameField, structure] {
        schema->setText(nameForDisplay(structure->draft().schema) + QLatin1Char('.'));
        if (field->text() != structure->draft().name)
            field->setText(structure->draft().name);
    };
    follow();
    connect(structure, &StructureEditorStore::draftChanged, m_structureTitle, follow);
    connect(m_nameField, &QLineEdit::textEdited, structure,
            [structure](const QString &name) { structure->setTableName(name); });
}

void TableTabHeader::showStructureToolbar(StructureEditorStore *structure)
{
    if (m_structureToolbar)
        return;
    m_structureToolbar = new TableStructureToolbar(structure, this);
    m_toolbarRow->addWidget(m_structureToolbar);
    const QPointer<StructureEditorStore> guarded(structure);
    connect(m_structureToolbar, &TableStructureToolbar::reloadRequested, this, [this, guarded] {
        if (guarded)
            Q_EMIT structureReloadRequested(guarded);
    });
}

} // namespace pelidor
