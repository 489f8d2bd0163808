#include "app/tabs/TabCloseGuard.h"

#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/UnsavedWork.h"

namespace pelidor::TabCloseGuard {

int stagedChangeCount(const ConnectionWorkspace &workspace, const QUuid &tabID)
{
    return int(UnsavedWork::stagedChangeCount(workspace, tabID));
}

AlertQuestion question(int changeCount)
{
    return AlertQuestion{
        .title = QStringLiteral("Discard %1 staged change(s)?").arg(changeCount),
        .text = QStringLiteral("Closing this tab discards its staged, unpersisted edits."),
        .buttons = {{QStringLiteral("Discard and Close"), AlertButton::Role::Default},
                    {QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
        .icon = AlertQuestion::Icon::Warning,
    };
}

QCoro::Task<bool> confirmClose(const ConnectionWorkspace &workspace, QUuid tabID, AppSeams seams, QWidget *parent)
{
    const int count = stagedChangeCount(workspace, tabID);
    if (count < 1)
        co_return true;
    const int answer = co_await seams.alertAsker->ask(parent, question(count));
    co_return answer == 0;
}

QCoro::Task<> closeTab(QPointer<ConnectionWorkspace> workspace, QUuid tabID, AppSeams seams, QPointer<QWidget> parent)
{
    if (!workspace)
        co_return;
    const bool confirmed = co_await confirmClose(*workspace, tabID, seams, parent);
    if (confirmed && workspace)
        workspace->closeTab(tabID);
}

QCoro::Task<> closeOtherTabs(QPointer<ConnectionWorkspace> workspace, QUuid keptTabID, AppSeams seams,
                             QPointer<QWidget> parent)
{
    if (!workspace)
        co_return;
    QList<QUuid> others;
    for (const WorkspaceTab &tab : workspace->tabs().tabs()) {
        if (tab.id != keptTabID)
            others.append(tab.id);
    }
    for (const QUuid &id : std::as_const(others)) {
        if (!workspace)
            co_return;
        co_await closeTab(workspace, id, seams, parent);
    }
}

} // namespace pelidor::TabCloseGuard
