#include "app/tabletab/TableTabView.h"

#include "app/base/AppFonts.h"
#include "app/base/ContentUnavailableView.h"
#include "app/base/LiftLengthLimit.h"
#include "app/base/SystemSymbol.h"
#include "app/grid/DataGridView.h"
#include "app/tabletab/FilterBarView.h"
#include "app/tabletab/RowDetailView.h"
#include "app/tabletab/StagedGroup.h"
#include "app/tabletab/TableDataToolbar.h"
#include "app/tabletab/TableFooterView.h"
#include "app/tabletab/TableStructureToolbar.h"
#include "app/tabletab/TableTabGridSource.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelidor {

namespace {

QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void useSecondaryColor(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

} // namespace

TableTabView::TableTabView(ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID, AppSeams seams,
                           TabViews::StructureEditor structureEditor, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_tabID(tabID)
    , m_seams(std::move(seams))
    , m_structureEditorFactory(std::move(structureEditor))
    , m_objectKind(workspace->objectKind(store->table().schema, store->table().name))
{
    m_modes = new QStackedWidget(this);
    m_dataBody = makeDataBody();
    m_structureHolder = new QWidget;
    auto *structureLayout = new QVBoxLayout(m_structureHolder);
    structureLayout->setContentsMargins(0, 0, 0, 0);
    m_modes->addWidget(m_dataBody);
    m_modes->addWidget(m_structureHolder);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider(Qt::Horizontal, this));
    layout->addWidget(m_modes, 1);

    wireGrid();
    connect(store, &ObservableStore::changed, this, &TableTabView::refreshData);
    connect(store, &TableTabStore::showsStructureChanged, this, &TableTabView::updateMode);
    connect(workspace, &ConnectionWorkspace::structureStoresChanged, this, &TableTabView::updateMode);
    updateMode();
}

TableTabView::~TableTabView() = default;

bool TableTabView::allowsStructureToggle() const
{
    return m_objectKind != DatabaseObjectKind::View && m_objectKind != DatabaseObjectKind::MaterializedView;
}

bool TableTabView::showsStructureMode() const
{
    return m_store && m_store->showsStructure() && allowsStructureToggle();
}

StructureEditorStore *TableTabView::structureStore() const
{
    return m_workspace ? m_workspace->structureStores().value(m_tabID) : nullptr;
}

QWidget *TableTabView::makeHeader()
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    auto *header = new QWidget(this);
    header->setFixedHeight(34);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);

    m_title = new QLabel(nameForDisplay(m_store->table().displayName()), header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(fonts.uiSemibold);
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(3);
    m_titleRow->addWidget(m_title);
    row->addLayout(m_titleRow);
    row->addStretch();

    m_dataToolbar = new TableDataToolbar(m_store, header);
    m_toolbarRow = new QHBoxLayout;
    m_toolbarRow->setSpacing(4);
    m_toolbarRow->addWidget(m_dataToolbar);
    row->addLayout(m_toolbarRow);
    connect(m_dataToolbar, &TableDataToolbar::exportRequested, this, &TableTabView::startExport);
    connect(m_dataToolbar, &TableDataToolbar::filterBarToggled, this, [this] { setShowsFilterBar(!m_filterBar); });
    connect(m_dataToolbar, &TableDataToolbar::rowDetailToggled, this, [this] { setShowsRowDetail(!m_rowDetail); });

    if (allowsStructureToggle()) {
        auto *segments = new QWidget(header);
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
    } else {
        const bool materialized = m_objectKind == DatabaseObjectKind::MaterializedView;
        auto *kind = new QWidget(header);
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
        m_editDefinition = new QPushButton(QStringLiteral("Edit Definition"), header);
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
    return header;
}

void TableTabView::chooseMode(bool structure)
{
    if (!m_store || !m_workspace || structure == m_store->showsStructure())
        return;
    if (structure)
        m_workspace->ensureStructureStore(m_tabID);
    m_store->setShowsStructure(structure);
}

void TableTabView::updateHeaderTitle(bool structure)
{
    StructureEditorStore *structureStore = structure ? this->structureStore() : nullptr;
    if (structureStore && !m_structureTitle) {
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
        const auto follow = [schema, field = m_nameField, structureStore] {
            schema->setText(nameForDisplay(structureStore->draft().schema) + QLatin1Char('.'));
            if (field->text() != structureStore->draft().name)
                field->setText(structureStore->draft().name);
        };
        follow();
        connect(structureStore, &StructureEditorStore::draftChanged, m_structureTitle, follow);
        connect(m_nameField, &QLineEdit::textEdited, structureStore,
                [structureStore](const QString &name) { structureStore->setTableName(name); });
    }
    const bool showsEditorTitle = structureStore && m_structureTitle;
    m_title->setVisible(!showsEditorTitle);
    if (m_structureTitle)
        m_structureTitle->setVisible(showsEditorTitle);
}

bool TableTabView::holdsFocus(bool orInside) const
{
    const QWidget *held = window()->focusWidget();
    return held && (held == this || (orInside && isAncestorOf(held)));
}

void TableTabView::updateMainControl(bool heldFocus)
{
    QWidget *control = nullptr;
    if (showsStructureMode())
        control = m_structureEditor;
    else if (m_content->currentWidget() == m_gridArea)
        control = m_grid;
    if (focusProxy() == control)
        return;
    setFocusProxy(control);
    if (heldFocus)
        setFocus(Qt::OtherFocusReason);
}

void TableTabView::updateMode()
{
    if (!m_store)
        return;
    // Taken before the mode's page goes: hiding a focused control sends the focus elsewhere.
    const bool heldFocus = holdsFocus(true);
    const bool structure = showsStructureMode();
    if (m_modeGroup) {
        m_dataSegment->setChecked(!structure);
        m_structureSegment->setChecked(structure);
    }
    updateHeaderTitle(structure);
    m_dataToolbar->setVisible(!structure);
    if (structure) {
        m_dataBodyActive = false;
        m_modes->setCurrentWidget(m_structureHolder);
        showStructureContent();
        if (m_structureToolbar)
            m_structureToolbar->setVisible(true);
    } else {
        if (m_structureToolbar)
            m_structureToolbar->setVisible(false);
        m_modes->setCurrentWidget(m_dataBody);
        if (!m_dataBodyActive)
            activateDataBody();
    }
    updateMainControl(heldFocus);
    publishEditActions();
}

void TableTabView::showStructureContent()
{
    StructureEditorStore *structure = structureStore();
    if (!structure) {
        // The structure content appearing without a store makes one; the workspace's
        // announcement brings this view back here with it.
        if (m_workspace)
            m_workspace->ensureStructureStore(m_tabID);
        return;
    }
    if (!m_structureEditor && m_structureEditorFactory) {
        const QPointer<TableTabView> self(this);
        const QPointer<StructureEditorStore> guarded(structure);
        m_structureEditor = m_structureEditorFactory(
            m_workspace, structure, m_tabID,
            [self, guarded] {
                if (self && guarded)
                    self->structurePersist(guarded);
            },
            [self, guarded] {
                if (self && guarded)
                    self->showStructurePreview(guarded);
            },
            m_seams, m_structureHolder);
        m_structureHolder->layout()->addWidget(m_structureEditor);
    }
    if (!m_structureToolbar) {
        m_structureToolbar = new TableStructureToolbar(structure, m_dataToolbar->parentWidget());
        m_toolbarRow->addWidget(m_structureToolbar);
        const QPointer<StructureEditorStore> guarded(structure);
        connect(m_structureToolbar, &TableStructureToolbar::reloadRequested, this, [this, guarded] {
            if (guarded)
                structureReload(guarded);
        });
    }
}

void TableTabView::activateDataBody()
{
    m_dataBodyActive = true;
    const QPointer<TableTabView> self(this);
    m_store->setConfirmDiscard([self](int changeCount, std::function<void()> proceed) {
        // A view that is gone asks nothing, so the deferred operation is dropped.
        if (self)
            self->confirmDiscard(changeCount, std::move(proceed));
    });
    m_store->activate();
    refreshData();
}

QWidget *TableTabView::makeDataBody()
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    auto *body = new QWidget;
    m_dataLayout = new QVBoxLayout(body);
    m_dataLayout->setContentsMargins(0, 0, 0, 0);
    m_dataLayout->setSpacing(0);

    m_banner = new QWidget(body);
    m_banner->setFixedHeight(24);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(10, 0, 10, 0);
    bannerRow->setSpacing(6);
    auto *lock = new QLabel(m_banner);
    lock->setPixmap(systemSymbol("lock").pixmap(12, 12));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setFont(fonts.secondary);
    useSecondaryColor(m_bannerText);
    bannerRow->addWidget(lock);
    bannerRow->addWidget(m_bannerText);
    bannerRow->addStretch();
    m_bannerDivider = divider(Qt::Horizontal, body);
    m_dataLayout->addWidget(m_banner);
    m_dataLayout->addWidget(m_bannerDivider);

    m_content = new QStackedWidget(body);
    m_loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(m_loading);
    m_loadingText = new QLabel(QStringLiteral("Loading ") + nameForDisplay(m_store->table().displayName())
                               + QStringLiteral("…"));
    m_loadingText->setTextFormat(Qt::PlainText);
    m_loadingText->setAlignment(Qt::AlignCenter);
    loadingLayout->addStretch();
    loadingLayout->addWidget(smallSpinner(m_loading), 0, Qt::AlignCenter);
    loadingLayout->addWidget(m_loadingText);
    loadingLayout->addStretch();

    m_gridArea = new QWidget;
    m_gridRow = new QHBoxLayout(m_gridArea);
    m_gridRow->setContentsMargins(0, 0, 0, 0);
    m_gridRow->setSpacing(0);
    m_gridSource = new TableTabGridSource(m_store, this);
    m_grid = new DataGridView(m_gridSource, m_seams, m_gridArea);
    m_gridRow->addWidget(m_grid, 1);

    m_content->addWidget(m_loading);
    m_content->addWidget(m_gridArea);
    m_dataLayout->addWidget(m_content, 1);
    m_dataLayout->addWidget(divider(Qt::Horizontal, body));
    m_footer = new TableFooterView(m_store, body);
    m_dataLayout->addWidget(m_footer);
    return body;
}

QWidget *TableTabView::makeFailedView(const QString &message)
{
    auto *failed = new QWidget;
    auto *layout = new QVBoxLayout(failed);
    layout->addStretch();
    layout->addWidget(
        new ContentUnavailableView("exclamationmark.triangle", QStringLiteral("Cannot Load Table"), message, failed));
    auto *retry = new QPushButton(QStringLiteral("Retry"), failed);
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->refresh();
    });
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch();
    return failed;
}

QWidget *TableTabView::currentContent() const
{
    return m_content->currentWidget();
}

void TableTabView::refreshData()
{
    if (!m_store)
        return;
    const TableTabStore &store = *m_store;
    const std::optional<QString> reason = store.readOnlyReason();
    const bool showsBanner = store.info() && reason;
    m_banner->setVisible(showsBanner);
    m_bannerDivider->setVisible(showsBanner);
    m_bannerText->setText(QStringLiteral("Read-only: ") + reason.value_or(QString()));

    if (store.phase().kind == LoadPhase::Kind::Failed) {
        if (!m_failed || m_failedMessage != store.phase().message) {
            if (m_failed) {
                m_content->removeWidget(m_failed);
                m_failed->deleteLater();
            }
            m_failedMessage = store.phase().message;
            m_failed = makeFailedView(m_failedMessage);
            m_content->addWidget(m_failed);
        }
        m_content->setCurrentWidget(m_failed);
    } else {
        m_content->setCurrentWidget(store.info() ? m_gridArea : m_loading);
    }
    updateMainControl(holdsFocus(false));

    if (m_dataBodyActive && store.persistError() && !m_showingPersistError)
        showPersistError();
    publishEditActions();
}

void TableTabView::setShowsFilterBar(bool shows)
{
    if (shows == bool(m_filterBar))
        return;
    if (shows) {
        const int at = m_dataLayout->indexOf(m_content);
        m_filterBar = new FilterBarView(m_store, m_dataBody);
        m_filterDivider = divider(Qt::Horizontal, m_dataBody);
        m_dataLayout->insertWidget(at, m_filterBar);
        m_dataLayout->insertWidget(at + 1, m_filterDivider);
        m_filterBar->show();
        m_filterDivider->show();
    } else {
        delete m_filterBar;
        delete m_filterDivider;
        m_filterBar = nullptr;
        m_filterDivider = nullptr;
    }
}

void TableTabView::setShowsRowDetail(bool shows)
{
    if (shows == bool(m_rowDetail))
        return;
    if (shows) {
        m_rowDetailDivider = divider(Qt::Vertical, m_gridArea);
        m_rowDetail = new RowDetailView(m_store, m_seams, m_gridArea);
        m_gridRow->addWidget(m_rowDetailDivider);
        m_gridRow->addWidget(m_rowDetail);
        m_rowDetailDivider->show();
        m_rowDetail->show();
    } else {
        delete m_rowDetail;
        delete m_rowDetailDivider;
        m_rowDetail = nullptr;
        m_rowDetailDivider = nullptr;
    }
}

void TableTabView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's focused values exist only once the view is in a window.
    publishEditActions();
}

} // namespace pelidor
