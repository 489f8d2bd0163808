#pragma once

#include "app/base/AppSeams.h"

#include <QCoroTask>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

class ConnectionWorkspace;
class ExportStore;
class StructureEditorStore;
class TableTabStore;

// The table tab's questions and sheets: the staged-changes question before a reload over staged
// edits, the production confirmations before edits or DDL are written (reading the tag when it
// asks; one such question at a time), the "Staged Edits" alert, the persist and reload steps of
// both modes that go through them, the SQL preview sheets and the export sheet. Alerts are asked
// over the host (the tab's view), sheets over its window; what the tab's parts ask for comes
// here.
class TableTabQuestions final : public QObject
{
    Q_OBJECT
public:
    // A child of the host, which it outlives never.
    TableTabQuestions(ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID, AppSeams seams,
                      QWidget *host);
    ~TableTabQuestions() override;

    // The questions of the view of `store`'s tab that `origin` (what gave a command) is in;
    // null when it is in none.
    static TableTabQuestions *of(QObject *origin, const TableTabStore *store);

    // --- Data.

    // The store asks before a reload over staged edits: a second request while the question is
    // up replaces the first; the answer acts on it.
    void confirmDiscard(int changeCount, std::function<void()> proceed);
    // What the toolbar's Persist button, Ctrl+S in the grid and the menu's persist do; nothing
    // while a persist is being confirmed.
    void persist();
    // The store's persist error in the "Staged Edits" alert; dismissing it clears the error.
    // Nothing while the alert is up.
    void showPersistError();
    // The SQL of the staged edits in a preview sheet; one at a time.
    void showPreview();
    // The export sheet over the workspace's export of this tab's table, filtered and sorted as
    // the tab is now.
    void startExport();

    // --- Structure.

    // The structure editor's persist, after the production confirmation; what follows it (a
    // renamed table's tab, the reloads) is the workspace's.
    void structurePersist(StructureEditorStore *structure);
    // Reloads the structure, asking first when changes are staged.
    void structureReload(StructureEditorStore *structure);
    void showStructurePreview(StructureEditorStore *structure);

    // The open preview sheets.
    QDialog *previewSheet() const { return m_previewSheet; }
    QDialog *structurePreviewSheet() const { return m_structurePreviewSheet; }

private:
    struct PendingNavigation {
        int changeCount = 0;
        std::function<void()> action;
    };

    void askStagedChanges();
    void persistThenContinue(PendingNavigation pending);
    // The production confirmations: tasks that touch nothing of this object once asked.
    QCoro::Task<bool> confirmProductionPersist(int count);
    QCoro::Task<bool> confirmProductionStructurePersist(StructureEditorStore *structure);
    // A preview sheet of the SQL over the host's window, kept in `sheet` while it is up.
    void presentPreview(const QString &sql, QPointer<QDialog> TableTabQuestions::*sheet);

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<TableTabStore> m_store;
    const QUuid m_tabID;
    AppSeams m_seams;
    QWidget *m_host;

    std::optional<PendingNavigation> m_pendingNavigation;
    bool m_askingStagedChanges = false;
    bool m_showingPersistError = false;
    bool m_askingPersist = false; // a production question before a persist is open
    QPointer<QDialog> m_previewSheet;
    QPointer<QDialog> m_structurePreviewSheet;
};

} // namespace pelidor
