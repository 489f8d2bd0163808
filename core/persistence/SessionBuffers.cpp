#include "core/persistence/SessionBuffers.h"

#include "core/util/FileSystemError.h"
#include "core/util/RegularFile.h"
#include "core/util/Result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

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

using ReadBuffer = Result<QString, QString>;

// The buffer's text, or why it cannot be read. A pipe or device named like a buffer must not
// block start-up: only regular files are read.
ReadBuffer readUtf8(const QString &path)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readRegularFile(path);
    } catch (const FileSystemError &error) {
        return ReadBuffer::failure(error.description());
    }
    if (!bytes) // gone since the listing
        return ReadBuffer::success({});
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return ReadBuffer::failure(
            QStringLiteral("Could not read \"%1\": it is not UTF-8 text").arg(QDir::toNativeSeparators(path)));
    return ReadBuffer::success(std::move(text));
}

} // namespace

SessionBuffers readBuffersAndPruneOrphans(const SessionSnapshot &snapshot, const QString &buffersDirectory)
{
    QSet<QUuid> referenced;
    for (const ConnectionSessionState &connection : snapshot.connections) {
        for (const SessionTabState &tab : connection.tabs) {
            if (tab.kind.which() == SessionTabState::Kind::Case::Sql)
                referenced.insert(tab.id);
        }
    }

    SessionBuffers buffers;
    const QDir directory(buffersDirectory);
    if (buffersDirectory.isEmpty() || !directory.exists())
        return buffers;
    // Folders are never buffers; removing one would take whatever the user keeps in it.
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A name that starts with its only dot (".sql") has no extension.
        if (dot <= 0 || QStringView(name).mid(dot + 1) != QLatin1String("sql"))
            continue;
        const std::optional<QUuid> id = bufferID(name.left(dot));
        if (!id || !referenced.contains(*id)) {
            QFile::remove(entry.filePath());
            continue;
        }
        const ReadBuffer read = readUtf8(entry.filePath());
        if (read.isSuccess())
            buffers.texts.insert(*id, read.value());
        else
            buffers.unreadable.insert(*id, UnreadableFile::keepAside(entry.filePath(), read.error()));
    }
    return buffers;
}

} // namespace pelidor
