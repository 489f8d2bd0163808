#include "core/persistence/SettingsUserDefaults.h"

#include "core/util/FileSystemError.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDevice>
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

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    return parseSettings(device.readAll(), map);
}

// Refuses to replace a file that cannot be read: its owner moves such a file aside before a
// write, and one that could not be moved stays as it is (QSettings then leaves it alone).
bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    if (const auto *file = qobject_cast<const QFileDevice *>(&device); file && unusableReason(file->fileName()))
        return false;
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(content) == content.size();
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

// Sees each write QSettings is about to make (the update it posts to itself after a change)
// first, so the file can be checked right before it.
class SettingsUserDefaults::WriteWatch : public QObject
{
public:
    explicit WriteWatch(SettingsUserDefaults &owner) : m_owner(owner) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Without a change of ours to write, QSettings would only read the file again: left
        // out, so a file that cannot be read never empties what it holds.
        if (event->type() == QEvent::UpdateRequest)
            return !m_owner.checkBeforeWrite();
        return false;
    }

private:
    SettingsUserDefaults &m_owner;
};

SettingsUserDefaults::SettingsUserDefaults() : SettingsUserDefaults(standardFilePath()) {}

// QSettings must not see a file it cannot read: it would take the defaults and write them over
// the file at the next change (or block for ever on a pipe). Such a file is moved aside first;
// when even that fails, the settings stay in memory.
SettingsUserDefaults::SettingsUserDefaults(const QString &filePath, Access access) : m_filePath(filePath)
{
    if (access == Access::ReadOnly) {
        // Read once, as it is, without QSettings: its copy of the file is shared by every
        // QSettings of the process, and reading a file that cannot be read would empty it.
        try {
            QSettings::SettingsMap map;
            if (const std::optional<QByteArray> content = readRegularFile(m_filePath);
                content && parseSettings(*content, map))
                m_memory = map;
        } catch (const FileSystemError &) {
            // No settings, then.
        }
        return;
    }
    if (const std::optional<QString> reason = unusableReason(m_filePath))
        m_unreadableFile = UnreadableFile::keepAside(m_filePath, *reason);
    if (!m_unreadableFile || m_unreadableFile->keptAs) {
        m_settings = std::make_unique<QSettings>(m_filePath, jsonFormat());
        m_watch = std::make_unique<WriteWatch>(*this);
        m_settings->installEventFilter(m_watch.get());
    }
}

SettingsUserDefaults::~SettingsUserDefaults()
{
    // QSettings writes what is pending when it goes. Nobody is left to be told (whoever set the
    // handler may be going too).
    m_noticeHandler = nullptr;
    checkBeforeWrite();
}

std::optional<QString> SettingsUserDefaults::unreadableFileNotice() const
{
    if (!m_unreadableFile)
        return std::nullopt;
    const QString aside = QDir::toNativeSeparators(m_unreadableFile->keptAs.value_or(QString()));
    const QString path = QDir::toNativeSeparators(m_unreadableFile->path);
    if (m_unreadableWhileRunning) {
        if (m_unreadableFile->keptAs)
            return QStringLiteral("The settings file was changed and could not be read; it was kept as \"%1\" and "
                                  "the settings in force were saved in its place.")
                .arg(aside);
        return QStringLiteral("The settings file \"%1\" was changed and could not be read nor moved aside; the "
                              "settings are not saved while it cannot be read.")
            .arg(path);
    }
    if (m_unreadableFile->keptAs)
        return QStringLiteral("The settings file could not be read; it was kept as \"%1\" and the settings "
                              "start from their defaults.")
            .arg(aside);
    return QStringLiteral("The settings file \"%1\" could not be read nor moved aside; the settings start from "
                          "their defaults and are not saved.")
        .arg(path);
}

void SettingsUserDefaults::setNoticeHandler(std::function<void()> handler)
{
    m_noticeHandler = std::move(handler);
}

// QSettings reads the file again before it writes when the file changed on disk, and when that
// read fails it writes only the changes it holds: every other setting, and whatever the user
// put in the file, would be gone. So a file that cannot be read is moved aside right before the
// write, and every setting in force is handed over again to be written in its place. One that
// cannot be moved is left to the refusal in writeJson.
bool SettingsUserDefaults::checkBeforeWrite()
{
    if (!m_settings || !std::exchange(m_unsynced, false))
        return false;
    const std::optional<QString> reason = unusableReason(m_filePath);
    if (!reason)
        return true;
    QVariantMap inForce;
    for (const QString &key : m_settings->allKeys())
        inForce.insert(key, m_settings->value(key));
    const std::optional<QString> before = unreadableFileNotice();
    m_unreadableFile = UnreadableFile::keepAside(m_filePath, *reason);
    m_unreadableWhileRunning = true;
    if (m_unreadableFile->keptAs) {
        m_preparedForWrite = false;
        prepareForWrite();
        for (auto it = inForce.cbegin(); it != inForce.cend(); ++it)
            m_settings->setValue(it.key(), it.value());
    }
    if (m_noticeHandler && unreadableFileNotice() != before)
        m_noticeHandler();
    return true;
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
    m_unsynced = true;
    m_settings->setValue(key, value);
}

void SettingsUserDefaults::removeObject(const QString &key)
{
    if (!m_settings) {
        m_memory.remove(key);
        return;
    }
    prepareForWrite();
    m_unsynced = true;
    m_settings->remove(key);
}

bool SettingsUserDefaults::sync()
{
    if (!m_settings)
        return false;
    if (checkBeforeWrite())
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
