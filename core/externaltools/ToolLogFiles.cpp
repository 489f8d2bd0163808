/*
 * Builds time-stamped log paths and thins out old logs; pruning relies on the stamp leading each
 * name, so that sorting by name sorts by time.
 */
#include "core/externaltools/ToolLogFiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <functional>

namespace pelidor::ToolLogFiles {

QString newLogURL(const QString &directory, const QString &tool, const QDateTime &now)
{
    const QString stamp = QLocale::c().toString(now.toUTC(), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    return directory + QLatin1Char('/') + stamp + QLatin1Char('-') + tool + QStringLiteral(".log");
}

void prune(const QString &directory, int keepingNewest)
{
    const QDir dir(directory);
    QStringList logs = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    logs.removeIf([](const QString &name) { return !name.endsWith(QLatin1String(".log")); });
    // Greatest names first, so the logs to keep come before the index where deletion starts.
    std::sort(logs.begin(), logs.end(), std::greater<>());
    // A negative count is taken as 0, which removes every log.
    for (qsizetype i = std::max(keepingNewest, 0); i < logs.size(); ++i)
        QFile::remove(dir.filePath(logs[i]));
}

} // namespace pelidor::ToolLogFiles
