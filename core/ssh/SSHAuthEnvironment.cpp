#include "core/ssh/SSHAuthEnvironment.h"

#include "core/ssh/KeyTextDecoding.h"

#include <QDir>
#include <QFile>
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
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open " + path.toStdString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error("cannot read " + path.toStdString());
        std::optional<QString> text = decodeStrictUtf8(bytes);
        if (!text)
            throw std::runtime_error(path.toStdString() + " is not UTF-8 text");
        return *text;
    };
    return live;
}

} // namespace pelidor
