/*
 * Shows a running tool's output with a spinner and an elapsed-time counter above it. The owner
 * pushes in lines, a start time and a running flag, in any order; the counter appears once the
 * flag is on and a start time is known. A one-second timer redraws it while the tool runs.
 */
#include "app/backup/ToolRunLogView.h"

#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace pelidor {

ToolRunLogView::ToolRunLogView(const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_spinner(kit::busyIndicator())
    , m_clock(new QLabel)
    , m_log(new QPlainTextEdit)
{
    m_spinner->setAccessibleName(tr("Running"));

    // Fixed-width digits, so the counter does not jitter as it counts.
    QFont clockFont = fonts.mono;
    // pixelSize() is -1 for a font sized in points, so fonts.secondary must be sized in pixels.
    clockFont.setPixelSize(fonts.secondary.pixelSize());
    m_clock->setFont(clockFont);
    kit::setTone(m_clock, kit::Tone::Secondary);
    m_clock->setTextFormat(Qt::PlainText);
    m_clock->setAccessibleName(tr("Elapsed time"));
    m_progressRow = kit::Row{kit::align(Qt::AlignVCenter, m_spinner), kit::align(Qt::AlignVCenter, m_clock), kit::st}
                        .emerge(this);
    m_progressRow->setObjectName(QStringLiteral("progressRow"));

    // One document for the whole tail: the runner keeps it short (200 lines), and a
    // QPlainTextEdit lays out only what is visible.
    m_log->setReadOnly(true);
    // Keeps the output selectable for copying, by mouse and by keyboard, although it cannot be
    // edited.
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setFont(fonts.mono);
    m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_log->setFixedHeight(logAreaHeight);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setAccessibleName(tr("Tool output"));
    m_log->document()->setDocumentMargin(6);

    kit::Column{m_progressRow, m_log}.spacing(kit::Space::pt6).attachTo(this);

    m_clockTimer.setInterval(1000);
    connect(&m_clockTimer, &QTimer::timeout, this, &ToolRunLogView::updateClock);
    m_progressRow->setVisible(false);
}

void ToolRunLogView::setLines(const QStringList &lines)
{
    // Unchanged lines return early, which spares the reader's selection and scroll position. The
    // flag lets the first call through even when it brings an empty list.
    if (m_hasShownLines && lines == m_lines)
        return;
    m_lines = lines;
    m_log->setPlainText(m_lines.join(QLatin1Char('\n')));
    QScrollBar *bar = m_log->verticalScrollBar();
    // The first text stays at its top; later updates jump to the newest line.
    if (m_hasShownLines)
        bar->setValue(bar->maximum());
    m_hasShownLines = true;
}

void ToolRunLogView::setStartedAt(std::optional<QDateTime> startedAt)
{
    m_startedAt = std::move(startedAt);
    updateClock();
}

void ToolRunLogView::setRunning(bool running)
{
    m_running = running;
    m_progressRow->setVisible(running);
    if (running)
        m_clockTimer.start();
    else
        m_clockTimer.stop();
    // Updates at once, so the counter does not wait a second for the first tick and is cleared as
    // soon as the run stops.
    updateClock();
}

QString ToolRunLogView::elapsedText() const
{
    return m_clock->text();
}

// Hours are neither padded nor wrapped: 3725 seconds give 1:02:05, and 90000 give 25:00:00.
QString ToolRunLogView::formatElapsed(qint64 seconds)
{
    // A start time ahead of the clock, as after the system time is set back, shows 0:00:00.
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ToolRunLogView::updateClock()
{
    const bool shown = m_running && m_startedAt;
    m_clock->setVisible(shown);
    if (shown)
        m_clock->setText(formatElapsed(m_startedAt->secsTo(QDateTime::currentDateTimeUtc())));
    else
        m_clock->clear();
}

} // namespace pelidor
