#pragma once

#include "core/persistence/ExternalTool.h"
#include "core/persistence/ToolPathOverrides.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelidor {

class UserDefaults;

// Finds the PostgreSQL client programs: the user's path override for a tool when there is one
// (and nothing else), otherwise the first executable of that name in the search path and then in
// the usual install folders. The two file-system probes are injected, so a locator can be built
// over any view of the file system. `locate` blocks on file-system calls: run it off the GUI
// thread. Safe to copy and use on any thread (the default probes are).
struct ToolLocator {
    using ExecutableTest = std::function<bool(const QString &path)>;
    // Entry names (not paths) of a directory, in the file system's order; empty when it cannot
    // be read.
    using DirectoryLister = std::function<QStringList(const QString &directory)>;

    ToolPathOverrides overrides;
    QString searchPATH; // directories separated by ":", as in the "PATH" variable
    ExecutableTest isExecutable = defaultIsExecutable;
    DirectoryLister listDirectory = defaultListDirectory;

    static const QString installHint;

    // The locator the stores use unless they are handed one: the overrides stored in the user's
    // defaults now, the process's "PATH" (empty when unset) and the default probes.
    static ToolLocator standard(const UserDefaults &defaults);
    static ToolLocator standard(); // over the application's settings file

    // The absolute path of the tool's executable, or nothing.
    std::optional<QString> locate(ExternalTool tool) const;

    // The directories probed when the tool has no override, in order, duplicates kept: the
    // absolute entries of the search path, "/usr/local/bin", "/usr/bin", then the versioned
    // folders of "/usr/lib/postgresql", highest version first.
    QStringList candidateDirectories() const;

    // A regular file (after following links) that the current user may execute.
    static bool defaultIsExecutable(const QString &path);
    static QStringList defaultListDirectory(const QString &directory);

private:
    QStringList versionedDirectories(const QString &parent, const QString &prefix) const;
};

} // namespace pelidor
