/*
 * Turns changes of the query into delayed searches of the workspace. A change of the query, the
 * workspace's phase or the shown mode ends in restart(), which cancels the pending search and, if
 * the list is shown, either empties the results or starts a new pause. When the pause ends, run()
 * searches and setResults() tells the listeners.
 */
#include "app/sidebar/ObjectSearchModel.h"

#include "core/util/Debouncer.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

ObjectSearchModel::ObjectSearchModel(ConnectionWorkspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_pause(new Debouncer(
          delay, [this] { run(); }, this))
{
    connect(workspace, &ConnectionWorkspace::phaseChanged, this, &ObjectSearchModel::restart);
}

ObjectSearchModel::~ObjectSearchModel() = default;

void ObjectSearchModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // Sent before restart(), so listeners know the new query before the results change.
    Q_EMIT queryChanged();
    restart();
}

void ObjectSearchModel::clear()
{
    if (!m_query.isEmpty()) {
        m_query.clear();
        Q_EMIT queryChanged();
    }
    restart();
}

void ObjectSearchModel::setObjectsModeShown(bool shown)
{
    if (shown == m_objectsModeShown)
        return;
    m_objectsModeShown = shown;
    restart();
}

bool ObjectSearchModel::isListShown() const
{
    return m_objectsModeShown && m_workspace && m_workspace->phase().kind == LoadPhase::Kind::Loaded;
}

void ObjectSearchModel::restart()
{
    // Comes before the check, so hiding the list also drops a search still waiting.
    m_pause->cancel();
    if (!isListShown())
        return;
    if (m_query.isEmpty())
        setResults({});
    else
        m_pause->schedule();
}

void ObjectSearchModel::run()
{
    if (!m_workspace || m_query.isEmpty())
        return;
    setResults(m_workspace->searchObjects(m_query, resultLimit));
}

void ObjectSearchModel::setResults(QList<DatabaseObject> results)
{
    // Equal results send no signal, which spares listeners a rebuild.
    if (results == m_results)
        return;
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

} // namespace pelidor
