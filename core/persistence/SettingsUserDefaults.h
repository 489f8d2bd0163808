#pragma once

#include "core/persistence/UnreadableFile.h"
#include "core/persistence/UserDefaults.h"

#include <QSettings>
#include <QVariantMap>

#include <functional>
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
//
// The file may also be changed while the program runs. Right before each write, a file that
// cannot be read any more is moved aside the same way, every setting in force is written in
// its place, and the notice (and the notice handler) tells of it; one that cannot be moved is
// never written over, and the settings are not saved while it stays unreadable.
class SettingsUserDefaults final : public UserDefaults
{
public:
    enum class Access {
        ReadWrite,
        // Reads the file once when made, and nothing more: the file is neither moved nor
        // written, and one that cannot be read gives no settings. For a passing look at the
        // settings while the program's own instance owns the file.
        ReadOnly,
    };

    SettingsUserDefaults();
    explicit SettingsUserDefaults(const QString &filePath, Access access = Access::ReadWrite);
    ~SettingsUserDefaults() override;

    SettingsUserDefaults(const SettingsUserDefaults &) = delete;
    SettingsUserDefaults &operator=(const SettingsUserDefaults &) = delete;

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void removeObject(const QString &key) override;
    std::optional<QString> unreadableFileNotice() const override;
    void setNoticeHandler(std::function<void()> handler) override;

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
    class WriteWatch;

    void prepareForWrite();
    // Called right before QSettings writes; false when there is no change of ours to write.
    bool checkBeforeWrite();

    QString m_filePath;
    std::optional<UnreadableFile> m_unreadableFile; // the last file found unusable
    bool m_unreadableWhileRunning = false;          // found so before a write, not when made
    bool m_preparedForWrite = false;
    bool m_unsynced = false; // changes handed to QSettings that it has not written yet
    std::function<void()> m_noticeHandler;
    std::unique_ptr<QSettings> m_settings; // none when the file could not be kept aside
    std::unique_ptr<WriteWatch> m_watch;   // after m_settings: goes first
    QVariantMap m_memory;                  // the settings while there is no file
};

} // namespace pelidor
