#include "app/importexport/MultiTableExportSheet.h"

#include "app/base/SystemSymbol.h"
#include "app/base/WhenDone.h"
#include "app/importexport/ExportOptionsForm.h"
#include "app/importexport/ExportProgressSection.h"
#include "app/importexport/SheetParts.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ExportStore.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelidor {

namespace {

enum Page { PickerPage, RunPage };

} // namespace

MultiTableExportSheet::MultiTableExportSheet(ConnectionWorkspace *workspace, std::optional<QString> preselectedSchema,
                                             std::function<void()> onClose, const AppFonts &fonts, AppSeams seams,
                                             QWidget *parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_onClose(std::move(onClose))
    , m_fonts(fonts)
    , m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("multiTableExportSheet"));
    setFixedSize(sheetWidth, sheetHeight);
    setFont(m_fonts.ui);
    const QString heading = QStringLiteral("Export Tables");
    setWindowTitle(heading);

    m_pages = new QStackedWidget(this);
    m_picker = makePicker();
    m_pages->insertWidget(PickerPage, m_picker);

    SheetParts::sheetColumn(this, heading, m_fonts)->addWidget(m_pages, 1);

    if (workspace) {
        connect(workspace, &ConnectionWorkspace::catalogChanged, this, &MultiTableExportSheet::rebuildList);
        connect(workspace, &ConnectionWorkspace::showsSystemSchemasChanged, this, &MultiTableExportSheet::rebuildList);
    }
    rebuildList();
    if (preselectedSchema)
        preselect(*preselectedSchema);
    connect(this, &QDialog::finished, this, &MultiTableExportSheet::dropStore);
    SheetParts::showPage(m_pages, PickerPage);
}

MultiTableExportSheet::~MultiTableExportSheet()
{
    if (m_exportStore)
        m_exportStore->teardown();
}

QList<CatalogTables::Group> MultiTableExportSheet::tablesBySchema() const
{
    if (!m_workspace)
        return {};
    return CatalogTables::sortedByName(m_workspace->visibleTables());
}

QList<TableIdentifier> MultiTableExportSheet::orderedSelection() const
{
    QList<TableIdentifier> result;
    for (const TableIdentifier &table : CatalogTables::flattened(tablesBySchema())) {
        if (m_selection.contains(table))
            result.append(table);
    }
    return result;
}

ExportStore *MultiTableExportSheet::exportStore() const
{
    return m_exportStore;
}

void MultiTableExportSheet::setSelected(const TableIdentifier &table, bool selected)
{
    if (selected)
        m_selection.insert(table);
    else
        m_selection.remove(table);
    refreshSelection();
}

QWidget *MultiTableExportSheet::makePicker()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = SheetParts::column(page, 12);

    auto *top = new QHBoxLayout;
    auto *selectAll = new QPushButton(QStringLiteral("Select All"), page);
    selectAll->setAutoDefault(false);
    connect(selectAll, &QPushButton::clicked, this, [this] {
        for (const TableIdentifier &table : CatalogTables::flattened(tablesBySchema()))
            m_selection.insert(table);
        refreshSelection();
    });
    auto *selectNone = new QPushButton(QStringLiteral("Select None"), page);
    selectNone->setAutoDefault(false);
    connect(selectNone, &QPushButton::clicked, this, [this] {
        m_selection.clear();
        refreshSelection();
    });
    m_count = SheetParts::secondaryLabel(QString(), m_fonts, page);
    m_count->setWordWrap(false);
    top->addWidget(selectAll);
    top->addWidget(selectNone);
    top->addStretch();
    top->addWidget(m_count);
    layout->addLayout(top);

    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setSpacing(4);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);

    auto *divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_form = new ExportOptionsForm(m_fonts, false, page);
    m_form->setOptions(m_options);
    connect(m_form, &ExportOptionsForm::optionsEdited, this,
            [this](const ExportOptions &options) { m_options = options; });
    layout->addWidget(m_form);

    QHBoxLayout *row = SheetParts::buttonRow(layout);
    connect(SheetParts::addButton(row, QStringLiteral("Cancel")), &QPushButton::clicked, this,
            &MultiTableExportSheet::closeSheet);
    m_export = SheetParts::addButton(row, QStringLiteral("Export\u2026"), true);
    connect(m_export, &QPushButton::clicked, this, [this] { exportTapped(); });
    return page;
}

void MultiTableExportSheet::rebuildList()
{
    m_boxes.clear();
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CatalogTables::Group &group : tablesBySchema()) {
        auto *header = new QWidget(m_list);
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 6, 0, 0);
        const QString schema = nameForDisplay(group.schema);
        headerRow->addWidget(SheetParts::label(schema, m_fonts.uiSemibold, header));
        headerRow->addStretch();
        auto *all = new QToolButton(header);
        all->setText(QStringLiteral("All"));
        all->setToolTip(QStringLiteral("Select every table of ") + schema);
        all->setAccessibleName(QStringLiteral("All of ") + schema);
        connect(all, &QToolButton::clicked, this, [this, tables = group.tables] {
            for (const TableIdentifier &table : tables)
                m_selection.insert(table);
            refreshSelection();
        });
        headerRow->addWidget(all);
        m_listLayout->addWidget(header);
        for (const TableIdentifier &table : group.tables) {
            auto *box = new QCheckBox(SheetParts::literal(nameForDisplay(table.name)), m_list);
            box->setFont(m_fonts.ui);
            box->setAccessibleName(nameForDisplay(table.displayName()));
            // The boxes also show the selection; only a change it does not have yet is a choice.
            connect(box, &QCheckBox::toggled, this, [this, table](bool on) {
                if (on != m_selection.contains(table))
                    setSelected(table, on);
            });
            m_boxes.append({table, box});
            m_listLayout->addWidget(box);
        }
    }
    m_listLayout->addStretch();
    refreshSelection();
}

void MultiTableExportSheet::refreshSelection()
{
    for (const auto &[table, box] : std::as_const(m_boxes))
        box->setChecked(m_selection.contains(table));
    m_count->setText(QString::number(m_selection.size()) + QStringLiteral(" selected"));
    m_export->setEnabled(!m_selection.isEmpty());
}

void MultiTableExportSheet::preselect(const QString &schema)
{
    for (const CatalogTables::Group &group : tablesBySchema()) {
        if (group.schema == schema) {
            for (const TableIdentifier &table : group.tables)
                m_selection.insert(table);
        }
    }
    refreshSelection();
}

void MultiTableExportSheet::exportTapped()
{
    const QList<TableIdentifier> tables = orderedSelection();
    if (tables.isEmpty() || m_choosing || m_exportStore || !m_workspace)
        return;
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::ChooseFolder;
    request.acceptLabel = QStringLiteral("Export Here");
    m_choosing = true;
    whenDone(this, m_seams.fileChooser->choose(this, request),
             [tables](MultiTableExportSheet &sheet, const std::optional<QString> &folder) {
                 sheet.m_choosing = false;
                 if (folder && !folder->isEmpty())
                     sheet.startExport(tables, *folder);
             });
}

void MultiTableExportSheet::startExport(const QList<TableIdentifier> &tables, const QString &folder)
{
    if (!m_workspace || m_exportStore)
        return;
    // Connected to the database selected now, for the whole export.
    ExportStore *store = m_workspace->makeTablesExport(tables).release();
    store->setParent(this);
    store->setOptions(m_options);
    store->start(folder);
    m_exportStore = store;
    m_runStates = makeRunStates(store);
    m_pages->insertWidget(RunPage, m_runStates);
    connect(store, &ExportStore::phaseChanged, this, &MultiTableExportSheet::refreshRunStates);
    refreshRunStates();
}

QWidget *MultiTableExportSheet::makeRunStates(ExportStore *store)
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = SheetParts::column(page, 12);

    auto *progress = new ExportProgressSection(store, m_fonts, page);
    progress->setObjectName(QStringLiteral("running"));
    layout->addWidget(progress);
    auto *cancelled = withSymbol("xmark.circle",
                                 SheetParts::label(QStringLiteral("Export cancelled."), m_fonts.ui, page), page);
    cancelled->setObjectName(QStringLiteral("cancelled"));
    layout->addWidget(cancelled);
    const SheetParts::Notice finished = SheetParts::finishedNotice(m_fonts, page);
    finished.text->setObjectName(QStringLiteral("finishedText"));
    finished.row->setObjectName(QStringLiteral("finished"));
    layout->addWidget(finished.row);
    const SheetParts::Notice failed = SheetParts::failureNotice(m_fonts, page);
    failed.text->setObjectName(QStringLiteral("failureText"));
    failed.row->setObjectName(QStringLiteral("failed"));
    layout->addWidget(failed.row);

    QHBoxLayout *row = SheetParts::buttonRow(layout);
    QPushButton *cancel = SheetParts::addButton(row, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, store, &ExportStore::cancel);
    QPushButton *back = SheetParts::addButton(row, QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QPushButton::clicked, this, &MultiTableExportSheet::dropStore);
    QPushButton *closeButton = SheetParts::addButton(row, QStringLiteral("Close"));
    closeButton->setObjectName(QStringLiteral("close"));
    connect(closeButton, &QPushButton::clicked, this, &MultiTableExportSheet::closeSheet);
    QPushButton *done = SheetParts::addButton(row, QStringLiteral("Done"), true);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QPushButton::clicked, this, &MultiTableExportSheet::closeSheet);
    layout->addStretch();
    return page;
}

void MultiTableExportSheet::refreshRunStates()
{
    if (!m_exportStore || !m_runStates)
        return;
    const QString state = pageText();
    const auto show = [this](const char *name, bool shown) {
        m_runStates->findChild<QWidget *>(QString::fromLatin1(name))->setVisible(shown);
    };
    show("running", state == QLatin1String("running"));
    show("cancelled", state == QLatin1String("cancelled"));
    show("finished", state == QLatin1String("finished"));
    show("failed", state == QLatin1String("failed"));
    show("cancel", state == QLatin1String("running"));
    show("back", state == QLatin1String("cancelled") || state == QLatin1String("failed"));
    show("close", state == QLatin1String("cancelled") || state == QLatin1String("failed"));
    show("done", state == QLatin1String("finished"));
    const ExportStore::Phase &phase = m_exportStore->phase();
    m_runStates->findChild<QLabel *>(QStringLiteral("finishedText"))->setText(ExportProgressSection::finishedText(phase));
    m_runStates->findChild<QLabel *>(QStringLiteral("failureText"))->setText(phase.message());
    SheetParts::showPage(m_pages, RunPage);
}

QString MultiTableExportSheet::pageText() const
{
    if (!m_exportStore)
        return QStringLiteral("picker");
    const QString phase = ExportProgressSection::phaseName(m_exportStore->phase());
    // This sheet starts its store before it keeps it: configuring means cancelled.
    return phase == QLatin1String("configuring") ? QStringLiteral("cancelled") : phase;
}

void MultiTableExportSheet::dropStore()
{
    if (m_exportStore) {
        // Dropped without further calls after a run; on the way out it is torn down.
        if (m_exportStore->isRunning())
            m_exportStore->teardown();
        m_exportStore->deleteLater();
        m_exportStore = nullptr;
    }
    if (m_runStates) {
        m_pages->removeWidget(m_runStates);
        m_runStates->deleteLater();
        m_runStates = nullptr;
    }
    refreshSelection();
    SheetParts::showPage(m_pages, PickerPage);
}

void MultiTableExportSheet::closeSheet()
{
    if (m_onClose)
        m_onClose();
}

void MultiTableExportSheet::keyPressEvent(QKeyEvent *event)
{
    if (!SheetParts::swallowsEscape(event))
        QDialog::keyPressEvent(event);
}

} // namespace pelidor
