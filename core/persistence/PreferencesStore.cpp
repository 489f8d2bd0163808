#include "core/persistence/PreferencesStore.h"

#include "core/persistence/UserDefaults.h"

#include <QPointer>

namespace pelidor {

PreferencesStore::PreferencesStore(std::shared_ptr<UserDefaults> defaults, QObject *parent)
    : ObservableStore(parent)
    , m_defaults(std::move(defaults))
    , m_current(AppPreferences::load(*m_defaults))
{
    for (const ExternalTool tool : allExternalTools)
        m_toolPaths.insert(tool, m_defaults->string(ToolPathOverrides::defaultsKey(tool)).value_or(QString()));
    m_defaults->setNoticeHandler([self = QPointer(this)] {
        if (self)
            Q_EMIT self->unreadableFileNoticeChanged();
    });
}

std::optional<QString> PreferencesStore::unreadableFileNotice() const
{
    return m_defaults->unreadableFileNotice();
}

void PreferencesStore::update(const std::function<void(AppPreferences &)> &change)
{
    AppPreferences copy = m_current;
    change(copy);
    copy = copy.clamped();
    if (copy == m_current)
        return;
    setCurrent(copy);
    m_current.save(*m_defaults);
}

void PreferencesStore::resetToDefaults()
{
    AppPreferences::removeAll(*m_defaults);
    setCurrent(AppPreferences::defaultPreferences());
}

void PreferencesStore::setToolPathOverride(ExternalTool tool, const QString &path)
{
    QHash<ExternalTool, QString> paths = m_toolPaths;
    paths.insert(tool, path);
    if (assign(m_toolPaths, std::move(paths)))
        Q_EMIT toolPathsChanged();
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        m_defaults->removeObject(ToolPathOverrides::defaultsKey(tool));
    else
        m_defaults->setString(ToolPathOverrides::defaultsKey(tool), trimmed);
}

ToolPathOverrides PreferencesStore::currentToolOverrides() const
{
    ToolPathOverrides overrides;
    for (auto it = m_toolPaths.cbegin(); it != m_toolPaths.cend(); ++it) {
        const QString trimmed = it.value().trimmed();
        if (!trimmed.isEmpty())
            overrides.paths.insert(it.key(), trimmed);
    }
    return overrides;
}

void PreferencesStore::setCurrent(const AppPreferences &preferences)
{
    if (assign(m_current, preferences))
        Q_EMIT currentChanged();
}

} // namespace pelidor
