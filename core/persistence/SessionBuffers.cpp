#include "core/persistence/SessionBuffers.h"

#include "core/persistence/PersistenceLogging.h"
#include "core/util/FileSystemError.h"
#include "core/util/RegularFile.h"
#include "core/util/Result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace pelidor {

namespace {

// The bare 36-character form only: QUuid also takes braces, which a buffer's name never has.
std::optional<QUuid> bufferID(const QString &name)
{
    if (name.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(name);
    if (id.isNull())
        return std::nullopt;
    return id;
}

// The files of the buffers directory named "*.sql" (case matters), with the tab id their name
// gives, if any. Folders are never buffers; taking one would take whatever the user keeps in it.
QList<std::pair<QFileInfo, std::optional<QUuid>>> bufferFiles(const QString &buffersDirectory)
{
    QList<std::pair<QFileInfo, std::optional<QUuid>>> files;
    const QDir directory(buffersDirectory);
    if (buffersDirectory.isEmpty() || !directory.exists())
        return files;
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A name that starts with its only dot (".sql") has no extension.
        if (dot <= 0 || QStringView(name).mid(dot + 1) != QLatin1String("sql"))
            continue;
        files.append({entry, bufferID(name.left(dot))});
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

// A new folder in the buffers directory, never one that is there already: `folderName`, or the
// first free of `folderName` + ".2", ".3", …; none when none could be made (logged).
std::optional<QString> makeNewFolder(const QString &buffersDirectory, const QString &folderName)
{
    for (int number = 1;; ++number) {
        QString candidate = buffersDirectory + QLatin1Char('/') + folderName;
        if (number > 1)
            candidate += QLatin1Char('.') + QString::number(number);
        if (::mkdir(QFile::encodeName(candidate).constData(), S_IRWXU) == 0)
            return candidate;
        if (const int error = errno; error != EEXIST || number >= 1000) {
            qCWarning(lcPersistence).noquote()
                << QStringLiteral("Could not make the folder \"%1\" for SQL tabs' texts kept aside: %2")
                       .arg(QDir::toNativeSeparators(candidate), QString::fromLocal8Bit(std::strerror(error)));
            return std::nullopt;
        }
    }
}

// Moves the files into `folder`; one that cannot be moved stays, and is logged. Returns how
// many were moved.
qsizetype moveInto(const QString &folder, const QList<QFileInfo> &files)
{
    qsizetype moved = 0;
    for (const QFileInfo &entry : files) {
        const QString target = folder + QLatin1Char('/') + entry.fileName();
        if (std::rename(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(target).constData()) == 0) {
            ++moved;
            continue;
        }
        const int error = errno;
        qCWarning(lcPersistence).noquote()
            << QStringLiteral("Could not move the buffer \"%1\" to \"%2\": %3")
                   .arg(QDir::toNativeSeparators(entry.filePath()), QDir::toNativeSeparators(target),
                        QString::fromLocal8Bit(std::strerror(error)));
    }
    return moved;
}

} // namespace

SessionBuffers readBuffersAndPruneOrphans(const SessionSnapshot &snapshot, const QString &buffersDirectory,
                                          const SessionBuffers::Pruning &pruning)
{
    using Unlisted = SessionBuffers::Pruning::Unlisted;

    // Each SQL tab's bound file, none for an unbound one.
    QHash<QUuid, std::optional<QString>> referenced;
    for (const ConnectionSessionState &connection : snapshot.connections) {
        for (const SessionTabState &tab : connection.tabs) {
            if (tab.kind.which() == SessionTabState::Kind::Case::Sql && !referenced.contains(tab.id))
                referenced.insert(tab.id, tab.boundFilePath);
        }
    }

    SessionBuffers buffers;
    QList<QFileInfo> pastLimit;
    QList<QFileInfo> unlisted;
    for (const auto &[entry, id] : bufferFiles(buffersDirectory)) {
        const std::optional<ReadText> read = readUtf8(entry.filePath());
        if (!id || !referenced.contains(*id)) {
            // What the program could not read is not what it wrote: never deleted nor moved.
            if (read && !read->isSuccess())
                continue;
            if (id && pruning.notRestored.contains(*id))
                pastLimit.append(entry);
            else if (pruning.unlisted == Unlisted::DeleteOlder && pruning.sessionWrittenAt.isValid()
                     && entry.lastModified() < pruning.sessionWrittenAt)
                QFile::remove(entry.filePath());
            else if (id)
                unlisted.append(entry);
            else if (pruning.unlisted != Unlisted::Leave)
                QFile::remove(entry.filePath()); // no tab could ever take it
            continue;
        }
        if (!read) // gone since the listing
            buffers.texts.insert(*id, QString());
        else if (read->isSuccess())
            buffers.texts.insert(*id, read->value());
        else
            buffers.unreadable.insert(*id, UnreadableFile::keepAside(entry.filePath(), read->error()));
    }

    // Texts no restored tab takes, which the user may still want: out of the way of the next
    // start's pruning, in a folder the notice names.
    if (pruning.unlisted != Unlisted::Leave && !(pastLimit.isEmpty() && unlisted.isEmpty())) {
        if (std::optional<QString> folder = makeNewFolder(buffersDirectory, pruning.folderName)) {
            buffers.keptPastLimit = moveInto(*folder, pastLimit);
            buffers.keptUnlisted = moveInto(*folder, unlisted);
            buffers.keptFolder = std::move(folder);
        }
    }

    // The tab's bound file holds the text it last saved; shown in place of a buffer that cannot
    // be read or is not there (the program ended before its first write), the next save writes
    // over nothing the user has not seen.
    for (auto it = referenced.cbegin(); it != referenced.cend(); ++it) {
        const std::optional<QString> &bound = it.value();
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
    if (!keptFolder || keptPastLimit + keptUnlisted == 0)
        return std::nullopt;
    QStringList why;
    if (keptPastLimit > 0)
        why.append(QStringLiteral("%1 of tabs past the limit of %2 tabs of a connection")
                       .arg(keptPastLimit)
                       .arg(ConnectionSessionState::maxTabsPerConnection));
    if (keptUnlisted > 0)
        why.append(QStringLiteral("%1 of tabs the session file did not list (it was not saved after they were "
                                  "written, or another run of the program saved it)")
                       .arg(keptUnlisted));
    return QStringLiteral("The texts of %1 SQL tab(s) that were not reopened were kept in \"%2\": %3.")
        .arg(QString::number(keptPastLimit + keptUnlisted), QDir::toNativeSeparators(*keptFolder),
             why.join(QStringLiteral("; ")));
}

std::optional<QString> moveBuffersIntoFolder(const QString &buffersDirectory, const QString &folderName)
{
    QList<QFileInfo> named;
    for (const auto &[entry, id] : bufferFiles(buffersDirectory)) {
        if (id)
            named.append(entry);
    }
    if (named.isEmpty())
        return std::nullopt;
    std::optional<QString> folder = makeNewFolder(buffersDirectory, folderName);
    if (folder)
        moveInto(*folder, named);
    return folder;
}

} // namespace pelidor
