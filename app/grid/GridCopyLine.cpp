/*
 * Runs one copy at a time behind a busy line that starts hidden. run() starts the copy and hooks
 * its end to finish(), which writes the clipboard and raises an alert; cancel() or a newer run()
 * cuts it off. The stop source marks a copy as running, and the generation number tells a current
 * answer from a stale one.
 */
#include "app/grid/GridCopyLine.h"

#include "app/base/WhenDone.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"

#include <QLabel>
#include <QPushButton>

namespace pelidor {

GridCopyLine::GridCopyLine(AppSeams seams, QWidget *parent)
    : QFrame(parent)
    , m_seams(std::move(seams))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
{
    const QString text = QStringLiteral("Reading whole values for the copy…");
    auto *busy = kit::busyIndicator();
    busy->setAccessibleName(text);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &GridCopyLine::cancel);
    kit::Row{busy, new QLabel(text), kit::st, m_cancel}.margins(10, 2).spacing(kit::Space::pt6).attachTo(this);
    hide();
}

GridCopyLine::~GridCopyLine()
{
    cancel();
}

QCoro::Task<> GridCopyLine::run(Copy copy)
{
    cancel();
    m_stop.emplace();
    // A run raises the number twice, here and in cancel(): from 0 the first copy gets 2 and the
    // next gets 4, so a late answer carrying 2 no longer matches.
    const quint64 generation = ++m_generation;
    QCoro::Task<CopyOutcome> task = copy(m_stop->get_token());
    QCoro::Task<> wait = whenDone(
        this, std::move(task),
        [generation](GridCopyLine &line, CopyOutcome outcome) {
            // Tested before anything is touched, or a stale answer would clear the newer copy's
            // stop source and hide its line.
            if (line.m_generation != generation)
                return;
            // Emptied before run() tests it, which keeps the line hidden for a copy that finishes
            // at once.
            line.m_stop.reset();
            line.hide();
            line.finish(outcome);
        },
        [generation](GridCopyLine &line, std::exception_ptr error) {
            if (line.m_generation != generation)
                return;
            line.m_stop.reset();
            line.hide();
            if (!isCancellation(error))
                line.tell(AlertQuestion::failure(QStringLiteral("Cannot Copy"), errorDescription(error)));
        });
    // A copy that needed no read is done already; only a read shows the line.
    if (m_stop && m_generation == generation)
        show();
    return wait;
}

void GridCopyLine::tell(AlertQuestion question)
{
    whenDone(this, m_seams.alertAsker->ask(window(), std::move(question)), [](GridCopyLine &, int) {});
}

void GridCopyLine::cancel()
{
    // The copy's read stops and its answer is dropped: nothing reaches the clipboard.
    if (m_stop)
        m_stop->request_stop();
    m_stop.reset();
    ++m_generation;
    hide();
}

void GridCopyLine::finish(const CopyOutcome &outcome)
{
    if (outcome.text)
        m_seams.clipboard->setText(*outcome.text);
    if (const std::optional<QString> note = outcome.note()) {
        const QString title = outcome.isRefused() ? QStringLiteral("Not Copied") : QStringLiteral("Copied Cut Values");
        tell(AlertQuestion::failure(title, *note));
    }
}

} // namespace pelidor
