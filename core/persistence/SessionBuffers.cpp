#include "core/persistence/SessionBuffers.h"

#include "core/persistence/PersistenceLogging.h"
#include "core/util/FileSystemError.h"
#include "core/util/RegularFile.h"
#include "core/util/Result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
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

} // namespace

SessionBuffers readBuffersAndPruneOrphans(const SessionSnapshot &snapshot, const QString &buffersDirectory)
{
    // Each SQL tab's bound file, none for an unbound one.
    QHash<QUuid, std::optional<QString>> referenced;
    for (const ConnectionSessionState &connection : snapshot.connections) {
        for (const SessionTabState &tab : connection.tabs) {
            if (tab.kind.which() == SessionTabState::Kind::Case::Sql && !referenced.contains(tab.id))
                referenced.insert(tab.id, tab.boundFilePath);
        }
    }

    SessionBuffers buffers;
    for (const auto &[entry, id] : bufferFiles(buffersDirectory)) {
        const std::optional<ReadText> read = readUtf8(entry.filePath());
        if (!id || !referenced.contains(*id)) {
            // What the program could not read is not what it wrote: never deleted.
            if (!read || read->isSuccess())
                QFile::remove(entry.filePath());
            continue;
        }
        if (!read) // gone since the listing
            buffers.texts.insert(*id, QString());
        else if (read->isSuccess())
            buffers.texts.insert(*id, read->value());
        else
            buffers.unreadable.insert(*id, UnreadableFile::keepAside(entry.filePath(), read->error()));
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

std::optional<QString> moveBuffersIntoFolder(const QString &buffersDirectory, const QString &folderName)
{
    const QList<std::pair<QFileInfo, std::optional<QUuid>>> files = bufferFiles(buffersDirectory);
    bool any = false;
    for (const auto &file : files)
        any = any || file.second.has_value();
    if (!any)
        return std::nullopt;

    // A new folder, never one that is there already.
    QString folder;
    for (int number = 1; folder.isEmpty(); ++number) {
        QString candidate = buffersDirectory + QLatin1Char('/') + folderName;
        if (number > 1)
            candidate += QLatin1Char('.') + QString::number(number);
        if (::mkdir(QFile::encodeName(candidate).constData(), S_IRWXU) == 0) {
            folder = candidate;
        } else if (const int error = errno; error != EEXIST || number >= 1000) {
            qCWarning(lcPersistence).noquote()
                << QStringLiteral("Could not make the folder \"%1\" for the buffers of an unreadable session: %2")
                       .arg(QDir::toNativeSeparators(candidate), QString::fromLocal8Bit(std::strerror(error)));
            return std::nullopt;
        }
    }
    for (const auto &[entry, id] : files) {
        if (!id)
            continue;
        const QString target = folder + QLatin1Char('/') + entry.fileName();
        if (std::rename(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(target).constData()) != 0) {
            const int error = errno;
            qCWarning(lcPersistence).noquote()
                << QStringLiteral("Could not move the buffer \"%1\" to \"%2\": %3")
                       .arg(QDir::toNativeSeparators(entry.filePath()), QDir::toNativeSeparators(target),
                            QString::fromLocal8Bit(std::strerror(error)));
        }
    }
    return folder;
}

} // namespace pelidor
