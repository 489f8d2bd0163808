#include "core/persistence/UnreadableFile.h"

#include "core/persistence/PersistenceLogging.h"
#include "core/util/NulCharacter.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pelidor {

QString UnreadableFile::copyPath(const QString &path)
{
    return path + QStringLiteral(".unreadable");
}

UnreadableFile UnreadableFile::keepAside(const QString &path, QString reason)
{
    UnreadableFile file{.path = path, .reason = std::move(reason)};
    const QString aside = copyPath(path);
    // rename(2), not QFile::rename: that one copies and deletes when renaming fails, which
    // would open (and block on) a pipe, and refuses to replace an older copy.
    if (holdsNulCharacter(path)) { // the system would cut the name
        file.keepFailure = QStringLiteral("the name holds a NUL character");
    } else if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
        file.keptAs = aside;
    } else {
        file.keepFailure = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (file.keptAs) {
        qCWarning(lcPersistence).noquote()
            << QStringLiteral("%1; it was kept as \"%2\".").arg(file.reason, QDir::toNativeSeparators(aside));
    } else {
        qCWarning(lcPersistence).noquote()
            << QStringLiteral("%1; it could not be moved aside (%2), so it stays as it is and is not written over.")
                   .arg(file.reason, file.keepFailure);
    }
    return file;
}

} // namespace pelidor
