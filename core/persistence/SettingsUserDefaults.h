#pragma once

#include "core/persistence/UnreadableFile.h"
#include "core/persistence/UserDefaults.h"

#include <QSettings>
#include <QVariantMap>

#include <memory>

namespace pelidor {

// The user defaults in a JSON settings file: the user's "pelidor/pelidor.json" in the config
// directory (XDG_CONFIG_HOME, by default ~/.config), or a given file. Qt's INI format would read
// every number back as text, hence a JSON format of our own. Changes are written to the file
// by QSettings shortly after they are made, and when the object goes. A new file is made 0600
// and a new folder for it 0700, like every other file of the program.
//
// A file that is there but cannot be read (not valid JSON, not an object, not a regular file,
// too large) is never overwritten: it is renamed to the file's name + ".unreadable" (or a free
// numbered name after it, see UnreadableFile) before the settings start from their defaults,
// and that is logged once and offered as a notice for the user. If it cannot even be renamed,
// the settings live in memory only until the program ends.
class SettingsUserDefaults final : public UserDefaults
{
public:
    SettingsUserDefaults();
    explicit SettingsUserDefaults(const QString &filePath);

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void removeObject(const QString &key) override;
    std::optional<QString> unreadableFileNotice() const override;

    const QString &fileName() const { return m_filePath; }
    // Writes pending changes now; true when the file is up to date.
    bool sync();

    // "pelidor/pelidor.json" in the user's config directory.
    static QString standardFilePath();
    // Where an unreadable settings file is kept (the first of its copy names, see UnreadableFile).
    static QString unreadableCopyPath(const QString &filePath);

    // The JSON format, registered with QSettings on first use.
    static QSettings::Format jsonFormat();

private:
    void prepareForWrite();

    QString m_filePath;
    std::optional<UnreadableFile> m_unreadableFile; // the file found unusable when the object was made
    bool m_preparedForWrite = false;
    std::unique_ptr<QSettings> m_settings; // none when the file could not be kept aside
    QVariantMap m_memory;                  // the settings while there is no file
};

} // namespace pelidor
