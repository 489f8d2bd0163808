/*
 * Passes the store's settings and change signal through, keeping no copy that could go stale.
 */
#include "app/base/AppEnvironment.h"

#include "core/persistence/PreferencesStore.h"

namespace pelidor {

AppEnvironment::AppEnvironment(PreferencesStore *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    // Without a store nothing is forwarded, and preferences() gives the defaults.
    if (preferences)
        connect(preferences, &PreferencesStore::currentChanged, this, &AppEnvironment::changed);
}

AppPreferences AppEnvironment::preferences() const
{
    return m_preferences ? m_preferences->current() : AppPreferences::defaultPreferences();
}

} // namespace pelidor
