#include "app/tabletab/TableTabQuestions.h"

#include "app/base/SheetPresenter.h"
#include "app/grid/SQLPreviewSheet.h"
#include "core/models/EnvironmentTag.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ExportStore.h"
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

TableTabQuestions::TableTabQuestions(ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID,
                                     AppSeams seams, QWidget *host)
    : QObject(host)
    , m_workspace(workspace)
    , m_store(store)
    , m_tabID(tabID)
    , m_seams(std::move(seams))
    , m_host(host)
{}

TableTabQuestions::~TableTabQuestions() = default;

void TableTabQuestions::confirmDiscard(int changeCount, std::function<void()> proceed)
{
    m_pendingNavigation = PendingNavigation{changeCount, std::move(proceed)};
    if (!m_askingStagedChanges)
        askStagedChanges();
}

QCoro::Task<> TableTabQuestions::askStagedChanges()
{
    const QPointer<TableTabQuestions> self(this);
    m_askingStagedChanges = true;
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    const int count = m_pendingNavigation ? m_pendingNavigation->changeCount : 0;
    const int answer = co_await asker->ask(
        m_host, AlertQuestion{QStringLiteral("You have %1 staged change(s)").arg(count),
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

QCoro::Task<> TableTabQuestions::persistThenContinue(PendingNavigation pending)
{
    const QPointer<TableTabStore> store(m_store);
    if (!co_await confirmProductionPersist(pending.changeCount) || !store)
        co_return;
    // The store refuses when nothing is left to persist; then the operation is dropped too. A
    // failure shows through the store's persist error.
    if (co_await store->persist())
        pending.action();
}

QCoro::Task<bool> TableTabQuestions::confirmProductionPersist(int count)
{
    Q_UNUSED(count) // the store's text counts what is staged when it asks
    if (!m_workspace || !m_store || m_workspace->environmentTag() != EnvironmentTag::Production)
        co_return bool(m_workspace && m_store);
    const QPointer<TableTabQuestions> self(this);
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    const int answer = co_await asker->ask(m_host, productionQuestion(TableTabStore::productionConfirmationTitle,
                                                                      m_store->productionConfirmationText()));
    co_return self &&answer == 0;
}

QCoro::Task<bool> TableTabQuestions::confirmProductionStructurePersist(StructureEditorStore *structure)
{
    if (!m_workspace || m_workspace->environmentTag() != EnvironmentTag::Production)
        co_return bool(m_workspace);
    const QPointer<TableTabQuestions> self(this);
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    const int answer = co_await asker->ask(m_host, productionQuestion(StructureEditorStore::productionConfirmationTitle,
                                                                      structure->productionConfirmationText()));
    co_return self &&answer == 0;
}

void TableTabQuestions::persist()
{
    persistFlow();
}

QCoro::Task<> TableTabQuestions::persistFlow()
{
    // One question at a time: a persist asked for while one is being confirmed does nothing.
    if (!m_store || m_store->isPersisting() || !m_store->hasPendingEdits() || m_askingPersist)
        co_return;
    const QPointer<TableTabQuestions> self(this);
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

void TableTabQuestions::showPersistError()
{
    if (m_store && m_store->persistError() && !m_showingPersistError)
        persistErrorAlert();
}

QCoro::Task<> TableTabQuestions::persistErrorAlert()
{
    const QPointer<TableTabQuestions> self(this);
    const QPointer<TableTabStore> store(m_store);
    m_showingPersistError = true;
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    co_await asker->ask(m_host, AlertQuestion{QStringLiteral("Staged Edits"),
                                              store->persistError().value_or(QString()),
                                              {AlertButton{QStringLiteral("OK"), AlertButton::Role::Cancel}},
                                              AlertQuestion::Icon::Warning});
    if (self)
        m_showingPersistError = false;
    if (store)
        store->setPersistError(std::nullopt);
}

void TableTabQuestions::presentPreview(const QString &sql, QPointer<QDialog> TableTabQuestions::*sheet)
{
    const QPointer<TableTabQuestions> self(this);
    this->*sheet = SheetPresenter::present(new SQLPreviewSheet(sql, m_seams, {}), m_host->window(), [self, sheet] {
        if (self)
            self.data()->*sheet = nullptr;
    });
}

void TableTabQuestions::showPreview()
{
    if (!m_store || m_previewSheet)
        return;
    if (const std::optional<QString> sql = m_store->previewSQL())
        presentPreview(*sql, &TableTabQuestions::m_previewSheet);
}

void TableTabQuestions::showStructurePreview(StructureEditorStore *structure)
{
    if (m_structurePreviewSheet)
        return;
    if (const std::optional<QString> sql = structure->previewSQL())
        presentPreview(*sql, &TableTabQuestions::m_structurePreviewSheet);
}

std::unique_ptr<ExportStore> TableTabQuestions::makeExportStore() const
{
    const TableTabStore &store = *m_store;
    TableExportRequest request{store.table(), store.predicates(), store.rawWhere(), store.sort()};
    return std::make_unique<ExportStore>(ExportStore::Target::table(std::move(request), store.hasFilters()),
                                         store.sharedDialect(), m_workspace->connectionSupplier(store.database()));
}

void TableTabQuestions::startExport()
{
    if (m_store && m_workspace && m_seams.sheets.presentExport)
        m_seams.sheets.presentExport(makeExportStore(), m_seams, m_host);
}

void TableTabQuestions::structurePersist(StructureEditorStore *structure)
{
    structurePersistFlow(structure);
}

QCoro::Task<> TableTabQuestions::structurePersistFlow(StructureEditorStore *structure)
{
    if (structure->isPersisting() || !structure->hasPendingChanges() || m_askingPersist)
        co_return;
    const QPointer<TableTabQuestions> self(this);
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

void TableTabQuestions::structureReload(StructureEditorStore *structure)
{
    structureReloadFlow(structure);
}

QCoro::Task<> TableTabQuestions::structureReloadFlow(StructureEditorStore *structure)
{
    if (!structure->hasPendingChanges()) {
        structure->reload();
        co_return;
    }
    const QPointer<StructureEditorStore> guarded(structure);
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker;
    const int answer = co_await asker->ask(
        m_host,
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
