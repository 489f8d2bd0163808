#include "core/persistence/UnreadableFile.h"

#include "core/persistence/PersistenceLogging.h"
#include "core/util/NulCharacter.h"
#include "core/util/RenameWithoutReplacing.h"
#include "core/util/SystemErrorText.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace pelidor {

QString UnreadableFile::copyPath(const QString &path, int number)
{
    QString copy = path + QStringLiteral(".unreadable");
    if (number > 1)
        copy += QLatin1Char('.') + QString::number(number);
    return copy;
}

UnreadableFile UnreadableFile::keepAside(const QString &path, QString reason)
{
    UnreadableFile file{.path = path, .reason = std::move(reason)};
    // rename(2), not QFile::rename: that one copies and deletes when renaming fails, which
    // would open (and block on) a pipe.
    if (holdsNulCharacter(path)) { // the system would cut the name
        file.keepFailure = QStringLiteral("the name holds a NUL character");
    } else {
        const QByteArray from = QFile::encodeName(path);
        int error = EEXIST;
        for (int number = 1; number <= maxCopyNumber && error == EEXIST; ++number) {
            const QString aside = copyPath(path, number);
            error = renameWithoutReplacing(from, QFile::encodeName(aside));
            if (error == 0)
                file.keptAs = aside;
        }
        if (error == EEXIST)
            file.keepFailure = QStringLiteral("every name for a copy is taken");
        else if (error != 0)
            file.keepFailure = systemErrorText(error);
    }
    if (file.keptAs) {
        qCWarning(lcPersistence).noquote()
            << QStringLiteral("%1; it was kept as \"%2\".").arg(file.reason, QDir::toNativeSeparators(*file.keptAs));
    } else {
        qCWarning(lcPersistence).noquote()
            << QStringLiteral("%1; it could not be moved aside (%2), so it stays as it is and is not written over.")
                   .arg(file.reason, file.keepFailure);
    }
    return file;
}

} // namespace pelidor
