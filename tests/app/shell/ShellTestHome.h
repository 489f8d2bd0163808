/*
 * Gives shell tests an AppRoot over files of their own. The static builders make connection and
 * tab values, the save and write methods put them on disk, and makeRoot then waits for a root
 * built over the preferences. AppRoot::make gets only a raw pointer to those preferences, so the
 * home has to outlive the roots made from it.
 */
#pragma once

#include "app/base/AppRoot.h"
#include "core/models/ConnectionConfig.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/SessionStore.h"
#include "core/persistence/SessionTabState.h"
#include "core/persistence/SettingsUserDefaults.h"
#include "core/util/JsonReader.h"
#include "support/AwaitTask.h"
#include "support/TemporaryDataHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace pelidor::test {

// A user's files for one test: a fresh data directory (connections, session, buffers) and
// settings file, filled through the real stores before the root is made over them.
class ShellTestHome
{
public:
    // settingsFile() reads m_config, which is ready here only because it is declared above
    // preferences; members are built in declaration order.
    ShellTestHome()
        : preferences(std::make_unique<PreferencesStore>(std::make_shared<SettingsUserDefaults>(settingsFile())))
    {}

    QString settingsFile() const { return m_config.filePath(QStringLiteral("pelidor.json")); }

    QString appDirectory() const { return m_data.path() + QStringLiteral("/pelidor"); }
    QString buffersDirectory() const { return appDirectory() + QStringLiteral("/Buffers"); }
    QString sessionFile() const { return appDirectory() + QStringLiteral("/session.json"); }
    QString bufferFile(const QUuid &tab) const
    {
        return buffersDirectory() + QLatin1Char('/') + uuidToJson(tab) + QStringLiteral(".sql");
    }

    void saveConnections(const QList<ConnectionConfig> &connections) const
    {
        // The secrets store lives in memory and goes away with this local store, so no password
        // outlasts the call.
        ConnectionsStore store(appDirectory(), std::make_shared<InMemorySecretsStore>());
        // Waiting here keeps the local store alive until its task has ended.
        await(store.replaceAll(connections));
    }

    void writeSession(const SessionSnapshot &snapshot) const
    {
        // The data directory starts out fresh, so the folder for session.json may not exist yet;
        // mkpath does nothing when it does.
        QDir().mkpath(appDirectory());
        SessionStore(sessionFile()).writeNowSynchronously(snapshot);
    }

    // A session of one active SQL tab on the connection; returns the tab's id.
    QUuid writeOneSQLTabSession(const ConnectionConfig &connection) const
    {
        const QUuid query = QUuid::createUuid();
        SessionSnapshot session;
        // The new id stands both in the tab list and as the active tab, and the entry is keyed by
        // the connection's id as text.
        session.connections.insert(uuidToJson(connection.id), {{sqlTab(query)}, query});
        writeSession(session);
        return query;
    }

    std::unique_ptr<AppRoot> makeRoot(AppRoot::DriverList drivers = DriverRegistry::allDrivers()) const
    {
        return await(AppRoot::make(preferences.get(), std::move(drivers)));
    }

    // A root as a run that could not take the data folder's lock makes it.
    std::unique_ptr<AppRoot> makeUnguardedRoot() const
    {
        return await(AppRoot::make(preferences.get(), DriverRegistry::allDrivers(),
                                   QStringLiteral("its lock could not be taken")));
    }

    // By default this points at port 1 of the local machine, where normally nothing listens, so a
    // test that needs a server must pass its host and port. Each call makes a new id, so equal
    // names still give different connections.
    static ConnectionConfig connection(const QString &name, const QString &host = QStringLiteral("127.0.0.1"),
                                       qint64 port = 1)
    {
        ConnectionConfig config;
        config.id = QUuid::createUuid();
        config.name = name;
        config.host = host;
        config.port = port;
        config.database = QStringLiteral("app");
        config.user = QStringLiteral("app");
        return config;
    }

    static SessionTabState sqlTab(const QUuid &id, const QString &title = QStringLiteral("Query 1"))
    {
        SessionTabState tab;
        tab.id = id;
        tab.kind = SessionTabState::Kind::sql();
        tab.database = QStringLiteral("app");
        tab.title = title;
        return tab;
    }

    static SessionTabState tableTab(const QUuid &id, const QString &table)
    {
        SessionTabState tab;
        tab.id = id;
        tab.kind = SessionTabState::Kind::table(QStringLiteral("public"), table);
        tab.database = QStringLiteral("app");
        tab.title = table;
        return tab;
    }

private:
    TemporaryDataHome m_data;
    QTemporaryDir m_config;

public:
    std::unique_ptr<PreferencesStore> preferences;
};

} // namespace pelidor::test
