#include "app/sqleditor/SQLTabConfirmations.h"

#include "app/base/AlertAsker.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor::SQLTabConfirmations {

namespace {

const QString productionPrefix = QStringLiteral("This connection is tagged Production. ");

bool isProduction(const QPointer<ConnectionWorkspace> &workspace)
{
    return workspace && workspace->environmentTag() == EnvironmentTag::Production;
}

QCoro::Task<> askThenProceed(Anchor anchor, std::shared_ptr<AlertAsker> asker, AlertQuestion question,
                             std::function<void()> proceed)
{
    const int answer = co_await asker->ask(anchor.widget(), std::move(question));
    if (answer == 0 && proceed)
        proceed();
}

} // namespace

AlertQuestion discardQuestion(qint64 editCount)
{
    return AlertQuestion{QStringLiteral("Running again discards %1 staged result edit(s)").arg(editCount),
                         QStringLiteral("Persist them first (results footer) if you want to keep them."),
                         {AlertButton{QStringLiteral("Discard and Run"), AlertButton::Role::Destructive},
                          AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                         AlertQuestion::Icon::Warning};
}

AlertQuestion productionRunQuestion(qint64 statementCount)
{
    return AlertQuestion{QStringLiteral("Run against a production database?"),
                         productionPrefix
                             + QStringLiteral("%1 statement(s) in this run can modify data or schema.")
                                   .arg(statementCount),
                         {AlertButton{QStringLiteral("Run"), AlertButton::Role::Default},
                          AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                         AlertQuestion::Icon::Warning};
}

AlertQuestion productionPersistQuestion(qint64 editCount)
{
    return AlertQuestion{QStringLiteral("Persist to a production database?"),
                         productionPrefix + QStringLiteral("%1 staged result edit(s) will be written.").arg(editCount),
                         {AlertButton{QStringLiteral("Persist"), AlertButton::Role::Default},
                          AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                         AlertQuestion::Icon::Warning};
}

SQLEditorStore::Confirmation discardResults(Anchor anchor, std::shared_ptr<AlertAsker> asker)
{
    return [anchor, asker](qint64 count, std::function<void()> proceed) {
        askThenProceed(anchor, asker, discardQuestion(count), std::move(proceed));
    };
}

SQLEditorStore::Confirmation mutatingRun(Anchor anchor, std::shared_ptr<AlertAsker> asker,
                                         QPointer<ConnectionWorkspace> workspace)
{
    return [anchor, asker, workspace](qint64 count, std::function<void()> proceed) {
        // The tag as it is now: a connection no longer tagged production runs without asking.
        if (workspace && !isProduction(workspace)) {
            proceed();
            return;
        }
        askThenProceed(anchor, asker, productionRunQuestion(count), std::move(proceed));
    };
}

QCoro::Task<bool> persistOnProduction(Anchor anchor, std::shared_ptr<AlertAsker> asker,
                                      QPointer<ConnectionWorkspace> workspace, qint64 editCount)
{
    if (!isProduction(workspace))
        co_return true;
    co_return co_await asker->ask(anchor.widget(), productionPersistQuestion(editCount)) == 0;
}

} // namespace pelidor::SQLTabConfirmations
