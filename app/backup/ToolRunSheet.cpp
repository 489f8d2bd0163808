#include "app/backup/ToolRunSheet.h"

#include "app/backup/ToolRunLogView.h"
#include "app/base/SystemSymbol.h"
#include "app/base/WhenDone.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelidor {

namespace {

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

QVBoxLayout *pageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}

} // namespace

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

void ToolRunSheet::setUp(const QString &title, const QString &connectionName, QWidget *configurePage)
{
    setWindowTitle(title);
    auto *header = new QVBoxLayout;
    header->setSpacing(2);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(m_fonts.uiSemibold);
    header->addWidget(titleLabel);
    if (!connectionName.isEmpty())
        header->addWidget(secondaryLabel(connectionName, this));

    m_pages = new QStackedWidget(this);
    m_pages->insertWidget(ConfigurePage, configurePage);
    m_pages->insertWidget(PreparingPage, makePreparingPage());
    m_pages->insertWidget(ReviewPage, makeReviewPage());
    m_pages->insertWidget(RunningPage, makeRunningPage());
    m_pages->insertWidget(FinishedPage, makeFinishedPage());
    m_pages->insertWidget(FailedPage, makeFailedPage());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(m_pages);

    connect(m_store, &ExternalToolStore::phaseChanged, this, &ToolRunSheet::refresh);
    connect(m_store, &ExternalToolStore::changed, this, &ToolRunSheet::refresh);
    connect(m_store, &ExternalToolStore::logTailChanged, this, &ToolRunSheet::refreshLog);
    refresh();
}

QWidget *ToolRunSheet::makePreparingPage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page);
    m_preparingLabel = new QLabel(page);
    m_preparingLabel->setTextFormat(Qt::PlainText);
    auto *progress = new QProgressBar(page);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setAccessibleName(tr("Preparing"));
    layout->addWidget(m_preparingLabel);
    layout->addWidget(progress);
    layout->addStretch();
    QHBoxLayout *row = buttonRow(layout);
    connect(addButton(row, QStringLiteral("Cancel")), &QPushButton::clicked, this, &ToolRunSheet::closeSheet);
    return page;
}

QWidget *ToolRunSheet::makeReviewPage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page);
    auto *intro = new QLabel(QStringLiteral("This exact command will run:"), page);
    intro->setTextFormat(Qt::PlainText);
    m_commandText = new QPlainTextEdit(page);
    m_commandText->setReadOnly(true);
    m_commandText->setFont(m_fonts.mono);
    m_commandText->setMaximumHeight(120);
    m_commandText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_commandText->document()->setDocumentMargin(8);
    m_commandText->setAccessibleName(QStringLiteral("Command"));
    layout->addWidget(intro);
    layout->addWidget(m_commandText);
    layout->addWidget(secondaryLabel(QStringLiteral("The password is passed via the PGPASSWORD environment variable "
                                                    "— it is never part of the command."),
                                     page));
    QHBoxLayout *row = buttonRow(layout, false);
    addBackButton(row);
    connect(addButton(row, QStringLiteral("Copy Command")), &QPushButton::clicked, this, &ToolRunSheet::copyCommand);
    connect(addButton(row, QStringLiteral("Run"), true), &QPushButton::clicked, this,
            [this] { runAfterConfirmation(); });
    return page;
}

QWidget *ToolRunSheet::makeRunningPage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page);
    m_runningLog = new ToolRunLogView(m_fonts, page);
    layout->addWidget(m_runningLog);
    QHBoxLayout *row = buttonRow(layout);
    connect(addButton(row, QStringLiteral("Cancel")), &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->cancel();
    });
    return page;
}

QWidget *ToolRunSheet::makeFinishedPage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page);
    m_finishedLabel = new QLabel(page);
    m_finishedLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(withSymbol("checkmark.circle", m_finishedLabel, page));
    // A sheet left taller by an earlier page keeps the message beside its symbol.
    layout->addStretch();
    QHBoxLayout *row = buttonRow(layout);
    addFinishedButtons(row);
    connect(addButton(row, QStringLiteral("Done"), true), &QPushButton::clicked, this, &ToolRunSheet::closeSheet);
    return page;
}

QWidget *ToolRunSheet::makeFailedPage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page);
    m_failureText = new QLabel(page);
    m_failureText->setTextFormat(Qt::PlainText);
    m_failureText->setWordWrap(true);
    m_failureText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = m_failureText->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x37, 0x2f));
    m_failureText->setPalette(red);
    layout->addWidget(withSymbol("exclamationmark.triangle", m_failureText, page));
    m_failureLog = new ToolRunLogView(m_fonts, page);
    layout->addWidget(m_failureLog);
    QHBoxLayout *row = buttonRow(layout, false);
    addBackButton(row);
    m_showFullLog = addButton(row, QStringLiteral("Show Full Log"));
    connect(m_showFullLog, &QPushButton::clicked, this, [this] {
        if (m_store)
            reveal(m_store->failureLogURL());
    });
    connect(addButton(row, QStringLiteral("Close")), &QPushButton::clicked, this, &ToolRunSheet::closeSheet);
    return page;
}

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
        if (m_commandText->toPlainText() != command)
            m_commandText->setPlainText(command);
        break;
    }
    case RunningPage:
        m_runningLog->setStartedAt(m_store->startedAt());
        m_runningLog->setRunning(true);
        break;
    case FinishedPage:
        m_finishedLabel->setText(finishedText());
        break;
    case FailedPage:
        m_failureText->setText(phase.message);
        m_showFullLog->setVisible(m_store->failureLogURL().has_value());
        break;
    }
    refreshLog();
    if (m_pages->currentIndex() != page) {
        m_pages->setCurrentIndex(page);
        // Only the page on show counts for the sheet's size and for Return.
        for (int i = 0; i < m_pages->count(); ++i)
            m_pages->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                              i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        for (QPushButton *button : findChildren<QPushButton *>())
            button->setDefault(button->property("pelidorDefault").toBool()
                               && m_pages->currentWidget()->isAncestorOf(button));
        adjustSize();
    }
}

void ToolRunSheet::refreshLog()
{
    if (!m_store)
        return;
    m_runningLog->setLines(m_store->logTail());
    m_failureLog->setLines(m_store->logTail());
    m_failureLog->setVisible(!m_store->logTail().isEmpty());
}

QPushButton *ToolRunSheet::button(const QString &text) const
{
    for (QPushButton *candidate : m_pages->currentWidget()->findChildren<QPushButton *>()) {
        if (candidate->text() == text && !candidate->isHidden())
            return candidate;
    }
    return nullptr;
}

QString ToolRunSheet::phaseText() const
{
    static const char *const names[] = {"configuring", "preparing", "reviewing", "running", "finished", "failed"};
    return QString::fromLatin1(names[m_pages->currentIndex()]);
}

void ToolRunSheet::addFinishedButtons(QHBoxLayout *) {}

void ToolRunSheet::addBackButton(QHBoxLayout *row)
{
    connect(addButton(row, QStringLiteral("Back")), &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->backToConfigure();
    });
    row->addStretch();
}

QCoro::Task<bool> ToolRunSheet::confirmRun()
{
    co_return true;
}

void ToolRunSheet::closeSheet()
{
    if (m_onClose)
        m_onClose();
}

QLabel *ToolRunSheet::secondaryLabel(const QString &text, QWidget *parent) const
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(m_fonts.secondary);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QHBoxLayout *ToolRunSheet::buttonRow(QVBoxLayout *page, bool trailing) const
{
    auto *row = new QHBoxLayout;
    if (trailing)
        row->addStretch();
    page->addSpacing(6);
    page->addLayout(row);
    return row;
}

QPushButton *ToolRunSheet::addButton(QHBoxLayout *row, const QString &text, bool isDefault) const
{
    auto *button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setProperty("pelidorDefault", isDefault);
    row->addWidget(button);
    return button;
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
        sheet.m_confirming = false;
        if (confirmed && sheet.m_store && sheet.m_store->phase().is(ToolRunPhase::Kind::Reviewing))
            sheet.runStore();
    });
}

void ToolRunSheet::keyPressEvent(QKeyEvent *event)
{
    // No button of these sheets answers the cancel key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace pelidor
