#pragma once

#include "app/preferences/ToolsPaneModel.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/SettingsUserDefaults.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace pelidor::test {

// A preferences store over a real settings file in a temporary folder, and a folder of stub
// client programs. Locators made by `locators()` search only below the temporary folder (the
// machine's own /usr/bin and /usr/lib/postgresql stay out of sight) and count their runs.
class PreferencesFixture : public ::testing::Test
{
protected:
    PreferencesFixture()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QDir(m_root.path()).mkpath(QStringLiteral("bin"));
        for (const QString &name : {QStringLiteral("pg_dump"), QStringLiteral("pg_restore"), QStringLiteral("psql")})
            writeStub(binDirectory() + u'/' + name, true);
    }
    ~PreferencesFixture() override { QLocale::setDefault(QLocale::c()); }

    QString root() const { return m_root.path(); }
    QString binDirectory() const { return m_root.filePath(QStringLiteral("bin")); }
    QString settingsPath() const { return m_root.filePath(QStringLiteral("pelidor.json")); }

    static void writeStub(const QString &path, bool executable)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        file.setPermissions(permissions);
    }

    // The settings file as it is on disk once pending writes are done; empty when there is none.
    QByteArray settingsFileAfterSync()
    {
        m_defaults->sync();
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool settingsFileExists()
    {
        m_defaults->sync();
        return QFile::exists(settingsPath());
    }

    ToolsPaneModel::LocatorFactory locators()
    {
        return [root = root(), search = m_searchPath, runs = m_locatorRuns](const ToolPathOverrides &overrides) {
            ++*runs;
            ToolLocator locator{overrides, *search};
            locator.isExecutable = [root](const QString &path) {
                return path.startsWith(root + u'/') && ToolLocator::defaultIsExecutable(path);
            };
            locator.listDirectory = [root](const QString &directory) {
                return directory.startsWith(root + u'/') ? ToolLocator::defaultListDirectory(directory) : QStringList();
            };
            return locator;
        };
    }
    void setSearchPath(const QString &path) { *m_searchPath = path; }
    int locatorRuns() const { return *m_locatorRuns; }

    QTemporaryDir m_root;
    std::shared_ptr<SettingsUserDefaults> m_defaults = std::make_shared<SettingsUserDefaults>(settingsPath());
    PreferencesStore m_store{m_defaults};

private:
    std::shared_ptr<QString> m_searchPath = std::make_shared<QString>(binDirectory());
    std::shared_ptr<std::atomic<int>> m_locatorRuns = std::make_shared<std::atomic<int>>(0);
};

} // namespace pelidor::test
