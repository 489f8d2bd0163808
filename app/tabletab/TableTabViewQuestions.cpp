// The table tab's questions: the staged-changes question before a reload over staged edits, the
// production confirmations before edits or DDL are written, the "Staged Edits" alert, and the
// persist and reload steps of both modes that go through them.

#include "app/tabletab/TableTabView.h"
#include "core/models/EnvironmentTag.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

namespace pelidor {

namespace {

AlertQuestion productionQuestion(const QString &title, const QString &text)
{
    return AlertQuestion{title,
                         text,
                         {AlertButton{QStringLiteral("Persist"), AlertButton::Role::Default},
                          AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                         AlertQuestion::Icon::Warning};
}

enum StagedChangesAnswer { PersistAndContinue = 0, DiscardAndContinue = 1 };

} // namespace

void TableTabView::confirmDiscard(int changeCount, std::function<void()> proceed)
{
    // A second request while the question is up replaces the first; the answer acts on it.
    m_pendingNavigation = PendingNavigation{changeCount, std::move(proceed)};
    if (!m_askingStagedChanges)
        askStagedChanges();
}

QCoro::Task<> TableTabView::askStagedChanges()
{
    const QPointer<TableTabView> self(this);
    m_askingStagedChanges = true;
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    const int count = m_pendingNavigation ? m_pendingNavigation->changeCount : 0;
    const int answer = co_await asker->ask(
        this, AlertQuestion{QStringLiteral("You have %1 staged change(s)").arg(count),
                            QStringLiteral("Persist or discard them before this view reloads — staged work is never "
                                           "dropped silently."),
                            {AlertButton{QStringLiteral("Persist and Continue"), AlertButton::Role::Default},
                             AlertButton{QStringLiteral("Discard and Continue"), AlertButton::Role::Destructive},
                             AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                            AlertQuestion::Icon::Warning});
    if (!self)
        co_return; // the deferred operation goes with the view
    m_askingStagedChanges = false;
    std::optional<PendingNavigation> pending = std::exchange(m_pendingNavigation, std::nullopt);
    if (!pending)
        co_return;
    if (answer == PersistAndContinue) {
        persistThenContinue(std::move(*pending));
    } else if (answer == DiscardAndContinue && m_store) {
        m_store->discardEdits();
        pending->action();
    }
    // Cancel, Escape or a closed alert: the operation is dropped and the edits stay staged.
}

QCoro::Task<> TableTabView::persistThenContinue(PendingNavigation pending)
{
    const QPointer<TableTabView> self(this);
    const QPointer<TableTabStore> store(m_store);
    if (!co_await confirmProductionPersist(pending.changeCount) || !store)
        co_return;
    // The store refuses when nothing is left to persist; then the operation is dropped too. A
    // failure shows through the store's persist error.
    if (co_await store->persist())
        pending.action();
}

QCoro::Task<bool> TableTabView::confirmProductionPersist(int count)
{
    Q_UNUSED(count) // the store's text counts what is staged when it asks
    if (!m_workspace || !m_store || m_workspace->environmentTag() != EnvironmentTag::Production)
        co_return bool(m_workspace && m_store);
    const QPointer<TableTabView> self(this);
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    const int answer = co_await asker->ask(this, productionQuestion(TableTabStore::productionConfirmationTitle,
                                                                    m_store->productionConfirmationText()));
    co_return self &&answer == 0;
}

QCoro::Task<bool> TableTabView::confirmProductionStructurePersist(StructureEditorStore *structure)
{
    if (!m_workspace || m_workspace->environmentTag() != EnvironmentTag::Production)
        co_return bool(m_workspace);
    const QPointer<TableTabView> self(this);
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    const int answer = co_await asker->ask(this, productionQuestion(StructureEditorStore::productionConfirmationTitle,
                                                                    structure->productionConfirmationText()));
    co_return self &&answer == 0;
}

void TableTabView::persistTapped()
{
    persistFlow();
}

QCoro::Task<> TableTabView::persistFlow()
{
    // One question at a time: a persist asked for while one is being confirmed does nothing.
    if (!m_store || m_store->isPersisting() || !m_store->hasPendingEdits() || m_askingPersist)
        co_return;
    const QPointer<TableTabView> self(this);
    const QPointer<TableTabStore> store(m_store);
    m_askingPersist = true;
    const bool confirmed = co_await confirmProductionPersist(store->edits().changeCount());
    if (self)
        m_askingPersist = false;
    if (!confirmed || !store)
        co_return;
    // The persist ends inside the store even when the tab goes meanwhile; a failure shows
    // through the store's persist error.
    co_await store->persist();
}

QCoro::Task<> TableTabView::showPersistError()
{
    const QPointer<TableTabView> self(this);
    const QPointer<TableTabStore> store(m_store);
    m_showingPersistError = true;
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    co_await asker->ask(this, AlertQuestion{QStringLiteral("Staged Edits"),
                                            store->persistError().value_or(QString()),
                                            {AlertButton{QStringLiteral("OK"), AlertButton::Role::Cancel}},
                                            AlertQuestion::Icon::Warning});
    if (self)
        m_showingPersistError = false;
    if (store)
        store->setPersistError(std::nullopt);
}

QCoro::Task<> TableTabView::structurePersist(StructureEditorStore *structure)
{
    if (structure->isPersisting() || !structure->hasPendingChanges() || m_askingPersist)
        co_return;
    const QPointer<TableTabView> self(this);
    const QPointer<StructureEditorStore> guarded(structure);
    const QPointer<ConnectionWorkspace> workspace(m_workspace);
    const QUuid tabID = m_tabID;
    m_askingPersist = true;
    const bool confirmed = co_await confirmProductionStructurePersist(structure);
    if (self)
        m_askingPersist = false;
    if (!confirmed || !guarded || !workspace)
        co_return;
    const bool renames = guarded->draft().isRenamed();
    const TableIdentifier renamed = guarded->draft().identifier();
    if (!co_await guarded->persist() || !workspace)
        co_return; // the structure editor shows the store's persist error
    if (renames) {
        workspace->didRenameTable(tabID, renamed);
        co_return;
    }
    workspace->refresh();
    if (TableTabStore *tableStore = workspace->tableStores().value(tabID))
        tableStore->refresh();
}

QCoro::Task<> TableTabView::structureReload(StructureEditorStore *structure)
{
    if (!structure->hasPendingChanges()) {
        structure->reload();
        co_return;
    }
    const QPointer<StructureEditorStore> guarded(structure);
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    const int answer = co_await asker->ask(
        this,
        AlertQuestion{QStringLiteral("Discard %1 staged structure change(s)?").arg(structure->draft().changeCount()),
                      QStringLiteral("Reloading resets the draft to the server's current structure."),
                      {AlertButton{QStringLiteral("Discard and Reload"), AlertButton::Role::Destructive},
                       AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                      AlertQuestion::Icon::Warning});
    if (answer != 0 || !guarded)
        co_return;
    guarded->discardEdits();
    guarded->reload();
}

} // namespace pelidor
