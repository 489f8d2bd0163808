#include "core/persistence/SettingsUserDefaults.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace pelidor {

namespace {

// The file is one flat JSON object; its keys are the settings' keys as they are (QSettings
// would read a "/" as a group separator, which none of our keys contain). A JSON integer
// reads back as qint64, any other number as double.
bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray content = device.readAll();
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

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(content) == content.size();
}

} // namespace

QSettings::Format SettingsUserDefaults::jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("json"), readJson, writeJson, Qt::CaseSensitive);
    return format;
}

SettingsUserDefaults::SettingsUserDefaults()
    : m_settings(jsonFormat(), QSettings::UserScope, QStringLiteral("pelidor"), QStringLiteral("pelidor"))
{
}

SettingsUserDefaults::SettingsUserDefaults(const QString &filePath)
    : m_settings(filePath, jsonFormat())
{
}

std::optional<QVariant> SettingsUserDefaults::object(const QString &key) const
{
    QVariant value = m_settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

void SettingsUserDefaults::setObject(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
}

void SettingsUserDefaults::removeObject(const QString &key)
{
    m_settings.remove(key);
}

bool SettingsUserDefaults::sync()
{
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

} // namespace pelidor
