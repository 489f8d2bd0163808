#include "core/externaltools/ToolLocator.h"

#include "core/persistence/SettingsUserDefaults.h"
#include "core/util/ASCIIDigit.h"
#include "core/util/NulCharacter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace pelidor {

const QString ToolLocator::installHint = QStringLiteral(
    "PostgreSQL client tools not found. Install them with `sudo apt install postgresql-client` "
    "\u2014 or set a path override in Preferences.");

namespace {

// Compares runs of ASCII digits by their numeric value and every other character literally, so
// "16" follows "9" and "15.10" follows "15.4". Negative, zero or positive, like a comparison.
int compareNumericAware(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isASCIIDigit(a[i]) && isASCIIDigit(b[j])) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && isASCIIDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isASCIIDigit(b[endB]))
                ++endB;
            // Leading zeros carry no value.
            while (i + 1 < endA && a[i] == QLatin1Char('0'))
                ++i;
            while (j + 1 < endB && b[j] == QLatin1Char('0'))
                ++j;
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            if (const int c = QStringView(a).sliced(i, endA - i).compare(QStringView(b).sliced(j, endB - j)))
                return c;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace

ToolLocator ToolLocator::standard(const UserDefaults &defaults)
{
    ToolLocator locator;
    locator.overrides = ToolPathOverrides::load(defaults);
    locator.searchPATH = qEnvironmentVariable("PATH");
    return locator;
}

ToolLocator ToolLocator::standard()
{
    // A look at the file only: the program's own settings store owns it.
    return standard(
        SettingsUserDefaults(SettingsUserDefaults::standardFilePath(), SettingsUserDefaults::Access::ReadOnly));
}

std::optional<QString> ToolLocator::locate(ExternalTool tool) const
{
    if (const auto override = overrides.paths.constFind(tool); override != overrides.paths.cend()) {
        // An override that is not executable hides any installed copy: the user chose this one.
        if (!isExecutable(*override))
            return std::nullopt;
        return QFileInfo(*override).absoluteFilePath();
    }
    const QString name = binaryName(tool);
    for (const QString &directory : candidateDirectories()) {
        const QString candidate = directory + QLatin1Char('/') + name;
        if (isExecutable(candidate))
            return candidate;
    }
    return std::nullopt;
}

QStringList ToolLocator::candidateDirectories() const
{
    QStringList directories;
    for (const QString &entry : searchPATH.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // A relative entry would run whatever lies in the folder the program was started from.
        if (entry.startsWith(QLatin1Char('/')))
            directories.append(entry);
    }
    directories.append(QStringLiteral("/usr/local/bin"));
    directories.append(QStringLiteral("/usr/bin"));
    directories.append(versionedDirectories(QStringLiteral("/usr/lib/postgresql"), QString()));
    return directories;
}

QStringList ToolLocator::versionedDirectories(const QString &parent, const QString &prefix) const
{
    QStringList names;
    for (const QString &name : listDirectory(parent)) {
        if (name.startsWith(prefix))
            names.append(name);
    }
    const QString latest = QStringLiteral("latest");
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        if (a == latest)
            return b != latest;
        return b != latest && compareNumericAware(a, b) > 0;
    });
    QStringList directories;
    for (const QString &name : names)
        directories.append(parent + QLatin1Char('/') + name + QStringLiteral("/bin"));
    return directories;
}

bool ToolLocator::defaultIsExecutable(const QString &path)
{
    // A NUL would cut the path short and probe another file.
    if (path.isEmpty() || holdsNulCharacter(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}

QStringList ToolLocator::defaultListDirectory(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                     QDir::Unsorted);
}

} // namespace pelidor
