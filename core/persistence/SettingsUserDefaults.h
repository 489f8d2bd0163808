#pragma once

#include "core/persistence/UserDefaults.h"

#include <QSettings>

namespace pelidor {

// The user defaults in a JSON settings file: the user's "pelidor/pelidor.json" in the config
// directory (XDG_CONFIG_HOME, by default ~/.config), or a given file. Qt's INI format would read
// every number back as text, hence a JSON format of our own. Changes are written to the file
// by QSettings shortly after they are made, and when the object goes.
class SettingsUserDefaults final : public UserDefaults
{
public:
    SettingsUserDefaults();
    explicit SettingsUserDefaults(const QString &filePath);

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void removeObject(const QString &key) override;

    QString fileName() const { return m_settings.fileName(); }
    // Writes pending changes now; true when the file is up to date.
    bool sync();

    // The JSON format, registered with QSettings on first use.
    static QSettings::Format jsonFormat();

private:
    QSettings m_settings;
};

} // namespace pelidor
