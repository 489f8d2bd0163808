#include "core/externaltools/DumpFormat.h"

#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"

#include <QFile>

namespace pelidor {

QString rawValue(DumpFormat format)
{
    switch (format) {
    case DumpFormat::Custom: return QStringLiteral("custom");
    case DumpFormat::Plain: return QStringLiteral("plain");
    }
    Q_UNREACHABLE();
}

ExternalTool toolName(DumpFormat format)
{
    switch (format) {
    case DumpFormat::Custom: return ExternalTool::PgRestore;
    case DumpFormat::Plain: return ExternalTool::Psql;
    }
    Q_UNREACHABLE();
}

DumpFormat detectDumpFormat(const QString &filePath)
{
    requireNoNulCharacter(filePath);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(
            QStringLiteral("Could not open \"%1\": %2").arg(filePath, file.errorString()));
    const QByteArray start = file.read(5);
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(
            QStringLiteral("Could not read \"%1\": %2").arg(filePath, file.errorString()));
    return start == "PGDMP" ? DumpFormat::Custom : DumpFormat::Plain;
}

} // namespace pelidor
