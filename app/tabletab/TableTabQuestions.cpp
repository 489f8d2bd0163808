#include "app/tabletab/TableTabQuestions.h"

#include "app/base/ProductionAlert.h"
#include "app/base/SheetPresenter.h"
#include "app/base/WhenDone.h"
#include "app/grid/SQLPreviewSheet.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

namespace pelidor {

namespace {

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

TableTabQuestions *TableTabQuestions::of(QObject *origin, const TableTabStore *store)
{
    // The questions are a child of their view, which holds whatever gives a command.
    for (QObject *object = origin; object; object = object->parent()) {
        for (TableTabQuestions *questions : object->findChildren<TableTabQuestions *>(Qt::FindDirectChildrenOnly)) {
            if (questions->m_store == store)
                return questions;
        }
    }
    return nullptr;
}

void TableTabQuestions::confirmDiscard(int changeCount, std::function<void()> proceed)
{
    m_pendingNavigation = PendingNavigation{changeCount, std::move(proceed)};
    if (!m_askingStagedChanges)
        askStagedChanges();
}

void TableTabQuestions::askStagedChanges()
{
    m_askingStagedChanges = true;
    const int count = m_pendingNavigation ? m_pendingNavigation->changeCount : 0;
    // A view that goes meanwhile takes the deferred operation with it.
    whenDone(this,
             m_seams.alertAsker
                 ->ask(m_host,
                       AlertQuestion{QStringLiteral("You have %1 staged change(s)").arg(count),
                                     QStringLiteral("Persist or discard them before this view reloads — staged work is "
                                                    "never dropped silently."),
                                     {AlertButton{QStringLiteral("Persist and Continue"), AlertButton::Role::Default},
                                      AlertButton{QStringLiteral("Discard and Continue"),
                                                  AlertButton::Role::Destructive},
                                      AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                                     AlertQuestion::Icon::Warning}),
             [](TableTabQuestions &questions, int answer) {
                 questions.m_askingStagedChanges = false;
                 std::optional<PendingNavigation> pending = std::exchange(questions.m_pendingNavigation, std::nullopt);
                 if (!pending)
                     return;
                 if (answer == PersistAndContinue) {
                     questions.persistThenContinue(std::move(*pending));
                 } else if (answer == DiscardAndContinue && questions.m_store) {
                     questions.m_store->discardEdits();
                     pending->action();
                 }
                 // Cancel, Escape or a closed alert: the operation is dropped and the edits stay
                 // staged.
             });
}

void TableTabQuestions::persistThenContinue(PendingNavigation pending)
{
    if (!m_store)
        return;
    whenDone(this, confirmProductionPersist(pending.changeCount),
             [action = std::move(pending.action)](TableTabQuestions &questions, bool confirmed) {
                 if (!confirmed || !questions.m_store)
                     return;
                 // The operation waits on the store, not on this view. The store refuses when
                 // nothing is left to persist; then the operation is dropped too. A failure shows
                 // through the store's persist error.
                 whenDone(questions.m_store.data(), questions.m_store->persist(),
                          [action](TableTabStore &, bool persisted) {
                              if (persisted)
                                  action();
                          });
             });
}

QCoro::Task<bool> TableTabQuestions::confirmProductionPersist(int count)
{
    return confirmProductionWork(m_host, m_seams.alertAsker, ProductionConfirmation::tagOf(m_workspace),
                                 ProductionConfirmation::tablePersistQuestion(count, m_store->table()));
}

QCoro::Task<bool> TableTabQuestions::confirmProductionStructurePersist(StructureEditorStore *structure)
{
    return confirmProductionWork(m_host, m_seams.alertAsker, ProductionConfirmation::tagOf(m_workspace),
                                 ProductionConfirmation::structurePersistQuestion(structure->draft()));
}

void TableTabQuestions::persist()
{
    // One question at a time: a persist asked for while one is being confirmed does nothing. A
    // value typed in the grid or the row detail is staged first, and counted; a refused one stays
    // where it is typed, saying why, and nothing is persisted.
    if (!m_store || m_store->isPersisting() || m_askingPersist || m_store->takeOpenInputs()
        || !m_store->hasPendingEdits())
        return;
    m_askingPersist = true;
    whenDone(this, confirmProductionPersist(m_store->edits().changeCount()),
             [](TableTabQuestions &questions, bool confirmed) {
                 questions.m_askingPersist = false;
                 // The persist ends inside the store even when the tab goes meanwhile; a failure
                 // shows through the store's persist error.
                 if (confirmed && questions.m_store)
                     questions.m_store->persist();
             });
}

void TableTabQuestions::showPersistError()
{
    if (!m_store || !m_store->persistError() || m_showingPersistError)
        return;
    m_showingPersistError = true;
    // Answered, the error is cleared; an alert that went with this view leaves it for the next.
    whenDone(this,
             m_seams.alertAsker->ask(m_host, AlertQuestion::failure(QStringLiteral("Staged Edits"),
                                                                    m_store->persistError().value_or(QString()))),
             [](TableTabQuestions &questions, int) {
                 questions.m_showingPersistError = false;
                 if (questions.m_store)
                     questions.m_store->setPersistError(std::nullopt);
             });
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

void TableTabQuestions::startExport()
{
    // What the grid or the row detail holds typed is staged before the sheet opens over them; a
    // refused value opens none, and stays where it is typed, saying why.
    if (!m_workspace || !m_seams.sheets.presentExport || (m_store && m_store->takeOpenInputs()))
        return;
    if (std::unique_ptr<ExportStore> store = m_workspace->makeTabExport(m_tabID))
        m_seams.sheets.presentExport(std::move(store), m_seams, m_host);
}

void TableTabQuestions::structurePersist(StructureEditorStore *structure)
{
    if (structure->isPersisting() || !structure->hasPendingChanges() || m_askingPersist)
        return;
    m_askingPersist = true;
    const QPointer<StructureEditorStore> guarded(structure);
    whenDone(this, confirmProductionStructurePersist(structure),
             [guarded](TableTabQuestions &questions, bool confirmed) {
                 questions.m_askingPersist = false;
                 // What follows a persist (reloads, a renamed table's tab) is the workspace's,
                 // which the store tells; the structure editor shows the store's persist error.
                 if (confirmed && guarded)
                     guarded->persist();
             });
}

void TableTabQuestions::structureReload(StructureEditorStore *structure)
{
    if (!structure->hasPendingChanges()) {
        structure->reload();
        return;
    }
    whenDone(structure,
             m_seams.alertAsker
                 ->ask(m_host,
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
