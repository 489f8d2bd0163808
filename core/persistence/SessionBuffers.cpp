#include "core/persistence/SessionBuffers.h"

#include "core/persistence/PersistenceLogging.h"
#include "core/util/FileSystemError.h"
#include "core/util/JsonReader.h"
#include "core/util/RegularFile.h"
#include "core/util/RenameWithoutReplacing.h"
#include "core/util/Result.h"
#include "core/util/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QStringDecoder>

#include <cerrno>

#include <sys/stat.h>

namespace pelidor {

namespace {

// The id whose buffer the file is: its name is exactly bufferFileName() of a tab id. QUuid
// also takes braces and either case, which the program never writes.
std::optional<QUuid> bufferID(const QString &name)
{
    if (!name.endsWith(QLatin1String(".sql")))
        return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(name).chopped(4));
    if (id.isNull() || bufferFileName(id) != name)
        return std::nullopt;
    return id;
}

// The buffers in the buffers directory, with their ids. Folders are never buffers; taking one
// would take whatever the user keeps in it. Any other name (no tab's id, or one the program
// does not write) is no buffer: no tab could ever take it, and it is left alone.
QList<std::pair<QFileInfo, QUuid>> bufferFiles(const QString &buffersDirectory)
{
    QList<std::pair<QFileInfo, QUuid>> files;
    const QDir directory(buffersDirectory);
    if (buffersDirectory.isEmpty() || !directory.exists())
        return files;
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (const std::optional<QUuid> id = bufferID(entry.fileName()))
            files.append({entry, *id});
    }
    return files;
}

using ReadText = Result<QString, QString>;

// The file's text, or why it cannot be read; none when nothing is there. A pipe or device must
// not block start-up: only regular files are read.
std::optional<ReadText> readUtf8(const QString &path)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readRegularFile(path);
    } catch (const FileSystemError &error) {
        return ReadText::failure(error.description());
    }
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return ReadText::failure(
            QStringLiteral("Could not read \"%1\": it is not UTF-8 text").arg(QDir::toNativeSeparators(path)));
    return ReadText::success(std::move(text));
}

// The folder in the buffers directory that kept buffers go to: `folderName` when it is a folder
// or can be made, else the first of `folderName` + ".2", ".3", … that is (a file or a link in
// the way is left alone); or why there is none (logged).
Result<QString, QString> keptFolder(const QString &buffersDirectory, const QString &folderName)
{
    QString failure = QStringLiteral("every name for it is taken");
    for (int number = 1; number <= UnreadableFile::maxCopyNumber; ++number) {
        QString candidate = buffersDirectory + QLatin1Char('/') + folderName;
        if (number > 1)
            candidate += QLatin1Char('.') + QString::number(number);
        const QByteArray path = QFile::encodeName(candidate);
        if (::mkdir(path.constData(), S_IRWXU) == 0)
            return Result<QString, QString>::success(std::move(candidate));
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode))
            return Result<QString, QString>::success(std::move(candidate));
        if (error != EEXIST) {
            failure = systemErrorText(error);
            break;
        }
    }
    qCWarning(lcPersistence).noquote() << QStringLiteral(
                                              "Could not make the folder \"%1\" for SQL tabs' texts kept aside: %2")
                                              .arg(QDir::toNativeSeparators(buffersDirectory + QLatin1Char('/')
                                                                            + folderName),
                                                   failure);
    return Result<QString, QString>::failure(failure);
}

// Moves the files into `folder`, each under its own name or, when that is taken (a text kept
// at an earlier start), the first free of "<name>.2.sql", "<name>.3.sql", …: nothing there is
// written over. One that cannot be moved stays, and is logged. Returns how many were moved, and
// the first reason one was not.
std::pair<qsizetype, QString> moveInto(const QString &folder, const QList<QFileInfo> &files)
{
    qsizetype moved = 0;
    QString firstFailure;
    for (const QFileInfo &entry : files) {
        const QByteArray from = QFile::encodeName(entry.filePath());
        const QString base = entry.completeBaseName();
        QString target;
        int error = EEXIST;
        for (int number = 1; number <= UnreadableFile::maxCopyNumber && error == EEXIST; ++number) {
            target = folder + QLatin1Char('/') + base
                     + (number > 1 ? QLatin1Char('.') + QString::number(number) : QString()) + QStringLiteral(".sql");
            error = renameWithoutReplacing(from, QFile::encodeName(target));
        }
        if (error == 0) {
            ++moved;
            continue;
        }
        const QString reason = error == EEXIST ? QStringLiteral("every name for it is taken") : systemErrorText(error);
        if (firstFailure.isEmpty())
            firstFailure = reason;
        qCWarning(lcPersistence).noquote()
            << QStringLiteral("Could not move the buffer \"%1\" into \"%2\": %3")
                   .arg(QDir::toNativeSeparators(entry.filePath()), QDir::toNativeSeparators(folder), reason);
    }
    return {moved, firstFailure};
}

} // namespace

QString bufferFileName(const QUuid &tabID)
{
    return uuidToJson(tabID) + QStringLiteral(".sql");
}

SessionBuffers readBuffersAndKeepOrphansAside(const SessionSnapshot &snapshot, const QString &buffersDirectory,
                                              const SessionBuffers::Keeping &keeping)
{
    // Each SQL tab's buffer (its own id's, or its former id's) and bound file, none for an
    // unbound one.
    struct Tab {
        QUuid buffer;
        std::optional<QString> boundFile;
    };
    QHash<QUuid, Tab> sqlTabs;
    QSet<QUuid> taken;
    for (const ConnectionSessionState &connection : snapshot.connections) {
        for (const SessionTabState &tab : connection.tabs) {
            if (tab.kind.which() != SessionTabState::Kind::Case::Sql || sqlTabs.contains(tab.id))
                continue;
            const QUuid buffer = keeping.formerIDs.value(tab.id, tab.id);
            sqlTabs.insert(tab.id, Tab{buffer, tab.boundFilePath});
            taken.insert(buffer);
        }
    }

    // Each buffer by its exact name, so the one file a tab will write is the one it shows (on a
    // file system that ignores case too), once however many tabs show it.
    SessionBuffers buffers;
    QHash<QUuid, QString> texts;
    QHash<QUuid, UnreadableFile> unreadable;
    if (!buffersDirectory.isEmpty()) {
        for (const QUuid &id : std::as_const(taken)) {
            const QString path = buffersDirectory + QLatin1Char('/') + bufferFileName(id);
            if (QFileInfo(path).isDir())
                continue;
            const std::optional<ReadText> read = readUtf8(path);
            if (!read)
                continue;
            if (read->isSuccess())
                texts.insert(id, read->value());
            else
                unreadable.insert(id, UnreadableFile::keepAside(path, read->error()));
        }
    }
    for (auto it = sqlTabs.cbegin(); it != sqlTabs.cend(); ++it) {
        if (const auto text = texts.constFind(it->buffer); text != texts.cend())
            buffers.texts.insert(it.key(), *text);
        else if (const auto file = unreadable.constFind(it->buffer); file != unreadable.cend())
            buffers.unreadable.insert(it.key(), *file);
    }

    QList<QFileInfo> pastLimit;
    QList<QFileInfo> unlisted;
    for (const auto &[entry, id] : bufferFiles(buffersDirectory)) {
        // Read above for a restored tab; a tab waiting for its connection takes its own once the
        // connection is back.
        if (taken.contains(id) || keeping.waiting.contains(id))
            continue;
        // What the program could not read is not what it wrote: it stays where it is.
        if (const std::optional<ReadText> read = readUtf8(entry.filePath()); read && !read->isSuccess())
            continue;
        (keeping.notRestored.contains(id) ? pastLimit : unlisted).append(entry);
    }

    // Texts no restored tab takes, which the user may still want: out of the way of the tabs,
    // never deleted, in a folder the notice names. What cannot be moved stays, and is told.
    if (keeping.moveAside && !(pastLimit.isEmpty() && unlisted.isEmpty())) {
        const Result<QString, QString> folder = keptFolder(buffersDirectory, keeping.folderName);
        if (folder.isSuccess()) {
            const auto [movedPastLimit, pastLimitFailure] = moveInto(folder.value(), pastLimit);
            const auto [movedUnlisted, unlistedFailure] = moveInto(folder.value(), unlisted);
            buffers.keptPastLimit = movedPastLimit;
            buffers.keptUnlisted = movedUnlisted;
            if (movedPastLimit + movedUnlisted > 0)
                buffers.keptFolder = folder.value();
            buffers.stayed = pastLimit.size() + unlisted.size() - movedPastLimit - movedUnlisted;
            buffers.stayedReason = pastLimitFailure.isEmpty() ? unlistedFailure : pastLimitFailure;
        } else {
            buffers.stayed = pastLimit.size() + unlisted.size();
            buffers.stayedReason = folder.error();
        }
        if (buffers.stayed > 0) {
            buffers.stayedIn = buffersDirectory;
            buffers.stayedTarget = folder.isSuccess() ? folder.value()
                                                      : buffersDirectory + QLatin1Char('/') + keeping.folderName;
        }
    }

    // The tab's bound file holds the text it last saved; shown in place of a buffer that cannot
    // be read or is not there (the program ended before its first write), the next save writes
    // over nothing the user has not seen.
    for (auto it = sqlTabs.cbegin(); it != sqlTabs.cend(); ++it) {
        const std::optional<QString> &bound = it->boundFile;
        if (!bound || buffers.texts.contains(it.key()))
            continue;
        const std::optional<ReadText> read = readUtf8(*bound);
        if (read && read->isSuccess())
            buffers.boundFileTexts.insert(it.key(), read->value());
        else
            buffers.unreadableBoundFiles.insert(it.key(),
                                                read ? read->error()
                                                     : QStringLiteral("Could not read \"%1\": it does not exist")
                                                           .arg(QDir::toNativeSeparators(*bound)));
    }
    return buffers;
}

std::optional<QString> SessionBuffers::keptNotice() const
{
    QStringList lines;
    if (keptFolder && keptPastLimit + keptUnlisted > 0) {
        QStringList why;
        if (keptPastLimit > 0)
            why.append(QStringLiteral("%1 of tabs past the limit of %2 tabs of a connection")
                           .arg(keptPastLimit)
                           .arg(ConnectionSessionState::maxTabsPerConnection));
        if (keptUnlisted > 0)
            why.append(QStringLiteral("%1 of tabs the session file did not list (it was not saved after they were "
                                      "written, or another run of the program saved it)")
                           .arg(keptUnlisted));
        lines.append(QStringLiteral("The texts of %1 SQL tab(s) that were not reopened were kept in \"%2\": %3.")
                         .arg(QString::number(keptPastLimit + keptUnlisted), QDir::toNativeSeparators(*keptFolder),
                              why.join(QStringLiteral("; "))));
    }
    if (stayed > 0)
        lines.append(QStringLiteral("The texts of %1 SQL tab(s) that were not reopened stay in \"%2\": they could not "
                                    "be moved into \"%3\" (%4). Nothing of them was deleted; the next start tries "
                                    "again.")
                         .arg(QString::number(stayed), QDir::toNativeSeparators(stayedIn),
                              QDir::toNativeSeparators(stayedTarget), stayedReason));
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char(' '));
}

std::optional<QString> moveBuffersIntoFolder(const QString &buffersDirectory, const QString &folderName)
{
    QList<QFileInfo> named;
    for (const auto &[entry, id] : bufferFiles(buffersDirectory))
        named.append(entry);
    if (named.isEmpty())
        return std::nullopt;
    const Result<QString, QString> folder = keptFolder(buffersDirectory, folderName);
    if (folder.isFailure())
        return std::nullopt;
    moveInto(folder.value(), named);
    return folder.value();
}

} // namespace pelidor
