/*
 * Searches for the external tools in the background and keeps the latest result for a view to
 * read. restart() takes a ticket and waits, locate() probes off the calling thread, and finish()
 * stores the result and emits detectionChanged. The ticket is checked after the wait and again
 * after the probe, so a superseded run changes nothing. A run starts on activation or when the
 * tool paths change while the model is active.
 */
#include "app/preferences/ToolsPaneModel.h"

#include "app/base/WhenDone.h"
#include "core/persistence/PreferencesStore.h"
#include "core/util/Background.h"
#include "core/util/CancellableSleep.h"

namespace pelidor {

ToolsPaneModel::ToolsPaneModel(PreferencesStore *store, LocatorFactory makeLocator, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_makeLocator(makeLocator ? std::move(makeLocator) : LocatorFactory(&ToolsPaneModel::standardLocator))
{
    connect(store, &PreferencesStore::toolPathsChanged, this, &ToolsPaneModel::restart);
}

ToolLocator ToolsPaneModel::standardLocator(const ToolPathOverrides &overrides)
{
    return ToolLocator{overrides, qEnvironmentVariable("PATH")};
}

// Also true before the first run has finished, when m_located is still empty; only m_hasLocated
// tells "not found" from "not searched yet".
bool ToolsPaneModel::anyToolMissing() const
{
    for (const ExternalTool tool : allExternalTools) {
        if (!m_located.contains(tool))
            return true;
    }
    return false;
}

// The order of the checks matters. Nothing resets m_hasLocated, so "Checking…" appears only until
// the first run completes; during later runs the previous result stays on view.
ToolsPaneModel::DetectionLabel ToolsPaneModel::detectionLabel(ExternalTool tool) const
{
    if (const auto found = m_located.constFind(tool); found != m_located.cend())
        return {Symbol::Checkmark, found.value(), Tone::Secondary};
    if (m_hasLocated)
        return {Symbol::Warning, QStringLiteral("Not found"), Tone::Orange};
    return {Symbol::Hourglass, QStringLiteral("Checking…"), Tone::Secondary};
}

void ToolsPaneModel::setActive(bool active)
{
    // Without this check, a second activation would throw away a search in progress and begin
    // again.
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        restart();
    else
        m_detection.cancel();
}

void ToolsPaneModel::restart()
{
    if (!m_active)
        return;
    // The wait lets a burst of keystrokes end before anything is probed; a newer run or a
    // hidden pane cuts it short through the ticket.
    const KeptTask::Ticket ticket = m_detection.start();
    // The bool from the wait is ignored, because the ticket alone decides whether this run goes
    // on.
    whenDone(this, sleepFor(detectionDelay, ticket.token), [ticket](ToolsPaneModel &model, bool) {
        if (model.m_detection.isCurrent(ticket) && model.m_store)
            model.locate(ticket);
    });
}

void ToolsPaneModel::locate(const KeptTask::Ticket &ticket)
{
    // The overrides are read after the wait, so they include the last keystroke. The worker gets
    // its own copy of the locator and touches neither the model nor the store.
    const ToolLocator locator = m_makeLocator(m_store->currentToolOverrides());
    whenDone(
        this, runInBackground([locator] {
            QHash<ExternalTool, QString> paths;
            // A tool that is not found gets no entry, and that absence is what detectionLabel()
            // and anyToolMissing() go by.
            for (const ExternalTool tool : allExternalTools) {
                if (const std::optional<QString> path = locator.locate(tool))
                    paths.insert(tool, *path);
            }
            return paths;
        }),
        [ticket](ToolsPaneModel &model, QHash<ExternalTool, QString> found) { model.finish(ticket, std::move(found)); },
        // A probe that throws finds nothing; the run still completes.
        [ticket](ToolsPaneModel &model, std::exception_ptr) { model.finish(ticket, {}); });
}

void ToolsPaneModel::finish(const KeptTask::Ticket &ticket, QHash<ExternalTool, QString> found)
{
    // If a path edit starts run 2 while run 1 is still probing, run 1 arrives here with an
    // outdated ticket and its result is dropped.
    if (!m_detection.isCurrent(ticket))
        return;
    m_detection.finish(ticket);
    // Both fields must be set before the signal, since a connected view reads them back through
    // detectionLabel() while handling it.
    m_located = std::move(found);
    m_hasLocated = true;
    Q_EMIT detectionChanged();
}

} // namespace pelidor
