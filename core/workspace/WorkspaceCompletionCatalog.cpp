/*
 * Keeps completion data in step with the workspace: each catalogChanged from it runs rebuild(),
 * which either clears the data at once or passes the object list to runBuild() for a background
 * build. A ticket from m_build ties each result to the request that started it.
 */
#include "core/workspace/WorkspaceCompletionCatalog.h"

#include "core/util/Background.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

WorkspaceCompletionCatalog *WorkspaceCompletionCatalog::of(ConnectionWorkspace *workspace)
{
    if (auto *existing = workspace->findChild<WorkspaceCompletionCatalog *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new WorkspaceCompletionCatalog(workspace);
}

WorkspaceCompletionCatalog::WorkspaceCompletionCatalog(ConnectionWorkspace *workspace)
    : QObject(workspace)
    , m_workspace(workspace)
{
    connect(workspace, &ConnectionWorkspace::catalogChanged, this, &WorkspaceCompletionCatalog::rebuild);
    rebuild();
}

void WorkspaceCompletionCatalog::rebuild()
{
    // Taken before the test for a catalog, so that losing the catalog also outdates a build still
    // running, which would otherwise fill m_catalog again.
    const KeptTask::Ticket ticket = m_build.start();
    if (!m_workspace || !m_workspace->catalog()) {
        m_build.finish(ticket);
        const bool hadObjects = !m_catalog.entries().isEmpty();
        m_catalog = SQLCompletionCatalog();
        if (hadObjects)
            Q_EMIT catalogChanged();
        return;
    }
    runBuild(QPointer(this), ticket, m_workspace->catalog()->allObjects());
}

QCoro::Task<> WorkspaceCompletionCatalog::runBuild(QPointer<WorkspaceCompletionCatalog> self, KeptTask::Ticket ticket,
                                                   QList<DatabaseObject> objects)
{
    SQLCompletionCatalog built = co_await runInBackground(
        [objects = std::move(objects)] { return SQLCompletionCatalog(objects); });
    // The object may be destroyed during the await, so self is tested before any member is
    // touched.
    if (!self || !self->m_build.isCurrent(ticket))
        co_return;
    self->m_build.finish(ticket);
    self->m_catalog = std::move(built);
    Q_EMIT self->catalogChanged();
}

} // namespace pelidor
