#include "core/persistence/SettingsUserDefaults.h"

#include "core/util/FileSystemError.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidor {

namespace {

// The file is one flat JSON object; its keys are the settings' keys as they are (QSettings
// would read a "/" as a group separator, which none of our keys contain). A JSON integer
// reads back as qint64, any other number as double.
bool parseSettings(const QByteArray &content, QSettings::SettingsMap &map)
{
    if (content.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isNull() && !it.value().isUndefined())
            map.insert(it.key(), it.value().toVariant());
    }
    return true;
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    return parseSettings(device.readAll(), map);
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(content) == content.size();
}

// Why the file at `path` cannot serve as the settings file; none when it can (or is missing).
std::optional<QString> unusableReason(const QString &path)
{
    try {
        const std::optional<QByteArray> content = readRegularFile(path);
        QSettings::SettingsMap map;
        if (!content || parseSettings(*content, map))
            return std::nullopt;
        return QStringLiteral("Could not read \"%1\": it is not a JSON object").arg(QDir::toNativeSeparators(path));
    } catch (const FileSystemError &error) {
        return error.description();
    }
}

} // namespace

QSettings::Format SettingsUserDefaults::jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson,
                                                                      Qt::CaseSensitive);
    return format;
}

QString SettingsUserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/pelidor/pelidor.json");
}

QString SettingsUserDefaults::unreadableCopyPath(const QString &filePath)
{
    return UnreadableFile::copyPath(filePath);
}

SettingsUserDefaults::SettingsUserDefaults() : SettingsUserDefaults(standardFilePath()) {}

// QSettings must not see a file it cannot read: it would take the defaults and write them over
// the file at the next change (or block for ever on a pipe). Such a file is moved aside first;
// when even that fails, the settings stay in memory.
SettingsUserDefaults::SettingsUserDefaults(const QString &filePath) : m_filePath(filePath)
{
    if (const std::optional<QString> reason = unusableReason(m_filePath))
        m_unreadableFile = UnreadableFile::keepAside(m_filePath, *reason);
    if (!m_unreadableFile || m_unreadableFile->keptAs)
        m_settings = std::make_unique<QSettings>(m_filePath, jsonFormat());
}

std::optional<QString> SettingsUserDefaults::unreadableFileNotice() const
{
    if (!m_unreadableFile)
        return std::nullopt;
    if (const std::optional<QString> &aside = m_unreadableFile->keptAs)
        return QStringLiteral("The settings file could not be read; it was kept as \"%1\" and the settings "
                              "start from their defaults.")
            .arg(QDir::toNativeSeparators(*aside));
    return QStringLiteral("The settings file \"%1\" could not be read nor moved aside; the settings start from "
                          "their defaults and are not saved.")
        .arg(QDir::toNativeSeparators(m_unreadableFile->path));
}

std::optional<QVariant> SettingsUserDefaults::object(const QString &key) const
{
    QVariant value = m_settings ? m_settings->value(key) : m_memory.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

void SettingsUserDefaults::setObject(const QString &key, const QVariant &value)
{
    if (!m_settings) {
        m_memory.insert(key, value);
        return;
    }
    prepareForWrite();
    m_settings->setValue(key, value);
}

void SettingsUserDefaults::removeObject(const QString &key)
{
    if (!m_settings) {
        m_memory.remove(key);
        return;
    }
    prepareForWrite();
    m_settings->remove(key);
}

bool SettingsUserDefaults::sync()
{
    if (!m_settings)
        return false;
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

// QSettings writes through a temporary file that takes the permissions of the file it replaces,
// and creates a missing folder with the default mode; so the folder and an empty file (which
// reads as no settings) are made owner-only before the first write. What exists stays as it is.
void SettingsUserDefaults::prepareForWrite()
{
    if (std::exchange(m_preparedForWrite, true))
        return;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
    }
    const int fd = ::open(QFile::encodeName(m_filePath).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
}

} // namespace pelidor
