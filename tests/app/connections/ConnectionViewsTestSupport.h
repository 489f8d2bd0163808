#pragma once

#include "core/postgres/PostgresTestSupport.h"

#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/KeychainSecretsStore.h"
#include "core/postgres/PostgresDriver.h"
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

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace pelidor {

inline void PrintTo(const ConnectionStateMachine::State &state, std::ostream *out)
{
    static constexpr const char *names[] = {"disconnected", "connecting", "connected", "reconnecting", "failed"};
    *out << names[int(state.kind())];
    if (state.kind() == ConnectionStateMachine::State::Kind::Failed)
        *out << "(" << state.failureMessage().toStdString() << ")";
}

} // namespace pelidor

namespace pelidor::test {

using State = ConnectionStateMachine::State;
using Kind = ConnectionStateMachine::State::Kind;

// Saves the widget as <build dir>/screenshots/<name>.png, for a person to look at.
inline void saveScreenshot(QWidget &widget, const QString &name)
{
    EXPECT_TRUE(test::saveScreenshot(&widget, name)) << name.toStdString();
}

// A saved-connection record that names no real server: db.example:5432, database "app", user
// "me", TLS prefer.
inline ConnectionConfig sampleRecord(const QString &name = QStringLiteral("Sample"))
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.host = QStringLiteral("db.example");
    config.port = 5432;
    config.database = QStringLiteral("app");
    config.user = QStringLiteral("me");
    config.tlsMode = TLSMode::Prefer;
    return config;
}

// The first push button below `root` with the text; a test failure when there is none.
inline QPushButton *buttonWithText(QWidget &root, const QString &text)
{
    for (QPushButton *candidate : root.findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Whether the object is gone, after delivering the deletions posted for it (a dialog closed
// with Qt::WA_DeleteOnClose).
template <typename T>
bool deleted(const QPointer<T> &object)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
}

// The visible label with the object name, or null.
inline QLabel *visibleLabel(QWidget &root, const QString &name)
{
    QLabel *label = root.findChild<QLabel *>(name);
    return label && label->isVisibleTo(&root) ? label : nullptr;
}

// A connections manager over a store in a temporary directory and the test keyring, with the
// real PostgreSQL driver. HOME and the data directory are the test's own (known hosts).
class ConnectionViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELIDOR_REQUIRE_KEYRING();
        ASSERT_TRUE(m_dir.isValid());
        m_store = await(ConnectionsStore::open(m_dir.path(), m_keyring));
        m_manager = std::make_unique<ConnectionsManager>(std::make_shared<PostgresDriver>(), m_store, quietTuning());
    }

    void TearDown() override
    {
        if (!m_manager)
            return;
        for (const ConnectionConfig &config : QList<ConnectionConfig>(m_manager->connections()))
            await(m_manager->deleteConnection(config.id));
    }

    std::optional<QString> storedSecret(SecretKind kind, const QUuid &id)
    {
        return await(m_keyring->readSecretAsync(kind, id));
    }

    // A saved record of the test user on the TLS port.
    ConnectionConfig savePostgres(const PostgresService &pg, const QString &password)
    {
        ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
        await(m_manager->save(config, SecretValues{.dbPassword = password}));
        return config;
    }

    State stateOf(const QUuid &id) const { return m_manager->state(id); }

    TemporaryHome m_home;
    TemporaryDataHome m_data;
    QTemporaryDir m_dir;
    std::shared_ptr<KeychainSecretsStore> m_keyring = std::make_shared<KeychainSecretsStore>();
    std::shared_ptr<ConnectionsStore> m_store;
    std::unique_ptr<ConnectionsManager> m_manager;
    RecordingSeams m_seams;
};

} // namespace pelidor::test
