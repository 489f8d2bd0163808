#pragma once

#include "app/base/AppFonts.h"
#include "core/persistence/AppPreferences.h"

#include <QObject>
#include <QPointer>

namespace pelidor {

class PreferencesStore;

// What every view reads besides its own model: the interface fonts and the user's current
// settings. Handed to views when they are built (through the AppRoot); a view that shows a
// setting rebuilds what depends on it on changed().
class AppEnvironment : public QObject
{
    Q_OBJECT
public:
    explicit AppEnvironment(PreferencesStore *preferences, QObject *parent = nullptr);

    const AppFonts &fonts() const { return AppFonts::defaultFonts(); }
    // The settings in force; the defaults once the store is gone.
    AppPreferences preferences() const;

Q_SIGNALS:
    // The settings changed.
    void changed();

private:
    QPointer<PreferencesStore> m_preferences;
};

} // namespace pelidor
