/*
 * Gives sidebar tests a fixture that builds preferences, the application root and a tab selection
 * in SetUp, and the shown sidebar only when a test first asks for it. Tests store records through
 * the manager and read the result back either from the model's sections or from the positions of
 * the drawn rows. The view is given raw pointers to the root and the tab selection, so it has to
 * be destroyed before them.
 */
#pragma once

#include "core/postgres/PostgresTestSupport.h"

#include "app/base/AppRoot.h"
#include "app/base/BrowserTab.h"
#include "app/sidebar/ConnectionRowView.h"
#include "app/sidebar/ConnectionRunView.h"
#include "app/sidebar/ConnectionsSidebarModel.h"
#include "app/sidebar/ConnectionsSidebarView.h"
#include "app/sidebar/SidebarRowBand.h"
#include "core/persistence/KeychainSecretsStore.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/SettingsUserDefaults.h"
#include "core/workspace/ConnectionsManager.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "support/TemporaryDataHome.h"
#include "support/TemporaryHome.h"
#include "support/TestServices.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace pelidor::test {

using SectionID = ConnectionsSidebarModel::SectionID;
using StateKind = ConnectionStateMachine::State::Kind;

// The application's root over a fresh data directory and the test keyring, with the sidebar
// built over it. Connections are saved through the root's manager.
class ConnectionsSidebarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELIDOR_REQUIRE_KEYRING();
        ASSERT_TRUE(m_settingsDir.isValid());
        m_preferences = std::make_unique<PreferencesStore>(
            std::make_shared<SettingsUserDefaults>(m_settingsDir.filePath(QStringLiteral("pelidor.json"))));
        m_root = await(AppRoot::make(m_preferences.get()));
        m_browserTab = std::make_unique<BrowserTabSelection>();
    }

    void TearDown() override
    {
        m_sidebar.reset();
        // A failed assertion ends SetUp before the root is made, yet gtest still runs TearDown,
        // and manager() would then dereference null.
        if (!m_root)
            return;
        // Loops over a copy, as each deletion changes the manager's list. Deleting also removes
        // saved passwords from the keyring, which the temporary directories do not cover.
        for (const ConnectionConfig &config : QList<ConnectionConfig>(manager()->connections()))
            await(manager()->deleteConnection(config.id));
    }

    ConnectionsManager *manager() const { return m_root->manager(); }

    ConnectionsSidebarView &sidebar()
    {
        if (!m_sidebar) {
            m_sidebar = std::make_unique<ConnectionsSidebarView>(m_root.get(), m_browserTab.get(), m_seams.seams());
            m_sidebar->resize(260, 420);
            m_sidebar->show();
            // Row positions are read later, so the window has to be exposed first. EXPECT, because
            // ASSERT cannot be used in a function that returns a value.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sidebar.get()));
        }
        return *m_sidebar;
    }
    // Builds and shows the sidebar on first use, so names() does too.
    ConnectionsSidebarModel &model() { return *sidebar().model(); }

    // A record of a server that is never reached (a closed port on the loopback address).
    static ConnectionConfig record(const QString &name, bool pinned = false, EnvironmentTag tag = EnvironmentTag::Local)
    {
        ConnectionConfig config;
        // A new id on each call keeps records with equal names apart.
        config.id = QUuid::createUuid();
        config.name = name;
        config.host = QStringLiteral("127.0.0.1");
        config.port = 1;
        config.database = QStringLiteral("app");
        config.user = QStringLiteral("app");
        config.isPinned = pinned;
        config.environmentTag = tag;
        return config;
    }

    // Waits until the save has finished, then hands back the caller's own config, not one read
    // again from the manager.
    ConnectionConfig save(const ConnectionConfig &config, const QString &password = {})
    {
        await(manager()->save(config, SecretValues{.dbPassword = password}));
        return config;
    }

    QStringList names(SectionID section)
    {
        QStringList names;
        for (const ConnectionConfig &config : model().run(section))
            names.append(config.name);
        return names;
    }

    // The names of a run in the order its rows are drawn, top to bottom.
    QStringList drawnNames(ConnectionRunView *run)
    {
        // Pairs sort by y first and by name on equal y: {40, "a"} and {0, "b"} give b, a. Ids
        // without a band are left out.
        QList<std::pair<int, QString>> placed;
        for (const QUuid &id : run->drawnOrder())
            if (SidebarRowBand *band = run->band(id))
                placed.append({band->y(), run->row(id)->config().name});
        std::sort(placed.begin(), placed.end());
        QStringList names;
        for (const auto &[y, name] : placed)
            names.append(name);
        return names;
    }

    // Members are destroyed in reverse order, so the root goes before the preferences it points
    // to, and the directories go last.
    TemporaryHome m_home;
    TemporaryDataHome m_data;
    QTemporaryDir m_settingsDir;
    std::unique_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<AppRoot> m_root;
    std::unique_ptr<BrowserTabSelection> m_browserTab;
    RecordingSeams m_seams;
    std::unique_ptr<ConnectionsSidebarView> m_sidebar;
};

} // namespace pelidor::test
