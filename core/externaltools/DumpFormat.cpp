#include "core/externaltools/DumpFormat.h"

#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"

#include <QFile>
#include <QRegularExpression>

namespace pelidor {

QString rawValue(DumpFormat format)
{
    switch (format) {
    case DumpFormat::Custom:
        return QStringLiteral("custom");
    case DumpFormat::Tar:
        return QStringLiteral("tar");
    case DumpFormat::Directory:
        return QStringLiteral("directory");
    case DumpFormat::Plain:
        return QStringLiteral("plain");
    }
    Q_UNREACHABLE();
}

ExternalTool toolName(DumpFormat format)
{
    switch (format) {
    case DumpFormat::Custom:
    case DumpFormat::Tar:
    case DumpFormat::Directory:
        return ExternalTool::PgRestore;
    case DumpFormat::Plain:
        return ExternalTool::Psql;
    }
    Q_UNREACHABLE();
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
    if (const qsizetype at = start.indexOf(set); at >= 0) {
        const qsizetype name = at + set.size();
        const qsizetype end = start.indexOf('\'', name);
        return end < 0 ? QByteArray() : start.sliced(name, end - name);
    }
    // A script written by hand spells it as the server and psql take it, a statement or a
    // meta-command of its own line ("set client_encoding to 'win1251';", "SET NAMES 'KOI8R';",
    // "\encoding LATIN1"). Read byte for byte: only the ASCII around the name is matched.
    static const QRegularExpression
        spelled(QStringLiteral(
                    R"re(^[ \t]*(?:SET[ \t]+(?:SESSION[ \t]+)?(?:client_encoding[ \t]*(?:=|TO)|NAMES)[ \t]*)re"
                    R"re('([^'\n]*)'|\\encoding[ \t]+'?([A-Za-z0-9_-]+)))re"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    Q_ASSERT(spelled.isValid());
    const QRegularExpressionMatch match = spelled.match(QString::fromLatin1(start));
    if (!match.hasMatch())
        return {};
    return (match.hasCaptured(1) ? match.captured(1) : match.captured(2)).toLatin1();
}

} // namespace pelidor
