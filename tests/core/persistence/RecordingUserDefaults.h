#pragma once

#include "core/persistence/SettingsUserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>

namespace pelidor::test {

// Real user defaults in a temporary settings file that also record which keys were written
// or removed, so a test can tell a save that changed nothing from one that rewrote values.
class RecordingUserDefaults final : public UserDefaults
{
public:
    RecordingUserDefaults() : m_path(m_dir.filePath(QStringLiteral("pelidor.json"))), m_settings(m_path) {}
    // Over an existing settings file.
    explicit RecordingUserDefaults(const QString &path) : m_path(path), m_settings(m_path) {}

    std::optional<QVariant> object(const QString &key) const override { return m_settings.object(key); }
    void setObject(const QString &key, const QVariant &value) override
    {
        written.append(key);
        m_settings.setObject(key, value);
    }
    void removeObject(const QString &key) override
    {
        removed.append(key);
        m_settings.removeObject(key);
    }

    SettingsUserDefaults &settings() { return m_settings; }
    const QString &filePath() const { return m_path; }
    void clearRecord()
    {
        written.clear();
        removed.clear();
    }

    QStringList written;
    QStringList removed;

private:
    QTemporaryDir m_dir;
    QString m_path;
    SettingsUserDefaults m_settings;
};

} // namespace pelidor::test
