#include "core/ssh/SSHAuthEnvironment.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <stdexcept>

namespace pelidor {

SSHAuthEnvironment SSHAuthEnvironment::live()
{
    SSHAuthEnvironment live;
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString &name : process.keys())
        live.environment.insert(name, process.value(name));
    live.homeDirectory = QDir::homePath();
    live.fileExists = [](const QString &path) { return QFileInfo::exists(path); };
    live.readFile = [](const QString &path) {
        // Only a regular file: a pipe or a device in its place would block the login's thread.
        const std::optional<QByteArray> bytes = readRegularFile(path); // FileSystemError if unreadable
        if (!bytes)
            throw std::runtime_error("cannot open " + path.toStdString());
        std::optional<QString> text = decodeStrictUtf8(*bytes);
        if (!text)
            throw std::runtime_error(path.toStdString() + " is not UTF-8 text");
        return *text;
    };
    return live;
}

} // namespace pelidor
