#include "app/connections/TestConnectionModel.h"

#include "core/driver/ConnectionTester.h"
#include "core/util/CancellationError.h"

namespace pelidor {

TestConnectionModel::TestConnectionModel(QObject *parent) : QObject(parent) {}

TestConnectionModel::~TestConnectionModel() = default;

void TestConnectionModel::run(const ConnectionDraft &draft, std::shared_ptr<const DatabaseDriver> driver,
                              ConnectionTuning tuning)
{
    std::optional<ConnectionConfig> config = draft.makeConfig();
    if (!config)
        return;
    setStages({});
    setRunning(true);
    perform(QPointer(this), m_testTask.start(), std::move(driver), std::move(*config),
            draft.secretValues.connectionSecrets(), tuning);
}

void TestConnectionModel::cancel()
{
    m_testTask.cancel();
    setRunning(false);
}

QCoro::Task<> TestConnectionModel::perform(QPointer<TestConnectionModel> self, KeptTask::Ticket ticket,
                                           std::shared_ptr<const DatabaseDriver> driver, ConnectionConfig config,
                                           ConnectionSecrets secrets, ConnectionTuning tuning)
{
    QList<ConnectionTestStage> stages;
    try {
        stages = co_await ConnectionTester::test(std::move(driver), std::move(config), std::move(secrets), tuning,
                                                 ticket.token);
    } catch (const CancellationError &) {
        co_return; // stopped: the sheet has already moved on
    }
    if (!self || !self->m_testTask.isCurrent(ticket))
        co_return;
    self->m_testTask.finish(ticket);
    self->setStages(std::move(stages));
    self->setRunning(false);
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
