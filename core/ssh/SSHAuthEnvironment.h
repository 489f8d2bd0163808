#pragma once

#include <QMap>
#include <QString>

#include <functional>

namespace pelidor {

// Everything of the outside world that an SSH login plan reads: the environment variables, the
// home directory and files. Injected, so tests run against a home directory of their own.
struct SSHAuthEnvironment {
    QMap<QString, QString> environment{};
    QString homeDirectory{};
    // Both are called on whatever thread plans the login.
    std::function<bool(const QString &path)> fileExists{};
    // The file's text; throws when it cannot be read or is not valid UTF-8.
    std::function<QString(const QString &path)> readFile{};

    // The process's environment, the user's home directory and the file system, read anew on
    // every call.
    static SSHAuthEnvironment live();
};

} // namespace pelidor
