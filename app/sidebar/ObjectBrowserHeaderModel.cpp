/*
 * Reduces the workspace's databases, load phase and system-schema switch to what the header and
 * content area need. It caches nothing: getters read the workspace on each call, setters forward
 * to it, and four workspace signals are merged into one changed(), after which a listener reads
 * everything again. Once the workspace has gone, getters give empty, false or Unavailable, and
 * setters do nothing.
 */
#include "app/sidebar/ObjectBrowserHeaderModel.h"

#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

ObjectBrowserHeaderModel::ObjectBrowserHeaderModel(ConnectionWorkspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
    // The braced list deduces a single type, so a signal added here must have the same signature
    // as the others.
    for (auto signal : {&ConnectionWorkspace::selectedDatabaseChanged, &ConnectionWorkspace::databasesChanged,
                        &ConnectionWorkspace::phaseChanged, &ConnectionWorkspace::showsSystemSchemasChanged})
        connect(workspace, signal, this, &ObjectBrowserHeaderModel::changed);
}

QStringList ObjectBrowserHeaderModel::pickerDatabases(const QStringList &databases, const QString &selected)
{
    // With app and test listed, selecting app returns the list as it is, while selecting old gives
    // old, app, test. An empty list gives just the selected name.
    if (databases.contains(selected))
        return databases;
    return QStringList{selected} + databases;
}

QStringList ObjectBrowserHeaderModel::pickerDatabases() const
{
    return m_workspace ? pickerDatabases(m_workspace->databases(), m_workspace->selectedDatabase()) : QStringList();
}

QString ObjectBrowserHeaderModel::selectedDatabase() const
{
    return m_workspace ? m_workspace->selectedDatabase() : QString();
}

void ObjectBrowserHeaderModel::chooseDatabase(const QString &database)
{
    if (m_workspace)
        m_workspace->selectDatabase(database);
}

bool ObjectBrowserHeaderModel::canRefresh() const
{
    // A failed load leaves refresh possible, so it can be retried.
    return m_workspace && m_workspace->phase().kind != LoadPhase::Kind::Loading;
}

void ObjectBrowserHeaderModel::refresh()
{
    if (m_workspace)
        m_workspace->refresh();
}

ObjectBrowserHeaderModel::Content ObjectBrowserHeaderModel::content() const
{
    if (!m_workspace)
        return Content::Unavailable;
    switch (m_workspace->phase().kind) {
    // Idle counts as loading, so the content area never shows an empty list before the first load.
    case LoadPhase::Kind::Idle:
    case LoadPhase::Kind::Loading:
        return Content::Loading;
    case LoadPhase::Kind::Failed:
        return Content::Unavailable;
    case LoadPhase::Kind::Loaded:
        return Content::List;
    }
    return Content::Loading;
}

bool ObjectBrowserHeaderModel::showsSystemSchemas() const
{
    return m_workspace && m_workspace->showsSystemSchemas();
}

void ObjectBrowserHeaderModel::setShowsSystemSchemas(bool shows)
{
    if (m_workspace)
        m_workspace->setShowsSystemSchemas(shows);
}

} // namespace pelidor
