/*
 * Runs a two-page dialog: a picker of tables and options, and a page that follows one export run.
 * The checkboxes, bulk buttons and preselection change m_selection and then call refreshSelection,
 * which brings boxes, count and export button in line with it. The export button asks for a
 * folder; startExport then makes a store, keeps it in m_exportStore and builds the run page, which
 * refreshRunStates redraws on phaseChanged. dropStore undoes this and leads back to the picker.
 * Whether m_exportStore is set decides which page applies, so it and m_runStates are set up and
 * dropped together.
 */
#include "app/importexport/MultiTableExportSheet.h"

#include "app/base/WhenDone.h"
#include "app/importexport/ExportOptionsForm.h"
#include "app/importexport/ExportProgressSection.h"
#include "app/importexport/SheetParts.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SheetPage.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ExportStore.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

// Positions in m_pages. The picker stays at 0; position 1 is filled by startExport and emptied
// again by dropStore.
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

    Column{plainLabel(heading, m_fonts.uiSemibold), grow(m_pages)}
        .margins(Space::pt16)
        .spacing(Space::pt12)
        .attachTo(this);

    if (workspace) {
        connect(workspace, &ConnectionWorkspace::catalogChanged, this, &MultiTableExportSheet::rebuildList);
        connect(workspace, &ConnectionWorkspace::showsSystemSchemasChanged, this, &MultiTableExportSheet::rebuildList);
    }
    // Has to come after makePicker, which creates the m_listLayout, m_count and m_export that
    // rebuildList and refreshSelection write to without a check.
    rebuildList();
    if (preselectedSchema)
        preselect(*preselectedSchema);
    // Accepting and rejecting the dialog both emit finished, so either way a run in progress is
    // torn down and its page removed.
    connect(this, &QDialog::finished, this, &MultiTableExportSheet::dropStore);
    showSheetPage(m_pages, PickerPage);
}

MultiTableExportSheet::~MultiTableExportSheet()
{
    // The store is a child of this dialog and is deleted later, by the base class destructor, so
    // it can still be called here. The pointer is null if no run was started or dropStore has
    // already let go of it.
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
    // A QSet has no order of its own, so the walk goes over the offered list. With a, b and c on
    // offer in one schema and c and a chosen, the result is a, c. A chosen table that has left the
    // catalog is passed over.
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
    QPushButton *selectAll = sheetButton(QStringLiteral("Select All"));
    connect(selectAll, &QPushButton::clicked, this, [this] {
        for (const TableIdentifier &table : CatalogTables::flattened(tablesBySchema()))
            m_selection.insert(table);
        refreshSelection();
    });
    QPushButton *selectNone = sheetButton(QStringLiteral("Select None"));
    connect(selectNone, &QPushButton::clicked, this, [this] {
        m_selection.clear();
        refreshSelection();
    });
    m_count = secondaryLabel(QString(), m_fonts.secondary);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    m_list = new QWidget(scroll);
    m_listLayout = Column{}.spacing(Space::pt4).margins(Space::pt8).attachTo(m_list);
    scroll->setWidget(m_list);

    m_form = new ExportOptionsForm(m_fonts, false);
    m_form->setOptions(m_options);
    connect(m_form, &ExportOptionsForm::optionsEdited, this,
            [this](const ExportOptions &options) { m_options = options; });

    QPushButton *cancel = sheetButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &MultiTableExportSheet::closeSheet);
    m_export = sheetButton(QStringLiteral("Export\u2026"), true);
    connect(m_export, &QPushButton::clicked, this, [this] { exportTapped(); });
    return Column{
        Row{selectAll, selectNone, st, m_count}, grow(scroll), divider(), m_form, Row{st, cancel, m_export},
    }
        .spacing(Space::pt12)
        .emerge(this);
}

void MultiTableExportSheet::rebuildList()
{
    // The box pointers go first, since the loop below deletes the boxes. m_selection is left
    // alone, so the ticks survive a rebuild: refreshSelection at the end sets the new boxes from
    // it.
    m_boxes.clear();
    // Deleting a layout item does not delete its widget, so both are deleted here. For the closing
    // stretch widget() is null, which delete accepts.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CatalogTables::Group &group : tablesBySchema()) {
        const QString schema = nameForDisplay(group.schema);
        auto *all = new QToolButton;
        all->setText(QStringLiteral("All"));
        all->setToolTip(QStringLiteral("Select every table of ") + schema);
        all->setAccessibleName(QStringLiteral("All of ") + schema);
        // The tables are captured by value because the button outlives the loop's group.
        connect(all, &QToolButton::clicked, this, [this, tables = group.tables] {
            for (const TableIdentifier &table : tables)
                m_selection.insert(table);
            refreshSelection();
        });
        m_listLayout->addWidget(
            Row{plainLabel(schema, m_fonts.uiSemibold), st, all}.margins(0, Space::pt6, 0, 0).emerge(m_list));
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

// m_selection decides and the boxes copy it. setChecked emits toggled when a box changes, but by
// then the set already holds the new state, so the handler in rebuildList finds no difference and
// does not call back into setSelected.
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
        // Compares the catalog's own schema name, not the display form used for the headings. A
        // schema that is not on offer selects nothing.
        if (group.schema == schema) {
            for (const TableIdentifier &table : group.tables)
                m_selection.insert(table);
        }
    }
    refreshSelection();
}

// The table list is fixed at the press and travels with the callback, so later changes to the
// selection do not alter what is exported. The options are read only in startExport, once the
// folder is known.
void MultiTableExportSheet::exportTapped()
{
    const QList<TableIdentifier> tables = orderedSelection();
    // m_choosing stays true until the chooser answers, so a second press cannot open another one;
    // a kept store means a run page is already up.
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
    // Kept only after start: pageText reads a kept store in the configuring phase as cancelled,
    // and refreshRunStates does nothing without one.
    m_exportStore = store;
    m_runStates = makeRunStates(store);
    m_pages->insertWidget(RunPage, m_runStates);
    connect(store, &ExportStore::phaseChanged, this, &MultiTableExportSheet::refreshRunStates);
    // phaseChanged was connected after start, so the phase reached by now has to be drawn by hand;
    // this also turns to the run page.
    refreshRunStates();
}

// Builds the widgets of all states at once, on one page; refreshRunStates later finds them by
// object name and shows those that fit the phase.
QWidget *MultiTableExportSheet::makeRunStates(ExportStore *store)
{
    auto *progress = new ExportProgressSection(store, m_fonts);
    progress->setObjectName(QStringLiteral("running"));
    QWidget *cancelled = withSymbol("xmark.circle", plainLabel(QStringLiteral("Export cancelled."), m_fonts.ui));
    cancelled->setObjectName(QStringLiteral("cancelled"));
    const SheetParts::Notice finished = SheetParts::finishedNotice(m_fonts);
    finished.text->setObjectName(QStringLiteral("finishedText"));
    finished.row->setObjectName(QStringLiteral("finished"));
    const SheetParts::Notice failed = SheetParts::failureNotice(m_fonts);
    failed.text->setObjectName(QStringLiteral("failureText"));
    failed.row->setObjectName(QStringLiteral("failed"));

    // One button per way on; the states show the ones that apply.
    const auto button = [](const QString &text, const char *name, bool isDefault = false) {
        QPushButton *made = sheetButton(text, isDefault);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    QPushButton *cancel = button(QStringLiteral("Cancel"), "cancel");
    connect(cancel, &QPushButton::clicked, store, &ExportStore::cancel);
    QPushButton *back = button(QStringLiteral("Back"), "back");
    connect(back, &QPushButton::clicked, this, &MultiTableExportSheet::dropStore);
    QPushButton *closeButton = button(QStringLiteral("Close"), "close");
    connect(closeButton, &QPushButton::clicked, this, &MultiTableExportSheet::closeSheet);
    QPushButton *done = button(QStringLiteral("Done"), "done", true);
    connect(done, &QPushButton::clicked, this, &MultiTableExportSheet::closeSheet);
    return Column{
        progress, cancelled, finished.row, failed.row, Row{st, cancel, back, closeButton, done}, st,
    }
        .spacing(Space::pt12)
        .emerge(this);
}

void MultiTableExportSheet::refreshRunStates()
{
    if (!m_exportStore || !m_runStates)
        return;
    const QString state = pageText();
    // findChild returns null for a name it does not find and the result is used at once, so each
    // name passed here must be one set in makeRunStates.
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
    m_runStates->findChild<QLabel *>(QStringLiteral("failureText"))->setText(shownText(phase.message()));
    showSheetPage(m_pages, RunPage);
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
        // deleteLater leaves the object alive until the event loop runs, so the pointer is cleared
        // by hand; pageText and exportTapped must see the store as gone right away.
        m_exportStore = nullptr;
    }
    if (m_runStates) {
        m_pages->removeWidget(m_runStates);
        // removeWidget does not delete the page. The deletion is put off because the Back button,
        // whose click leads here, sits on that page.
        m_runStates->deleteLater();
        m_runStates = nullptr;
    }
    refreshSelection();
    showSheetPage(m_pages, PickerPage);
}

void MultiTableExportSheet::closeSheet()
{
    if (m_onClose)
        m_onClose();
}

void MultiTableExportSheet::keyPressEvent(QKeyEvent *event)
{
    // QDialog turns Escape into reject(), so that key must not reach the base class; other keys
    // do.
    if (!ignoresEscape(event))
        QDialog::keyPressEvent(event);
}

} // namespace pelidor
