#pragma once

#include "core/sql/SQLCompletionCatalog.h"
#include "core/util/KeptTask.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

namespace pelidor {

class ConnectionWorkspace;

// The completion catalog of a workspace: prepared from the workspace's loaded catalog each time
// that changes, on a worker thread, and shared by every SQL editor of the workspace as one
// immutable copy. Empty while no catalog is loaded. A build that a newer catalog overtook is
// dropped.
//
// One per workspace, a child of it: `of()` finds it or makes it.
class WorkspaceCompletionCatalog : public QObject
{
    Q_OBJECT
public:
    // The workspace's one instance, made (and its first build started) on first use.
    static WorkspaceCompletionCatalog *of(ConnectionWorkspace *workspace);

    const SQLCompletionCatalog &catalog() const { return m_catalog; }

Q_SIGNALS:
    // A build for the workspace's current catalog was applied, or the catalog went away.
    void catalogChanged();

private:
    explicit WorkspaceCompletionCatalog(ConnectionWorkspace *workspace);

    void rebuild();
    static QCoro::Task<> runBuild(QPointer<WorkspaceCompletionCatalog> self, KeptTask::Ticket ticket,
                                  QList<DatabaseObject> objects);

    QPointer<ConnectionWorkspace> m_workspace;
    SQLCompletionCatalog m_catalog;
    KeptTask m_build;
};

} // namespace pelidor
