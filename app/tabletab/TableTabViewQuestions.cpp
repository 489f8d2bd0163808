// The table tab's questions: the staged-changes question before a reload over staged edits, the
// production confirmations before edits or DDL are written, the "Staged Edits" alert, and the
// persist and reload steps of both modes that go through them.

#include "app/tabletab/TableTabView.h"
#include "app/base/ProductionAlert.h"
#include "app/base/WhenDone.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

namespace pelidor {

namespace {

enum StagedChangesAnswer { PersistAndContinue = 0, DiscardAndContinue = 1 };

} // namespace

void TableTabView::confirmDiscard(int changeCount, std::function<void()> proceed)
{
    // A second request while the question is up replaces the first; the answer acts on it.
    m_pendingNavigation = PendingNavigation{changeCount, std::move(proceed)};
    if (!m_askingStagedChanges)
        askStagedChanges();
}

void TableTabView::askStagedChanges()
{
    m_askingStagedChanges = true;
    const int count = m_pendingNavigation ? m_pendingNavigation->changeCount : 0;
    // A view that goes meanwhile takes the deferred operation with it.
    whenDone(this,
             m_seams.alertAsker
                 ->ask(this,
                       AlertQuestion{QStringLiteral("You have %1 staged change(s)").arg(count),
                                     QStringLiteral("Persist or discard them before this view reloads — staged work is "
                                                    "never dropped silently."),
                                     {AlertButton{QStringLiteral("Persist and Continue"), AlertButton::Role::Default},
                                      AlertButton{QStringLiteral("Discard and Continue"),
                                                  AlertButton::Role::Destructive},
                                      AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                                     AlertQuestion::Icon::Warning}),
             [](TableTabView &view, int answer) {
                 view.m_askingStagedChanges = false;
                 std::optional<PendingNavigation> pending = std::exchange(view.m_pendingNavigation, std::nullopt);
                 if (!pending)
                     return;
                 if (answer == PersistAndContinue) {
                     view.persistThenContinue(std::move(*pending));
                 } else if (answer == DiscardAndContinue && view.m_store) {
                     view.m_store->discardEdits();
                     pending->action();
                 }
                 // Cancel, Escape or a closed alert: the operation is dropped and the edits stay
                 // staged.
             });
}

void TableTabView::persistThenContinue(PendingNavigation pending)
{
    if (!m_store)
        return;
    whenDone(this, confirmProductionPersist(pending.changeCount),
             [action = std::move(pending.action)](TableTabView &view, bool confirmed) {
                 if (!confirmed || !view.m_store)
                     return;
                 // The operation waits on the store, not on this view. The store refuses when
                 // nothing is left to persist; then the operation is dropped too. A failure shows
                 // through the store's persist error.
                 whenDone(view.m_store.data(), view.m_store->persist(), [action](TableTabStore &, bool persisted) {
                     if (persisted)
                         action();
                 });
             });
}

QCoro::Task<bool> TableTabView::confirmProductionPersist(int count)
{
    return confirmProductionWork(this, m_seams.alertAsker, ProductionConfirmation::tagOf(m_workspace),
                                 ProductionConfirmation::tablePersistQuestion(count, m_store->table()));
}

QCoro::Task<bool> TableTabView::confirmProductionStructurePersist(StructureEditorStore *structure)
{
    return confirmProductionWork(this, m_seams.alertAsker, ProductionConfirmation::tagOf(m_workspace),
                                 ProductionConfirmation::structurePersistQuestion(structure->draft()));
}

void TableTabView::persistTapped()
{
    // One question at a time: a persist asked for while one is being confirmed does nothing.
    if (!m_store || m_store->isPersisting() || !m_store->hasPendingEdits() || m_askingPersist)
        return;
    m_askingPersist = true;
    whenDone(this, confirmProductionPersist(m_store->edits().changeCount()), [](TableTabView &view, bool confirmed) {
        view.m_askingPersist = false;
        // The persist ends inside the store even when the tab goes meanwhile; a failure shows
        // through the store's persist error.
        if (confirmed && view.m_store)
            view.m_store->persist();
    });
}

void TableTabView::showPersistError()
{
    m_showingPersistError = true;
    // Answered, the error is cleared; an alert that went with this view leaves it for the next.
    whenDone(this,
             m_seams.alertAsker->ask(this, AlertQuestion{QStringLiteral("Staged Edits"),
                                                         m_store->persistError().value_or(QString()),
                                                         {AlertButton{QStringLiteral("OK"), AlertButton::Role::Cancel}},
                                                         AlertQuestion::Icon::Warning}),
             [](TableTabView &view, int) {
                 view.m_showingPersistError = false;
                 if (view.m_store)
                     view.m_store->setPersistError(std::nullopt);
             });
}

void TableTabView::structurePersist(StructureEditorStore *structure)
{
    if (structure->isPersisting() || !structure->hasPendingChanges() || m_askingPersist)
        return;
    m_askingPersist = true;
    whenDone(this, confirmProductionStructurePersist(structure), [](TableTabView &view, bool confirmed) {
        view.m_askingPersist = false;
        // What follows a persist (reloads, a renamed table's tab) is the workspace's, which the
        // store tells; the structure editor shows the store's persist error.
        if (StructureEditorStore *structure = view.structureStore(); confirmed && structure)
            structure->persist();
    });
}

void TableTabView::structureReload(StructureEditorStore *structure)
{
    if (!structure->hasPendingChanges()) {
        structure->reload();
        return;
    }
    whenDone(structure,
             m_seams.alertAsker
                 ->ask(this,
                       AlertQuestion{QStringLiteral("Discard %1 staged structure change(s)?")
                                         .arg(structure->draft().changeCount()),
                                     QStringLiteral("Reloading resets the draft to the server's current structure."),
                                     {AlertButton{QStringLiteral("Discard and Reload"), AlertButton::Role::Destructive},
                                      AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                                     AlertQuestion::Icon::Warning}),
             [](StructureEditorStore &store, int answer) {
                 if (answer != 0)
                     return;
                 store.discardEdits();
                 store.reload();
             });
}

} // namespace pelidor
