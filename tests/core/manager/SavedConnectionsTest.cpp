/*
 * Exercises what a ConnectionsManager does to saved records: saving, duplicating, pinning, moving
 * and deleting. The tests compare the manager's list with what the store reads back and with the
 * secrets, so that a record and its passwords change together or not at all. Most run on one
 * fixture, whose manager is built anew for each test. Two tests build their own store and manager
 * instead: one to use the system keyring, the other to stop a save halfway and see what
 * overlapping calls make of it.
 */
#include "ManagerTestSupport.h"

#include "core/persistence/KeychainSecretsStore.h"
#include "core/util/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>

namespace pelidor::test {
namespace {

// Each call draws a new random id, so two records of one name are still different connections. To
// edit a saved record, copy it and change the copy; a second call here would make another
// connection.
ConnectionConfig record(const QString &name, bool pinned = false)
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.host = QStringLiteral("db.example");
    config.port = 5432;
    config.database = QStringLiteral("app");
    config.user = QStringLiteral("me");
    config.isPinned = pinned;
    return config;
}

SSHConfig sshSettings()
{
    SSHConfig ssh;
    ssh.host = QStringLiteral("bastion.example");
    ssh.user = QStringLiteral("jump");
    return ssh;
}

// Reads past the manager, straight from the secrets store. Nothing stored comes back as nullopt,
// where the manager's storedSecretValues() gives an empty string.
std::optional<QString> secretOf(SecretsStore &secrets, SecretKind kind, const QUuid &id)
{
    return await(secrets.readSecretAsync(kind, id));
}

class SavedConnectionsTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        m_manager = makeManager(std::make_shared<PostgresDriver>());
    }

    // Saves the records in this order, with a database password each.
    void saveAll(const QList<ConnectionConfig> &records)
    {
        // Each save is awaited before the next starts, so the list ends in the order given. The
        // password comes from the name, "Prod" getting "pw-Prod", so a test can tell whose secret
        // it reads.
        for (const ConnectionConfig &config : records)
            await(m_manager->save(config, SecretValues{.dbPassword = QStringLiteral("pw-") + config.name}));
    }

    QStringList names() const
    {
        QStringList result;
        for (const ConnectionConfig &config : m_manager->connections())
            result.push_back(config.name);
        return result;
    }

    std::unique_ptr<ConnectionsManager> m_manager;
};

TEST_F(SavedConnectionsTest, SavingWritesTheRecordWithItsSecrets)
{
    QSignalSpy listChanges(m_manager.get(), &ConnectionsManager::connectionsChanged);
    QSignalSpy recordChanges(m_manager.get(), &ConnectionsManager::savedConnectionChanged);
    ConnectionConfig config = record(QStringLiteral("Prod"));
    config.ssh = sshSettings();
    // Positional values: the database password first, then the two SSH secrets. All three differ,
    // so a mix-up between kinds would show in the comparison below.
    const SecretValues typed{QStringLiteral("db"), QStringLiteral("ssh"), QStringLiteral("phrase")};
    await(m_manager->save(config, typed));

    EXPECT_EQ(m_manager->connections(), QList<ConnectionConfig>{config});
    EXPECT_EQ(await(m_store->connections()), QList<ConnectionConfig>{config});
    EXPECT_EQ(await(m_manager->storedSecretValues(config.id)).values, typed);
    // One save announces itself once on each signal, though it writes a record and three secrets.
    EXPECT_EQ(listChanges.count(), 1);
    ASSERT_EQ(recordChanges.count(), 1);
    EXPECT_EQ(recordChanges.front().front().value<QUuid>(), config.id);
    // Never connected or tried: saving does not go through a disconnect.
    EXPECT_EQ(m_manager->state(config.id), State::disconnected());

    // An empty password deletes the stored one; without SSH both SSH secrets go, whatever
    // the form still holds.
    config.ssh.reset();
    config.environmentTag = EnvironmentTag::Production;
    await(m_manager->save(config, SecretValues{QString(), QStringLiteral("ssh"), QStringLiteral("phrase")}));
    EXPECT_EQ(m_manager->connection(config.id)->environmentTag, EnvironmentTag::Production);
    for (const SecretKind kind : allSecretKinds)
        EXPECT_EQ(secretOf(*m_secrets, kind, config.id), std::nullopt) << rawValue(kind).toStdString();
    // The spy counts from the start of the test: one signal for each of the two saves.
    EXPECT_EQ(recordChanges.count(), 2);
}

TEST_F(SavedConnectionsTest, ARecordThatCannotBeWrittenLeavesListAndSecretsAsTheyWere)
{
    const ConnectionConfig config = record(QStringLiteral("Prod"));
    saveAll({config});
    // With the directory gone, every later write of the record file fails. The secrets live
    // elsewhere and stay readable, so the checks below can still look at them.
    ASSERT_TRUE(QDir(m_dir.path()).removeRecursively());

    ConnectionConfig edited = config;
    edited.name = QStringLiteral("Renamed");
    EXPECT_THROW(await(m_manager->save(edited, SecretValues{.dbPassword = QStringLiteral("new")})), DBError);
    EXPECT_EQ(m_manager->connections(), QList<ConnectionConfig>{config});
    // The old password must still be there: the new one beside the old record would be a pair that
    // was never saved.
    EXPECT_EQ(secretOf(*m_secrets, SecretKind::DbPassword, config.id), QStringLiteral("pw-Prod"));

    EXPECT_THROW(await(m_manager->duplicate(config.id)), DBError);
    // The error type depends on the call: save and duplicate report a DBError, while a pin lets
    // the FileSystemError itself through.
    EXPECT_THROW(await(m_manager->setPinned(config.id, true)), FileSystemError);
    EXPECT_EQ(m_manager->connections(), QList<ConnectionConfig>{config});
}

TEST_F(SavedConnectionsTest, DuplicatesAreNamedPlacedAndGivenTheSecrets)
{
    ConnectionConfig prod = record(QStringLiteral("Prod"), true);
    prod.ssh = sshSettings();
    prod.environmentTag = EnvironmentTag::Production;
    // Takes the name a first copy of "Prod" would get, so the copy has to move on to "Prod copy
    // 2".
    const ConnectionConfig other = record(QStringLiteral("Prod copy"));
    saveAll({prod, other});
    // Saving again under the same id replaces "pw-Prod" with these secrets and keeps the record's
    // place. The SSH password is left empty so that the copy must carry over its absence too.
    await(m_manager->save(prod, SecretValues{QStringLiteral("db"), QString(), QStringLiteral("phrase")}));

    await(m_manager->duplicate(prod.id));
    ASSERT_EQ(names(),
              (QStringList{QStringLiteral("Prod"), QStringLiteral("Prod copy 2"), QStringLiteral("Prod copy")}));
    // The copy goes directly after its source, at index 1, not at the end of the list.
    const ConnectionConfig copy = m_manager->connections().at(1);
    ConnectionConfig expected = prod;
    expected.id = copy.id;
    expected.name = QStringLiteral("Prod copy 2");
    // The pin is the one setting not copied; the SSH settings and the environment tag are.
    expected.isPinned = false;
    EXPECT_EQ(copy, expected);
    EXPECT_NE(copy.id, prod.id);
    EXPECT_EQ(await(m_manager->storedSecretValues(copy.id)).values,
              (SecretValues{QStringLiteral("db"), QString(), QStringLiteral("phrase")}));
    EXPECT_EQ(await(m_store->connections()), m_manager->connections());

    await(m_manager->duplicate(other.id));
    // The suffix is added to the whole name, even one that already ends in "copy", so there is no
    // counting up to "Prod copy 3" here.
    EXPECT_EQ(names().back(), QStringLiteral("Prod copy copy"));

    const QList<ConnectionConfig> before = m_manager->connections();
    // Duplicating an id that is not in the list does nothing and does not throw.
    await(m_manager->duplicate(QUuid::createUuid()));
    EXPECT_EQ(m_manager->connections(), before);
}

TEST_F(SavedConnectionsTest, PinningAndMovingChangeOnlyTheFlagAndTheOrder)
{
    const ConnectionConfig a = record(QStringLiteral("a"), true), b = record(QStringLiteral("b")),
                           c = record(QStringLiteral("c"), true), d = record(QStringLiteral("d")),
                           e = record(QStringLiteral("e"));
    saveAll({a, b, c, d, e});
    QSignalSpy recordChanges(m_manager.get(), &ConnectionsManager::savedConnectionChanged);

    await(m_manager->setPinned(d.id, true));
    ConnectionConfig pinnedD = d;
    pinnedD.isPinned = true;
    EXPECT_EQ(m_manager->connections(), (QList<ConnectionConfig>{a, b, c, pinnedD, e}));
    EXPECT_EQ(recordChanges.count(), 1);
    // An unknown id is ignored without a signal, so the count stays at 1.
    await(m_manager->setPinned(QUuid::createUuid(), true));
    EXPECT_EQ(recordChanges.count(), 1);
    // A save of the record as a form opened before the pin has it keeps the pin, which no
    // form shows.
    await(m_manager->save(d, SecretValues{.dbPassword = QStringLiteral("pw-d")}));
    EXPECT_EQ(m_manager->connections(), (QList<ConnectionConfig>{a, b, c, pinnedD, e}));

    // Pinned rows a, c, d: the last goes first; the ungrouped b and e keep their slots.
    await(m_manager->move(ConnectionSections::SectionID::Pinned, {2}, 0));
    // The pinned rows sit in slots 0, 2 and 3. Their new order d, a, c is poured back into those
    // same slots, which gives d, b, a, c, e.
    EXPECT_EQ(m_manager->connections(), (QList<ConnectionConfig>{pinnedD, b, a, c, e}));
    // The target counts rows as they stand before the move, so 2 means after the last of the two
    // ungrouped rows. b and e hold slots 1 and 4 and swap.
    await(m_manager->move(ConnectionSections::SectionID::Ungrouped, {0}, 2));
    EXPECT_EQ(m_manager->connections(), (QList<ConnectionConfig>{pinnedD, e, a, c, b}));
    EXPECT_EQ(m_manager->sections().pinned, (QList<ConnectionConfig>{pinnedD, a, c}));
    EXPECT_EQ(await(m_store->connections()), m_manager->connections());
}

TEST_F(SavedConnectionsTest, DeletingRemovesTheRecordItsStateAndItsSecrets)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const ConnectionConfig keep = record(QStringLiteral("keep"));
    saveAll({keep});
    const ConnectionConfig config = savePostgresRecord(*m_manager, pg);
    m_manager->connect(config.id);
    ASSERT_TRUE(eventually([&] { return m_manager->state(config.id) == State::connected(); }));
    // Holding the connection keeps the object alive after the manager drops it, so the test can
    // ask whether its session was really closed.
    const auto primary = m_manager->liveConnection(config.id);

    await(m_manager->deleteConnection(config.id));
    EXPECT_EQ(m_manager->connections(), QList<ConnectionConfig>{keep});
    EXPECT_EQ(m_manager->state(config.id), State::disconnected());
    EXPECT_EQ(m_manager->liveConnection(config.id), nullptr);
    EXPECT_EQ(errorOf(primary->execute(QStringLiteral("SELECT 1"))).stage(), DBError::Stage::Network);
    // Asking for the secrets of a deleted record is no error; it gives empty values.
    EXPECT_EQ(await(m_manager->storedSecretValues(config.id)).values, SecretValues{});
    EXPECT_EQ(secretOf(*m_secrets, SecretKind::DbPassword, keep.id), QStringLiteral("pw-keep"));
}

TEST(SavedConnectionsKeyringTest, SecretsRoundTripThroughTheKeyring)
{
    PELIDOR_REQUIRE_KEYRING();
    QTemporaryDir dir;
    const auto keyring = std::make_shared<KeychainSecretsStore>();
    std::shared_ptr<ConnectionsStore> store = await(ConnectionsStore::open(dir.path(), keyring));
    ConnectionsManager manager(std::make_shared<PostgresDriver>(), store, ConnectionTuning{});

    // The random id matters here: the keyring outlives the test, and a fixed id could meet entries
    // left by an earlier run.
    ConnectionConfig config = record(QStringLiteral("keyring"));
    config.ssh = sshSettings();
    // The accented letter checks that text beyond ASCII survives the keyring.
    const SecretValues typed{QStringLiteral("db \u00e9"), QStringLiteral("ssh"), QStringLiteral("phrase")};
    await(manager.save(config, typed));
    EXPECT_EQ(await(manager.storedSecretValues(config.id)).values, typed);

    // Also the cleanup: without it the three secrets would stay in the user's keyring.
    await(manager.deleteConnection(config.id));
    EXPECT_TRUE(manager.connections().isEmpty());
    for (const SecretKind kind : allSecretKinds)
        EXPECT_EQ(secretOf(*keyring, kind, config.id), std::nullopt) << rawValue(kind).toStdString();
}

// Secrets in memory whose writes wait while the test holds them: a save stays half done, its
// first secret on the way, until the test lets it go.
class HeldSecretsStore final : public SecretsStore
{
public:
    InMemorySecretsStore kept;

    // Takes whatever permits there are, so a second hold() does not block. Reads and deletes pass
    // even while writes are held.
    void hold() { m_held.acquire(m_held.available()); }
    void release() { m_held.release(1); }
    bool writeIsWaiting() const { return m_waiting.load(); }

    std::optional<QString> readSecret(SecretKind kind, const QUuid &id) override { return kept.readSecret(kind, id); }
    void writeSecret(SecretKind kind, const QUuid &id, const QString &value) override
    {
        // Set before blocking, so the test can see that a write has arrived. The wait blocks the
        // calling thread, which therefore must not be the one that calls release().
        m_waiting = true;
        m_held.acquire();
        // Hands the permit straight back: the semaphore is a gate, and one release() lets all the
        // following writes through in turn.
        m_held.release();
        m_waiting = false;
        kept.writeSecret(kind, id, value);
    }
    void deleteSecret(SecretKind kind, const QUuid &id) override { kept.deleteSecret(kind, id); }

private:
    QSemaphore m_held{1};
    std::atomic<bool> m_waiting = false;
};

// What happens while a save of the connection is half done (its new password on the way to
// the keyring) waits for the save, and the next connect sends the record and the password of
// the same save: both new when the save succeeds, both old when its record cannot be written.
// A pin or a move asked for meanwhile changes only the flag or the order of what the save
// left, never bringing back the record of before beside the new password.
TEST(SavedConnectionsDuringASaveTest, AConnectWaitsForTheSaveAndPairsTheRecordWithItsOwnSecrets)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // A second role lets the server itself say which record a login used, through current_user.
    const TestRole other(pg);
    enum class During { Connect, Pin, Move };
    const struct {
        const char *label;
        During during;
        bool recordWriteFails;
    } cases[] = {
        {"a connect, the save succeeds", During::Connect, false},
        {"a connect, the record's write fails", During::Connect, true},
        {"a move", During::Move, false},
        {"a pin", During::Pin, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        const auto secrets = std::make_shared<HeldSecretsStore>();
        const std::shared_ptr<ConnectionsStore> store = await(ConnectionsStore::open(dir.path(), secrets));
        ConnectionsManager manager(std::make_shared<PostgresDriver>(), store, quietTuning());
        const ConnectionConfig first = record(QStringLiteral("first"));
        await(manager.save(first, {}));
        const ConnectionConfig saved = configFor(pg, pg.tlsPort, TLSMode::Require);
        await(manager.save(saved, SecretValues{.dbPassword = pg.password}));

        // Only now, since the two saves above would otherwise wait for ever at their first secret.
        secrets->hold();
        ConnectionConfig changed = saved;
        changed.user = other.name();
        QCoro::Task<> saving = manager.save(changed, SecretValues{.dbPassword = other.password()});
        // Once the password is at the gate the save is certainly half done; anything started from
        // here on overlaps it.
        ASSERT_TRUE(eventually([&] { return secrets->writeIsWaiting(); }));
        if (c.recordWriteFails) {
            ASSERT_TRUE(QFile::remove(store->fileURL()));
            // A directory in the place of the record file makes the write of the record fail after
            // its secret was already under way.
            ASSERT_TRUE(QDir().mkdir(store->fileURL()));
        }
        // The manager, the action and the id are parameters, not captures: the lambda is a
        // temporary that is gone after this statement, while its coroutine may still be suspended
        // and needs them.
        QCoro::Task<> meanwhile = [](ConnectionsManager &m, During during, QUuid id) -> QCoro::Task<> {
            switch (during) {
            case During::Connect:
                // Returns without a task to await; how the connect ended is read from the state
                // further down.
                m.connect(id);
                break;
            case During::Pin:
                co_await m.setPinned(id, true);
                break;
            case During::Move:
                // The saved record is row 1 behind "first", so this puts it on top.
                co_await m.move(ConnectionSections::SectionID::Ungrouped, {1}, 0);
                break;
            }
        }(manager, c.during, saved.id);
        secrets->release();
        if (c.recordWriteFails)
            EXPECT_THROW(await(std::move(saving)), DBError);
        else
            await(std::move(saving));
        await(std::move(meanwhile));

        ConnectionConfig expected = c.recordWriteFails ? saved : changed;
        expected.isPinned = c.during == During::Pin;
        const QList<ConnectionConfig> list = c.during == During::Move ? QList<ConnectionConfig>{expected, first}
                                                                      : QList<ConnectionConfig>{first, expected};
        EXPECT_EQ(manager.connections(), list);
        EXPECT_EQ(await(store->connections()), list);
        // After a pin or a move, this connect shows that the record left behind still fits the
        // stored password.
        if (c.during != During::Connect)
            manager.connect(saved.id);
        // Waits for the attempt to end in any way, so a refused login fails at the next line with
        // its state instead of running into the timeout.
        ASSERT_TRUE(eventually([&] { return manager.state(saved.id).kind() != State::Kind::Connecting; }));
        ASSERT_EQ(manager.state(saved.id), State::connected());
        EXPECT_EQ(scalar(manager.liveConnection(saved.id), QStringLiteral("SELECT current_user")),
                  DBValue::string(c.recordWriteFails ? pg.user : other.name()));
        await(manager.disconnect(saved.id));
    }
}

} // namespace
} // namespace pelidor::test
