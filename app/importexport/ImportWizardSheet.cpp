/*
 * Runs the import dialog: four step pages in a stack above one footer, all driven by the store's
 * current step and phase. Buttons ask the store to move, start or cancel, the store signals the
 * change, and refresh() then switches the page, updates it and chooses the footer's buttons.
 * Choosing a file and confirming a run are asynchronous, and one busy flag keeps either from
 * starting while the other is open. Closing goes through the onClose callback, while the store is
 * torn down when the dialog finishes or is destroyed.
 */
#include "app/importexport/ImportWizardSheet.h"

#include "app/base/ProductionAlert.h"
#include "app/base/WhenDone.h"
#include "app/importexport/ImportFileStep.h"
#include "app/importexport/ImportMappingStep.h"
#include "app/importexport/ImportPreviewStep.h"
#include "app/importexport/ImportTargetStep.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SheetPage.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ImportStore.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace pelidor {

using namespace kit;

ImportWizardSheet::ImportWizardSheet(ConnectionWorkspace *workspace, ImportStore *store, std::function<void()> onClose,
                                     const AppFonts &fonts, AppSeams seams, QWidget *parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_onClose(std::move(onClose))
    , m_fonts(fonts)
    , m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("importWizard"));
    setFixedSize(sheetWidth, sheetHeight);
    setFont(m_fonts.ui);
    const QString heading = QStringLiteral("Import CSV");
    setWindowTitle(heading);

    m_fileStep = new ImportFileStep(store, m_fonts, this);
    connect(m_fileStep, &ImportFileStep::chooseFileRequested, this, [this] { chooseFile(); });
    m_targetStep = new ImportTargetStep(store, workspace, m_fonts, this);
    m_mappingStep = new ImportMappingStep(store, m_fonts, this);
    m_previewStep = new ImportPreviewStep(store, m_fonts, this);
    m_steps = new QStackedWidget(this);
    // refresh() uses the step's integer value as the page index. insertWidget appends when the
    // index lies past the end, so pages have to be added in the order of these values, without
    // gaps, for the two to match.
    m_steps->insertWidget(int(ImportStore::Step::File), m_fileStep);
    m_steps->insertWidget(int(ImportStore::Step::Target), m_targetStep);
    m_steps->insertWidget(int(ImportStore::Step::Mapping), m_mappingStep);
    m_steps->insertWidget(int(ImportStore::Step::Preview), m_previewStep);

    // makeFooter() creates the buttons, so it must have run before refresh() is called at the end,
    // as refreshFooter() uses them without a check.
    Column{plainLabel(heading, m_fonts.uiSemibold), grow(m_steps), divider(), makeFooter()}
        .margins(Space::pt16)
        .spacing(Space::pt12)
        .attachTo(this);

    for (auto signal :
         {&ImportStore::stepChanged, &ImportStore::phaseChanged, &ImportStore::sampleChanged,
          &ImportStore::targetChanged, &ImportStore::mappingsReplaced, &ImportStore::newTableColumnsReplaced})
        connect(store, signal, this, &ImportWizardSheet::refresh);
    // Edits of single entries change what the footer and the preview allow.
    connect(store, &ImportStore::mappingChanged, this, &ImportWizardSheet::refresh);
    connect(store, &ImportStore::newTableColumnChanged, this, &ImportWizardSheet::refresh);
    // finished covers acceptance and rejection alike, and the destructor covers a dialog deleted
    // without finishing. When both happen, teardown() is called twice if the store still exists.
    connect(this, &QDialog::finished, this, &ImportWizardSheet::teardownStore);
    refresh();
}

ImportWizardSheet::~ImportWizardSheet()
{
    teardownStore();
}

QWidget *ImportWizardSheet::makeFooter()
{
    m_back = sheetButton(QStringLiteral("Back"));
    m_cancel = sheetButton(QStringLiteral("Cancel"));
    m_next = sheetButton(QStringLiteral("Next"));
    m_import = sheetButton(QStringLiteral("Import"));
    m_cancelRun = sheetButton(QStringLiteral("Cancel"));
    m_done = sheetButton(QStringLiteral("Done"));
    m_close = sheetButton(QStringLiteral("Close"));
    m_tryAgain = sheetButton(QStringLiteral("Try Again"));
    // Two buttons read "Cancel": one closes the sheet while configuring, the other stops a run.
    // The phase decides which is visible, so they never appear together.
    m_footer = Row{m_back, st, m_cancel, m_next, m_import, m_cancelRun, m_done, m_close, m_tryAgain}.emerge(this);
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->goBack();
    });
    connect(m_cancel, &QPushButton::clicked, this, &ImportWizardSheet::closeSheet);
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->advance();
    });
    connect(m_import, &QPushButton::clicked, this, [this] { startAfterConfirmation(); });
    connect(m_cancelRun, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->cancel();
    });
    connect(m_done, &QPushButton::clicked, this, &ImportWizardSheet::closeSheet);
    connect(m_close, &QPushButton::clicked, this, &ImportWizardSheet::closeSheet);
    // A retry takes the same path as the first start, including the confirmation.
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { startAfterConfirmation(); });
    return m_footer;
}

void ImportWizardSheet::refresh()
{
    if (!m_store)
        return;
    const int step = int(m_store->step());
    if (m_steps->currentIndex() != step)
        m_steps->setCurrentIndex(step);
    // Just the visible page is updated. The others may be out of date, which does no harm because
    // stepChanged also leads here and updates a page when it is entered.
    switch (m_store->step()) {
    case ImportStore::Step::File:
        m_fileStep->refresh();
        break;
    case ImportStore::Step::Target:
        m_targetStep->refresh();
        break;
    case ImportStore::Step::Mapping:
        m_mappingStep->refresh();
        break;
    case ImportStore::Step::Preview:
        m_previewStep->refresh();
        break;
    }
    refreshFooter();
}

void ImportWizardSheet::refreshFooter()
{
    const ImportStore::Phase::Kind phase = m_store->phase().kind();
    const ImportStore::Step step = m_store->step();
    const bool configuring = phase == ImportStore::Phase::Kind::Configuring;
    const bool onPreview = step == ImportStore::Step::Preview;
    // The phase is decided first, then the step. Configuring on Target gives Back, Cancel and
    // Next; on File, Back is missing; on Preview, Import replaces Next. A failed run shows Close
    // and Try Again whatever the step.
    m_back->setVisible(configuring && step != ImportStore::Step::File);
    m_cancel->setVisible(configuring);
    m_next->setVisible(configuring && !onPreview);
    m_next->setEnabled(m_store->canContinue());
    m_import->setVisible(configuring && onPreview);
    m_cancelRun->setVisible(phase == ImportStore::Phase::Kind::Running);
    m_done->setVisible(phase == ImportStore::Phase::Kind::Finished);
    m_close->setVisible(phase == ImportStore::Phase::Kind::Failed);
    m_tryAgain->setVisible(phase == ImportStore::Phase::Kind::Failed);
    // Return answers the button that moves on or starts the run.
    m_next->setDefault(m_next->isVisibleTo(this));
    // isVisibleTo() ignores whether the sheet itself is on screen. isVisible() would be false for
    // every button during construction, when refresh() first runs.
    m_import->setDefault(m_import->isVisibleTo(this));
    m_done->setDefault(m_done->isVisibleTo(this));
}

QPushButton *ImportWizardSheet::button(const QString &text) const
{
    for (QPushButton *candidate : m_footer->findChildren<QPushButton *>()) {
        // Text alone is ambiguous because of the two "Cancel" buttons, so a hidden match is passed
        // over. The result is null when no visible button has the text.
        if (candidate->text() == text && candidate->isVisibleTo(this))
            return candidate;
    }
    return nullptr;
}

void ImportWizardSheet::chooseFile()
{
    // The flag is shared with startAfterConfirmation(), so the chooser does not open over a
    // pending question either.
    if (m_busy || !m_store)
        return;
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::OpenFile;
    request.nameFilters = {QStringLiteral("CSV files (*.csv *.tsv *.txt)"), QStringLiteral("All files (*)")};
    m_busy = true;
    whenDone(this, m_seams.fileChooser->choose(this, request),
             [](ImportWizardSheet &sheet, const std::optional<QString> &path) {
                 // The flag is cleared for every answer, including a dismissed chooser, or the
                 // sheet would refuse further requests. No path or an empty one leaves the store's
                 // current file alone. The store is checked again because the answer arrives
                 // later.
                 sheet.m_busy = false;
                 if (path && !path->isEmpty() && sheet.m_store)
                     sheet.m_store->selectFile(*path);
             });
}

void ImportWizardSheet::startAfterConfirmation()
{
    // One question at a time: a second Return while the alert is up does nothing.
    if (m_busy || !m_store)
        return;
    m_busy = true;
    whenDone(this,
             confirmProductionWork(this, m_seams.alertAsker, ProductionConfirmation::tagOf(m_workspace),
                                   ProductionConfirmation::importQuestion(m_store->fileName(),
                                                                          m_store->targetDisplayName())),
             [](ImportWizardSheet &sheet, bool confirmed) {
                 // Declining clears the flag as well, so the user can press Import again; the
                 // store is not touched in that case.
                 sheet.m_busy = false;
                 if (confirmed && sheet.m_store)
                     sheet.m_store->start();
             });
}

void ImportWizardSheet::closeSheet()
{
    // The sheet does not hide or delete itself here. It leaves that to the callback, and without
    // one the click has no effect.
    if (m_onClose)
        m_onClose();
}

void ImportWizardSheet::teardownStore()
{
    if (m_store)
        m_store->teardown();
}

void ImportWizardSheet::keyPressEvent(QKeyEvent *event)
{
    // QDialog rejects on Escape, which would emit finished and tear down the store. Events that
    // ignoresEscape() claims are therefore kept from it, while others, such as Return for the
    // default button, pass through.
    if (!ignoresEscape(event))
        QDialog::keyPressEvent(event);
}

} // namespace pelidor
