#pragma once

#include "core/persistence/AppPreferences.h"
#include "core/persistence/ExternalTool.h"
#include "core/persistence/ToolPathOverrides.h"
#include "core/util/ObservableStore.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

class UserDefaults;

// The user's settings while the program runs, and the client-program paths the user typed.
// Lives on the GUI thread; views observe `changed()` or the finer signals below. It reads the user defaults once, when it
// is created, and writes them on every change.
class PreferencesStore : public ObservableStore
{
    Q_OBJECT

public:
    explicit PreferencesStore(std::shared_ptr<UserDefaults> defaults, QObject *parent = nullptr);

    // The settings in force, always clamped.
    const AppPreferences &current() const { return m_current; }
    // Each tool's path exactly as typed (untrimmed); the empty text where there is none.
    const QHash<ExternalTool, QString> &toolPaths() const { return m_toolPaths; }

    // Applies `change` to a copy of the settings and clamps it; only a result that differs from
    // the settings in force is taken, announced and written to the user defaults.
    void update(const std::function<void(AppPreferences &)> &change);
    // Removes the 14 setting keys (they are absent afterwards) and takes the defaults. The tool
    // paths stay.
    void resetToDefaults();
    // Keeps the text as typed; stores it trimmed, or removes the tool's key when it is blank,
    // which returns the tool to the automatic search.
    void setToolPathOverride(ExternalTool tool, const QString &path);
    // The trimmed, non-blank typed paths.
    ToolPathOverrides currentToolOverrides() const;
    // What the user should be told about the stored settings (their file could not be read, and
    // where it went); none when all is well.
    std::optional<QString> unreadableFileNotice() const;

Q_SIGNALS:
    // Each after `changed()`; an assignment of an equal value announces nothing.
    void currentChanged();
    void toolPathsChanged();
    // The settings file was found unreadable before a write while the program runs:
    // unreadableFileNotice() tells what became of it.
    void unreadableFileNoticeChanged();

private:
    void setCurrent(const AppPreferences &preferences);

    std::shared_ptr<UserDefaults> m_defaults;
    AppPreferences m_current;
    QHash<ExternalTool, QString> m_toolPaths;
};

} // namespace pelidor
