#include "core/externaltools/DumpFormat.h"

#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"

#include <QFile>

namespace pelidor {

QString rawValue(DumpFormat format)
{
    switch (format) {
    case DumpFormat::Custom:
        return QStringLiteral("custom");
    case DumpFormat::Plain:
        return QStringLiteral("plain");
    }
    Q_UNREACHABLE();
}

ExternalTool toolName(DumpFormat format)
{
    switch (format) {
    case DumpFormat::Custom:
        return ExternalTool::PgRestore;
    case DumpFormat::Plain:
        return ExternalTool::Psql;
    }
    Q_UNREACHABLE();
}

DumpFormat detectDumpFormat(const QString &filePath)
{
    requireNoNulCharacter(filePath);
    // Only a regular file: opening a pipe would wait for a writer.
    const auto opened = openRegularFile(filePath);
    if (opened.isFailure())
        throw FileSystemError(QStringLiteral("Could not open \"%1\": %2").arg(filePath, opened.error()));
    QFile &file = *opened.value();
    const QByteArray start = file.read(5);
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Could not read \"%1\": %2").arg(filePath, file.errorString()));
    return start == "PGDMP" ? DumpFormat::Custom : DumpFormat::Plain;
}

QByteArray declaredClientEncoding(const QString &filePath)
{
    if (holdsNulCharacter(filePath))
        return {};
    const auto opened = openRegularFile(filePath);
    if (opened.isFailure())
        return {};
    const QByteArray start = opened.value()->read(64 * 1024);
    const QByteArrayView set("SET client_encoding = '");
    const qsizetype at = start.indexOf(set);
    if (at < 0)
        return {};
    const qsizetype name = at + set.size();
    const qsizetype end = start.indexOf('\'', name);
    if (end < 0)
        return {};
    return start.sliced(name, end - name);
}

} // namespace pelidor
