/*
 * Walks the user through a run of an external program, with one stacked page per phase of the
 * store. Button presses go to the store, a seam or the close action; the store's signals come back
 * to refresh(), which fills the page for the current phase and switches to it. New output takes
 * the shorter path through refreshLog(). A subclass constructs the base, builds its form and then
 * calls setUp(), which must come before anything that touches the pages. The store is held weakly,
 * so handlers check it before use.
 */
#include "app/backup/ToolRunSheet.h"

#include "app/backup/ToolRunLogView.h"
#include "app/base/TextStyles.h"
#include "app/base/WhenDone.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SheetPage.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace pelidor {

using namespace kit;

namespace {

// The values are positions in the stack: setUp() inserts the pages in this order and phaseText()
// indexes its names by it, so a new page must go to the same place in all three.
enum Page { ConfigurePage, PreparingPage, ReviewPage, RunningPage, FinishedPage, FailedPage };

Page pageOf(ToolRunPhase::Kind kind)
{
    switch (kind) {
    case ToolRunPhase::Kind::Configuring:
        return ConfigurePage;
    case ToolRunPhase::Kind::Preparing:
        return PreparingPage;
    case ToolRunPhase::Kind::Reviewing:
        return ReviewPage;
    case ToolRunPhase::Kind::Running:
        return RunningPage;
    case ToolRunPhase::Kind::Finished:
        return FinishedPage;
    case ToolRunPhase::Kind::Failed:
        break;
    }
    return FailedPage;
}

// A page of the sheet: its content 6 points apart at the top, then its row of buttons 12 points
// below it, at the foot of a sheet left taller by an earlier page.
QWidget *page(std::initializer_list<LayoutItem> content, const Row &buttons, QWidget *parent)
{
    auto *made = new QWidget(parent);
    QVBoxLayout *layout = Column(content).spacing(Space::pt6).attachTo(made);
    // The stretch takes up spare height so that the buttons stay at the foot; the 6 points added
    // below it join the column's own 6 to make 12.
    layout->addStretch();
    layout->addSpacing(pixels(Space::pt6, made->font()));
    layout->addLayout(buttons.build(made->font()));
    return made;
}

} // namespace

// Only stores what it is given and sets the width and font. The pages wait for setUp() because
// building and filling them calls virtual methods, and those reach the subclass only once its own
// constructor is running.
ToolRunSheet::ToolRunSheet(ExternalToolStore *store, const AppFonts &fonts, AppSeams seams,
                           std::function<void()> onClose, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_fonts(fonts)
    , m_seams(std::move(seams))
    , m_onClose(std::move(onClose))
{
    setFixedWidth(sheetWidth);
    setFont(m_fonts.ui);
}

// Call once, from the subclass, after the widgets that refreshForm() touches exist, since the
// refresh() at the end may call it. The stack becomes the parent of configurePage and so owns it.
void ToolRunSheet::setUp(const QString &title, const QString &connectionName, QWidget *configurePage)
{
    setWindowTitle(title);

    m_pages = new QStackedWidget(this);
    // insertWidget() appends when the index is past the end, so each index holds only because the
    // pages go in by ascending value.
    m_pages->insertWidget(ConfigurePage, configurePage);
    m_pages->insertWidget(PreparingPage, makePreparingPage());
    m_pages->insertWidget(ReviewPage, makeReviewPage());
    m_pages->insertWidget(RunningPage, makeRunningPage());
    m_pages->insertWidget(FinishedPage, makeFinishedPage());
    m_pages->insertWidget(FailedPage, makeFailedPage());
    // The form is the page on show from the start, with no switch to it: shown here, Return
    // presses its Continue… before the user has ever gone Back to it.
    showSheetPage(m_pages, ConfigurePage);

    LayoutItem connection;
    if (!connectionName.isEmpty())
        connection = secondaryLabel(connectionName);
    Column{
        Column{plainLabel(title, m_fonts.uiSemibold), connection}.spacing(Space::pt2),
        m_pages,
    }
        .margins(Space::pt16)
        .spacing(Space::pt12)
        .attachTo(this);

    connect(m_store, &ExternalToolStore::phaseChanged, this, &ToolRunSheet::refresh);
    connect(m_store, &ExternalToolStore::changed, this, &ToolRunSheet::refresh);
    connect(m_store, &ExternalToolStore::logTailChanged, this, &ToolRunSheet::refreshLog);
    // Takes in the phase the store is already in, so a sheet made during a run starts on the
    // running page.
    refresh();
}

QWidget *ToolRunSheet::makePreparingPage()
{
    m_preparingLabel = plainLabel(QString(), m_fonts.ui);
    BusyIndicator *progress = busyIndicator();
    progress->setAccessibleName(tr("Preparing"));
    QPushButton *cancel = sheetButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &ToolRunSheet::closeSheet);
    return page({Row{progress, grow(m_preparingLabel)}}, Row{st, cancel}, this);
}

QWidget *ToolRunSheet::makeReviewPage()
{
    m_commandText = new QPlainTextEdit;
    m_commandText->setReadOnly(true);
    m_commandText->setFont(m_fonts.mono);
    m_commandText->setMaximumHeight(120);
    m_commandText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_commandText->document()->setDocumentMargin(8);
    m_commandText->setAccessibleName(QStringLiteral("Command"));
    QPushButton *copy = sheetButton(QStringLiteral("Copy Command"));
    connect(copy, &QPushButton::clicked, this, &ToolRunSheet::copyCommand);
    QPushButton *run = sheetButton(QStringLiteral("Run"), true);
    connect(run, &QPushButton::clicked, this, [this] { runAfterConfirmation(); });
    m_reviewNote = noteLabel();
    // The row is kept beside its label because refresh() hides the row, and the symbol goes with
    // the text.
    m_reviewNoteRow = withSymbol("exclamationmark.triangle", m_reviewNote);
    m_cancelledText = noteLabel();
    m_cancelledRow = withSymbol("exclamationmark.triangle", m_cancelledText);
    return page(
        {
            m_cancelledRow,
            plainLabel(QStringLiteral("This exact command will run:"), m_fonts.ui),
            m_commandText,
            m_reviewNoteRow,
            secondaryLabel(QStringLiteral("The password is passed via the PGPASSWORD environment variable "
                                          "— it is never part of the command.")),
        },
        Row{makeBackButton(), st, copy, run}, this);
}

QWidget *ToolRunSheet::makeRunningPage()
{
    m_runningLog = new ToolRunLogView(m_fonts);
    QPushButton *cancel = sheetButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Unlike Cancel on the preparing page, which closes the sheet, this asks the store to stop
        // and leaves the sheet open; the next page comes with the phase the store then reports.
        if (m_store)
            m_store->cancel();
    });
    return page({m_runningLog}, Row{st, cancel}, this);
}

QWidget *ToolRunSheet::makeFinishedPage()
{
    m_finishedLabel = plainLabel(QString(), m_fonts.ui);
    m_finishedRow = withSymbol("checkmark.circle", m_finishedLabel);
    // A run that went past errors reads as a failure does, with its output and its log at hand.
    m_finishedErrorsLabel = failureLabel();
    m_finishedErrorsRow = withSymbol("exclamationmark.triangle", m_finishedErrorsLabel);
    m_finishedLog = new ToolRunLogView(m_fonts);
    m_finishedShowFullLog = makeShowFullLogButton();
    LayoutItem extra;
    // Called once, while setUp() runs, so an override can rely only on what the subclass made
    // before that.
    if (QPushButton *button = finishedButton())
        extra = button;
    QPushButton *done = sheetButton(QStringLiteral("Done"), true);
    connect(done, &QPushButton::clicked, this, &ToolRunSheet::closeSheet);
    return page({m_finishedRow, m_finishedErrorsRow, m_finishedLog}, Row{st, extra, m_finishedShowFullLog, done}, this);
}

QWidget *ToolRunSheet::makeFailedPage()
{
    m_failureText = failureLabel();
    m_failureLog = new ToolRunLogView(m_fonts);
    m_showFullLog = makeShowFullLogButton();
    QPushButton *closeButton = sheetButton(QStringLiteral("Close"));
    connect(closeButton, &QPushButton::clicked, this, &ToolRunSheet::closeSheet);
    return page({withSymbol("exclamationmark.triangle", m_failureText), m_failureLog},
                Row{makeBackButton(), st, m_showFullLog, closeButton}, this);
}

QLabel *ToolRunSheet::noteLabel() const
{
    QLabel *label = plainLabel(QString(), m_fonts.ui);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel *ToolRunSheet::failureLabel() const
{
    QLabel *label = noteLabel();
    setTextColor(label, TextStyles::red());
    return label;
}

QPushButton *ToolRunSheet::makeShowFullLogButton()
{
    QPushButton *button = sheetButton(QStringLiteral("Show Full Log"));
    connect(button, &QPushButton::clicked, this, [this] {
        if (m_store)
            reveal(m_store->failureLogURL());
    });
    return button;
}

// Fills only the widgets of the current phase's page; apart from the logs, the others keep their
// old contents until their phase comes round. It runs on both phaseChanged and changed, so each
// step must bear being repeated within a phase.
void ToolRunSheet::refresh()
{
    if (!m_store)
        return;
    const ToolRunPhase &phase = m_store->phase();
    const Page page = pageOf(phase.kind);
    switch (page) {
    case ConfigurePage:
        refreshForm();
        break;
    case PreparingPage:
        m_preparingLabel->setText(preparingText());
        break;
    case ReviewPage: {
        const QString command = m_store->command() ? m_store->command()->displayString() : QString();
        // Setting the text resets the cursor, selection and scroll position, so an unchanged
        // command is left alone when the store signals something else.
        if (m_commandText->toPlainText() != command)
            m_commandText->setPlainText(command);
        const QString note = reviewNote();
        m_reviewNote->setText(shownText(note));
        m_reviewNoteRow->setVisible(!note.isEmpty());
        // What a cancelled run left, above the command it ran.
        m_cancelledText->setText(shownText(phase.message));
        m_cancelledRow->setVisible(!phase.message.isEmpty());
        break;
    }
    case RunningPage:
        m_runningLog->setStartedAt(m_store->startedAt());
        m_runningLog->setRunning(true);
        break;
    case FinishedPage: {
        // An unclean finish shows the red row and, if a log was kept, its button; a clean one
        // shows the check mark row and no log button.
        const bool errors = phase.finishedUncleanly();
        (errors ? m_finishedErrorsLabel : m_finishedLabel)->setText(finishedText());
        m_finishedRow->setVisible(!errors);
        m_finishedErrorsRow->setVisible(errors);
        m_finishedShowFullLog->setVisible(errors && m_store->failureLogURL().has_value());
        break;
    }
    case FailedPage:
        m_failureText->setText(shownText(phase.message));
        m_showFullLog->setVisible(m_store->failureLogURL().has_value());
        break;
    }
    // The logs are filled, and shown or hidden, before the switch so that adjustSize() measures
    // the page as it will appear.
    refreshLog();
    // Within one phase there is no switch; a change of height then reaches the sheet through the
    // LayoutRequest in event().
    if (m_pages->currentIndex() != page) {
        showSheetPage(m_pages, page);
        adjustSize();
    }
}

void ToolRunSheet::refreshLog()
{
    if (!m_store)
        return;
    // All three views get the tail whatever the page, so the outcome pages already hold the output
    // when the run ends.
    m_runningLog->setLines(m_store->logTail());
    m_failureLog->setLines(m_store->logTail());
    m_failureLog->setVisible(!m_store->logTail().isEmpty());
    m_finishedLog->setLines(m_store->logTail());
    m_finishedLog->setVisible(m_store->phase().finishedUncleanly() && !m_store->logTail().isEmpty());
}

QAbstractButton *ToolRunSheet::button(const QString &text) const
{
    for (QAbstractButton *candidate : m_pages->currentWidget()->findChildren<QAbstractButton *>()) {
        // isHidden() is true for a button hidden itself, such as Show Full Log without a log,
        // while a button merely under a sheet that is not on screen can still be found.
        if (candidate->text() == text && !candidate->isHidden())
            return candidate;
    }
    return nullptr;
}

QString ToolRunSheet::phaseText() const
{
    // In the order of Page: index 3, the running page, gives "running". This tells the page on
    // show, which refresh() keeps in step with the store.
    static const char *const names[] = {"configuring", "preparing", "reviewing", "running", "finished", "failed"};
    return QString::fromLatin1(names[m_pages->currentIndex()]);
}

QString ToolRunSheet::reviewNote() const
{
    return {};
}

QPushButton *ToolRunSheet::finishedButton()
{
    return nullptr;
}

QPushButton *ToolRunSheet::makeBackButton()
{
    QPushButton *back = sheetButton(QStringLiteral("Back"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->backToConfigure();
    });
    return back;
}

QCoro::Task<bool> ToolRunSheet::confirmRun()
{
    co_return true;
}

void ToolRunSheet::closeSheet()
{
    // Calling an empty std::function throws, so a sheet made without a close action skips the
    // call.
    if (m_onClose)
        m_onClose();
}

QLabel *ToolRunSheet::secondaryLabel(const QString &text) const
{
    // The kit:: is needed: inside the class the plain name finds this method and not the kit's
    // function.
    QLabel *label = kit::secondaryLabel(text, m_fonts.secondary);
    label->setWordWrap(true);
    return label;
}

void ToolRunSheet::reveal(const std::optional<QString> &path) const
{
    if (path && m_seams.folderRevealer)
        m_seams.folderRevealer->reveal(*path);
}

void ToolRunSheet::copyCommand()
{
    if (m_store && m_store->command() && m_seams.clipboard)
        m_seams.clipboard->setText(m_store->command()->displayString());
}

void ToolRunSheet::runAfterConfirmation()
{
    // One question at a time: a second Return while the alert is up does nothing.
    if (m_confirming || !m_store)
        return;
    m_confirming = true;
    whenDone(this, confirmRun(), [](ToolRunSheet &sheet, bool confirmed) {
        // The answer may come much later: the store can be gone or past the review by then, and a
        // yes must not start a run from another phase. The flag is cleared first, so after a no
        // the Run button works again.
        sheet.m_confirming = false;
        if (confirmed && sheet.m_store && sheet.m_store->phase().is(ToolRunPhase::Kind::Reviewing))
            sheet.runStore();
    });
}

bool ToolRunSheet::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    // The lines of a page come and go with the store (a scope's list, the dump's kind, a refusal
    // that wraps): once the layout has taken them in, the sheet fits the page as it is now.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        adjustSize();
    return handled;
}

// QDialog closes itself on Escape, so that key must not reach it; Return does, and presses the
// default button.
void ToolRunSheet::keyPressEvent(QKeyEvent *event)
{
    // No button of these sheets answers the cancel key.
    if (!ignoresEscape(event))
        QDialog::keyPressEvent(event);
}

} // namespace pelidor
