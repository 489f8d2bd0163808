/*
 * Builds the callbacks through which the store asks before it runs something, and the question
 * asked before edits are persisted. Each one picks a window through its Anchor at the moment of
 * asking, puts the question through the shared asker and awaits the answer. The two run
 * confirmations then call the continuation they were given, on a yes only; the other two return
 * the awaited yes or no to their caller.
 */
#include "app/sqleditor/SQLTabConfirmations.h"

#include "app/base/AlertAsker.h"
#include "app/base/ProductionAlert.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor::SQLTabConfirmations {

namespace {

// The store's continuation runs only on a yes; it holds the store weakly itself.
QCoro::Task<> proceedIfConfirmed(QCoro::Task<bool> confirmed, std::function<void()> proceed)
{
    // The callers drop the returned task: a QCoro task starts at once and carries on without it,
    // its parameters living in the coroutine. An empty `proceed` is passed over, since calling it
    // would throw.
    if (co_await std::move(confirmed) && proceed)
        proceed();
}

QCoro::Task<bool> firstButtonChosen(QCoro::Task<int> answer)
{
    // The answer is the index of the button, so a question asked this way must list its go-ahead
    // button first: in discardQuestion 0 is Discard and Run, and Cancel, at 1, gives false.
    co_return co_await std::move(answer) == 0;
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

QWidget *Anchor::over(QObject *origin) const
{
    // The cast gives null for a null origin as well as for one that is no widget, and both fall
    // back to the view.
    if (auto *given = qobject_cast<QWidget *>(origin))
        return given->window();
    return widget();
}

SQLEditorStore::Confirmation discardResults(Anchor anchor, std::shared_ptr<AlertAsker> asker)
{
    // Captured by value, because the store keeps the callback long after this function has
    // returned.
    return [anchor, asker](qint64 count, QObject *origin, std::function<void()> proceed) {
        proceedIfConfirmed(firstButtonChosen(asker->ask(anchor.over(origin), discardQuestion(count))),
                           std::move(proceed));
    };
}

SQLEditorStore::Confirmation mutatingRun(Anchor anchor, std::shared_ptr<AlertAsker> asker,
                                         QPointer<ConnectionWorkspace> workspace)
{
    return [anchor, asker, workspace](qint64 count, QObject *origin, std::function<void()> proceed) {
        proceedIfConfirmed(confirmProductionWork(anchor.over(origin), asker, ProductionConfirmation::tagOf(workspace),
                                                 ProductionConfirmation::runQuestion(count)),
                           std::move(proceed));
    };
}

SQLEditorStore::RerunConfirmation exportRerun(Anchor anchor, std::shared_ptr<AlertAsker> asker,
                                              QPointer<ConnectionWorkspace> workspace)
{
    // No continuation here: the caller supplies the question and awaits the answer itself.
    return [anchor, asker, workspace](ProductionQuestion question, QObject *origin) {
        return confirmWorkEveryTime(anchor.over(origin), asker, ProductionConfirmation::tagOf(workspace),
                                    std::move(question));
    };
}

QCoro::Task<bool> persistOnProduction(Anchor anchor, std::shared_ptr<AlertAsker> asker,
                                      QPointer<ConnectionWorkspace> workspace, qint64 editCount, QObject *origin)
{
    return confirmProductionWork(anchor.over(origin), std::move(asker), ProductionConfirmation::tagOf(workspace),
                                 ProductionConfirmation::resultPersistQuestion(editCount));
}

} // namespace pelidor::SQLTabConfirmations
