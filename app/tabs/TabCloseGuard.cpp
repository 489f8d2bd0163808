/*
 * Asks before closing tabs would lose unpersisted work, then closes them through the workspace.
 * Both close paths keep one order: typed input is staged, the work that would be dropped is
 * collected, a single question is asked if there is any, and only then are tabs closed. The
 * closing coroutines hold the workspace by QPointer, since it may be destroyed while an answer is
 * awaited.
 */
#include "app/tabs/TabCloseGuard.h"

#include "app/base/UnsavedWorkQuestion.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor::TabCloseGuard {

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

AlertQuestion question(const UnsavedWork &dropped)
{
    // The buttons stay; a transaction changes what the question says is lost.
    AlertQuestion asked = question(int(dropped.stagedChanges));
    // With 3 staged changes and no transaction the title stays "Discard 3 staged change(s)?"; an
    // open transaction replaces title and text even when the count is 0.
    if (dropped.hasOpenTransaction) {
        asked.title = QStringLiteral("Discard unsaved work in this tab?");
        asked.text = QStringLiteral("Closing this tab discards what it has not persisted: %1.").arg(dropped.heldText());
    }
    return asked;
}

QCoro::Task<bool> confirmClose(const ConnectionWorkspace &workspace, QUuid tabID, AppSeams seams, QWidget *parent)
{
    const UnsavedWork dropped = UnsavedWork::droppedByClosing(workspace, tabID);
    if (dropped.isEmpty())
        co_return true;
    // The answer is the button's index: 0 is "Discard and Close", anything else keeps the tab.
    const int answer = co_await seams.alertAsker->ask(parent, question(dropped));
    co_return answer == 0;
}

QCoro::Task<> closeTab(QPointer<ConnectionWorkspace> workspace, QUuid tabID, AppSeams seams, QPointer<QWidget> parent)
{
    // What the tab's views hold typed is staged first, and counted by the question; a refused
    // value keeps the tab open, saying why where it is typed.
    if (!workspace || workspace->takeOpenInputs(tabID))
        co_return;
    // confirmClose reads the workspace only before it suspends; the pointer is tested again
    // afterwards.
    const bool confirmed = co_await confirmClose(*workspace, tabID, seams, parent);
    if (confirmed && workspace)
        workspace->closeTab(tabID);
}

AlertQuestion othersQuestion(const QList<UnsavedWork> &dropped)
{
    return UnsavedWorkQuestion::question(dropped,
                                         QStringLiteral(
                                             "Closing the other tabs discards what these tabs have not persisted:"),
                                         QStringLiteral("Discard and Close"));
}

QCoro::Task<> closeOtherTabs(QPointer<ConnectionWorkspace> workspace, QUuid keptTabID, AppSeams seams,
                             QPointer<QWidget> parent)
{
    if (!workspace)
        co_return;
    // The ids are copied so that closing does not walk the list it changes, and a tab opened
    // during the question stays open.
    QList<QUuid> others;
    for (const WorkspaceTab &tab : workspace->tabs().tabs()) {
        if (tab.id != keptTabID)
            others.append(tab.id);
    }
    // This pass ends before any tab closes, so one refused value keeps them all open.
    for (const QUuid &id : std::as_const(others)) {
        if (!workspace || workspace->takeOpenInputs(id))
            co_return;
    }
    QList<UnsavedWork> dropped;
    // Collected after staging, so values just typed count too.
    for (const WorkspaceTab &tab : workspace->tabs().tabs()) {
        if (tab.id == keptTabID)
            continue;
        if (UnsavedWork work = UnsavedWork::droppedByClosing(*workspace, tab.id); !work.isEmpty())
            dropped.append(std::move(work));
    }
    if (!dropped.isEmpty()) {
        const int answer = co_await seams.alertAsker->ask(parent, othersQuestion(dropped));
        if (answer != 0 || !workspace)
            co_return;
    }
    for (const QUuid &id : std::as_const(others))
        workspace->closeTab(id);
}

} // namespace pelidor::TabCloseGuard
