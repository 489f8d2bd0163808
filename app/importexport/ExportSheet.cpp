/*
 * Walks the user through one export on three stacked pages: configure, running and finished. The
 * store's phase alone picks the page: buttons call the store or the host's close action, and
 * phaseChanged brings control back to refresh(). The export button first asks for a file or folder
 * and starts the store only once a destination has come back. Options travel both ways between
 * form and store. All pages are built in the constructor before its closing refresh(), which
 * writes to their labels.
 */
#include "app/importexport/ExportSheet.h"

#include "app/base/WhenDone.h"
#include "app/importexport/ExportOptionsForm.h"
#include "app/importexport/ExportProgressSection.h"
#include "app/importexport/SheetParts.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SheetPage.h"
#include "core/util/LongText.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ExportStore.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace pelidor {

using namespace kit;

namespace {

// The values are indexes into the stack, so the constructor inserts the pages in this order.
enum Page { ConfigurePage, RunningPage, FinishedPage };

} // namespace

ExportSheet::ExportSheet(ExportStore *store, std::function<void()> onClose, const AppFonts &fonts, AppSeams seams,
                         QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_onClose(std::move(onClose))
    , m_fonts(fonts)
    , m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("exportSheet"));
    setFixedWidth(sheetWidth);
    setFont(m_fonts.ui);
    const QString heading = title(*store);
    setWindowTitle(heading);

    m_pages = new QStackedWidget(this);
    m_pages->insertWidget(ConfigurePage, makeConfigurePage());
    m_pages->insertWidget(RunningPage, makeRunningPage());
    m_pages->insertWidget(FinishedPage, makeFinishedPage());

    Column{plainLabel(heading, m_fonts.uiSemibold), m_pages}.margins(Space::pt16).spacing(Space::pt12).attachTo(this);

    connect(store, &ExportStore::phaseChanged, this, &ExportSheet::refresh);
    connect(store, &ExportStore::optionsChanged, this, [this] {
        if (m_store)
            m_form->setOptions(m_store->options());
    });
    connect(store, &ExportStore::applyFiltersChanged, this, [this] {
        if (m_store)
            m_form->setApplyFilters(m_store->applyFilters());
    });
    // The destructor calls teardownStore() too, for a sheet deleted without finishing. After an
    // ordinary close both calls happen, so the store has to bear a second teardown.
    connect(this, &QDialog::finished, this, &ExportSheet::teardownStore);
    refresh();
}

ExportSheet::~ExportSheet()
{
    // A store that is a child of the sheet is still alive here, since child objects are deleted
    // after this body.
    teardownStore();
}

QString ExportSheet::title(const ExportStore &store)
{
    const ExportStore::Target &target = store.target();
    switch (target.kind()) {
    case ExportStore::Target::Kind::Table:
        return QStringLiteral("Export ") + nameForDisplay(target.request().table.displayName());
    case ExportStore::Target::Kind::Query:
        return QStringLiteral("Export Query Result");
    case ExportStore::Target::Kind::Tables:
        break;
    }
    return QStringLiteral("Export ") + QString::number(target.tableList().size()) + QStringLiteral(" Tables");
}

QString ExportSheet::nameFilter(ExportFormatKind kind)
{
    switch (kind) {
    case ExportFormatKind::Csv:
        return QStringLiteral("CSV files (*.csv)");
    case ExportFormatKind::Json:
        return QStringLiteral("JSON files (*.json)");
    case ExportFormatKind::SqlInsert:
        break;
    }
    return QStringLiteral("SQL files (*.sql)");
}

QWidget *ExportSheet::makeConfigurePage()
{
    m_form = new ExportOptionsForm(m_fonts, m_store->showsFilterToggle());
    m_form->setOptions(m_store->options());
    m_form->setApplyFilters(m_store->applyFilters());
    // An edit goes from the form to the store and, by optionsChanged, back to the form's
    // setOptions(), where the equal value stops it.
    connect(m_form, &ExportOptionsForm::optionsEdited, this, [this](const ExportOptions &options) {
        if (m_store)
            m_store->setOptions(options);
    });
    connect(m_form, &ExportOptionsForm::applyFiltersEdited, this, [this](bool apply) {
        if (m_store)
            m_store->setApplyFilters(apply);
    });
    // What a query result's export does other than run its statement again, in so many words.
    const std::optional<QString> note = m_store->sourceNote();
    // The note is read once, while the page is built; without one the label stays empty and
    // hidden.
    m_sourceNote = SheetParts::toneLabel(note.value_or(QString()), SheetParts::Tone::Warning, m_fonts);
    m_sourceNote->setObjectName(QStringLiteral("exportSourceNote"));
    m_sourceNote->setVisible(note.has_value());
    const SheetParts::Notice failure = SheetParts::failureNotice(m_fonts);
    m_failure = failure.row;
    m_failureText = failure.text;
    QPushButton *cancel = sheetButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    QPushButton *start = sheetButton(QStringLiteral("Export\u2026"), true);
    connect(start, &QPushButton::clicked, this, [this] { chooseDestinationAndStart(); });
    return Column{m_form, m_sourceNote, m_failure, Row{st, cancel, start}}.spacing(Space::pt12).emerge(this);
}

QWidget *ExportSheet::makeRunningPage()
{
    m_progress = new ExportProgressSection(m_store, m_fonts);
    QPushButton *cancel = sheetButton(QStringLiteral("Cancel"));
    // Only the store is told; the sheet stays open and changes page when the store reports another
    // phase.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->cancel();
    });
    return Column{m_progress, Row{st, cancel}}.spacing(Space::pt12).emerge(this);
}

QWidget *ExportSheet::makeFinishedPage()
{
    const SheetParts::Notice finished = SheetParts::finishedNotice(m_fonts);
    m_finishedText = finished.text;
    QPushButton *done = sheetButton(QStringLiteral("Done"), true);
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    return Column{finished.row, Row{st, done}}.spacing(Space::pt12).emerge(this);
}

void ExportSheet::refresh()
{
    if (!m_store)
        return;
    const ExportStore::Phase &phase = m_store->phase();
    Page page = ConfigurePage;
    switch (phase.kind()) {
    // A failed run returns to the configure page with its message, so the options can be changed
    // and the export tried again.
    case ExportStore::Phase::Kind::Configuring:
    case ExportStore::Phase::Kind::Failed:
        break;
    case ExportStore::Phase::Kind::Running:
        page = RunningPage;
        break;
    case ExportStore::Phase::Kind::Finished:
        page = FinishedPage;
        m_finishedText->setText(ExportProgressSection::finishedText(phase));
        break;
    }
    const bool failed = phase.kind() == ExportStore::Phase::Kind::Failed;
    // The message is read in the failed phase only; in any other the text is cleared, so an old
    // failure does not linger.
    m_failureText->setText(failed ? shownText(phase.message()) : QString());
    m_failure->setVisible(failed);
    showSheetPage(m_pages, page);
    // The width is fixed, so this refits the height after the page and the failure row have
    // changed.
    adjustSize();
}

QString ExportSheet::pageText() const
{
    return m_store ? ExportProgressSection::phaseName(m_store->phase()) : QString();
}

void ExportSheet::chooseDestinationAndStart()
{
    // One panel at a time: a second Return while it is up does nothing.
    if (m_choosing || !m_store || m_store->isRunning() || m_store->isAsking())
        return;
    FileChooserRequest request;
    if (m_store->destinationIsDirectory()) {
        request.mode = FileChooserRequest::Mode::ChooseFolder;
        request.acceptLabel = QStringLiteral("Export Here");
    } else {
        const ExportFormatKind kind = m_store->options().kind;
        request.mode = FileChooserRequest::Mode::SaveFile;
        request.nameFilters = {nameFilter(kind)};
        request.defaultSuffix = fileExtension(kind);
        request.suggestedName = m_store->suggestedFileName();
    }
    // Set before the panel is requested, so that an answer arriving at once is not overwritten.
    // The handler clears it first, whether or not a destination was chosen; otherwise the export
    // button would stay without effect.
    m_choosing = true;
    // The store can go while the panel is up, hence the second check of m_store. No destination,
    // or an empty one, starts nothing and leaves the sheet as it was.
    whenDone(this, m_seams.fileChooser->choose(this, request),
             [](ExportSheet &sheet, const std::optional<QString> &destination) {
                 sheet.m_choosing = false;
                 // A statement that runs again only at the user's word is asked about over the sheet.
                 if (destination && !destination->isEmpty() && sheet.m_store)
                     sheet.m_store->start(*destination, &sheet);
             });
}

void ExportSheet::teardownStore()
{
    if (m_store)
        m_store->teardown();
}

void ExportSheet::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject the dialog on Escape, so that key stops here. Other keys pass on, and
    // Return still clicks the default button.
    if (!ignoresEscape(event))
        QDialog::keyPressEvent(event);
}

} // namespace pelidor
