/*
 * Each run clears the old stages, raises the running flag and takes a ticket, which the
 * continuation checks before it publishes anything. Both setters signal only on a real change.
 */
#include "app/connections/TestConnectionModel.h"

#include "app/base/WhenDone.h"
#include "core/driver/ConnectionTester.h"

namespace pelidor {

TestConnectionModel::TestConnectionModel(QObject *parent) : QObject(parent) {}

TestConnectionModel::~TestConnectionModel() = default;

void TestConnectionModel::run(const ConnectionDraft &draft, std::shared_ptr<const DatabaseDriver> driver,
                              ConnectionTuning tuning)
{
    std::optional<ConnectionConfig> config = draft.makeConfig();
    // Returning before any state is touched keeps the earlier stages, and a test still under way
    // stays current.
    if (!config)
        return;
    setStages({});
    setRunning(true);
    // A stopped test ends in a CancellationError, which shows nothing: the sheet has moved on.
    const KeptTask::Ticket ticket = m_testTask.start();
    whenDone(this,
             ConnectionTester::test(std::move(driver), std::move(*config), draft.secretValues.connectionSecrets(),
                                    tuning, ticket.token),
             [ticket](TestConnectionModel &model, QList<ConnectionTestStage> stages) {
                 // If a second run starts before the first ends, the first result stops here and
                 // the running flag stays up for the second.
                 if (!model.m_testTask.isCurrent(ticket))
                     return;
                 model.m_testTask.finish(ticket);
                 // Stages go first, so a listener to runningChanged already finds the result.
                 model.setStages(std::move(stages));
                 model.setRunning(false);
             });
}

void TestConnectionModel::cancel()
{
    // The flag is lowered here because the dropped result returns before it would do so.
    m_testTask.cancel();
    setRunning(false);
}

void TestConnectionModel::setStages(QList<ConnectionTestStage> stages)
{
    if (m_stages == stages)
        return;
    m_stages = std::move(stages);
    Q_EMIT stagesChanged();
}

void TestConnectionModel::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT runningChanged();
}

} // namespace pelidor
