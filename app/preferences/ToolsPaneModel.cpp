#include "app/preferences/ToolsPaneModel.h"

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

bool ToolsPaneModel::anyToolMissing() const
{
    for (const ExternalTool tool : allExternalTools) {
        if (!m_located.contains(tool))
            return true;
    }
    return false;
}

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
    detect(m_detection.start());
}

QCoro::Task<> ToolsPaneModel::detect(KeptTask::Ticket ticket)
{
    // The wait lets a burst of keystrokes end before anything is probed; a newer run or a
    // hidden pane cuts it short through the ticket, which also outlives this model.
    co_await sleepFor(detectionDelay, ticket.token);
    if (ticket.stopRequested() || !m_store)
        co_return;
    const ToolLocator locator = m_makeLocator(m_store->currentToolOverrides());
    QHash<ExternalTool, QString> found;
    try {
        found = co_await runInBackground([locator] {
            QHash<ExternalTool, QString> paths;
            for (const ExternalTool tool : allExternalTools) {
                if (const std::optional<QString> path = locator.locate(tool))
                    paths.insert(tool, *path);
            }
            return paths;
        });
    } catch (...) {
        // A probe that throws finds nothing; the run still completes.
    }
    if (ticket.stopRequested() || !m_detection.isCurrent(ticket))
        co_return;
    m_detection.finish(ticket);
    m_located = std::move(found);
    m_hasLocated = true;
    Q_EMIT detectionChanged();
}

} // namespace pelidor
