#include "core/persistence/SessionBuffers.h"

#include "core/util/RegularFile.h"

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

// A pipe or device named like a buffer must not block start-up: only regular files are read.
QString readUtf8(const QString &path)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readRegularFile(path);
    } catch (...) {
        return {};
    }
    if (!bytes)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return {};
    return text;
}

} // namespace

QHash<QUuid, QString> readBuffersAndPruneOrphans(const SessionSnapshot &snapshot, const QString &buffersDirectory)
{
    QSet<QUuid> referenced;
    for (const ConnectionSessionState &connection : snapshot.connections) {
        for (const SessionTabState &tab : connection.tabs) {
            if (tab.kind.which() == SessionTabState::Kind::Case::Sql)
                referenced.insert(tab.id);
        }
    }

    QHash<QUuid, QString> buffers;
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
        if (id && referenced.contains(*id))
            buffers.insert(*id, readUtf8(entry.filePath()));
        else
            QFile::remove(entry.filePath());
    }
    return buffers;
}

} // namespace pelidor
