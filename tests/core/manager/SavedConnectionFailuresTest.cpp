#include "ManagerTestSupport.h"

#include "core/persistence/KeychainSecretsStore.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "support/PrivateKeyring.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace pelidor::test {
namespace {

// The test below runs its cases in a child process on a keyring of its own (PrivateKeyring),
// which it locks and unlocks; the child runs the cases without a keyring service in
// grandchildren on a bus without one. The child's flag holds that bus's address, the
// grandchild's the operation to run (JSON).
const char *const failuresChildFlag = "PELIDOR_TEST_SAVE_FAILURES_BUS_WITHOUT_KEYRING";
const char *const failuresGrandchildFlag = "PELIDOR_TEST_SAVE_FAILURES_OPERATION";

enum class Operation { Add, Edit, Duplicate, Delete };
enum class Failure { RecordWrite, NoKeyringService, LockedKeyring };

const char *operationName(Operation operation)
{
    static constexpr const char *names[] = {"add", "edit", "duplicate", "delete"};
    return names[int(operation)];
}

// The process run with the environment: its exit code and what it printed.
std::pair<int, QString> runSelf(const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SavedConnectionFailuresTest.*")});
    if (!child.waitForFinished(600'000))
        return {-1, QStringLiteral("did not finish")};
    return {child.exitCode(), QString::fromUtf8(child.readAll())};
}

QCoro::Task<> runOperation(ConnectionsManager &manager, Operation operation, ConnectionConfig changed,
                           SecretValues secrets, QUuid saved)
{
    switch (operation) {
    case Operation::Add:
    case Operation::Edit:
        co_await manager.save(std::move(changed), std::move(secrets));
        break;
    case Operation::Duplicate:
        co_await manager.duplicate(saved);
        break;
    case Operation::Delete:
        co_await manager.deleteConnection(saved);
        break;
    }
}

// The failure's text, or "no failure".
QString failureOf(QCoro::Task<> operation)
{
    try {
        await(std::move(operation));
    } catch (const DBError &error) {
        return error.errorDescription();
    }
    return QStringLiteral("no failure");
}

// The grandchild: the operation over the child's connections folder, on a session bus without
// a keyring service; prints what it failed with.
void runOperationWithoutKeyringService()
{
    const JsonReader order = JsonReader::parseObject(qgetenv(failuresGrandchildFlag));
    std::shared_ptr<ConnectionsStore> store = await(
        ConnectionsStore::open(order.string(QStringLiteral("folder")), std::make_shared<KeychainSecretsStore>()));
    ConnectionsManager manager(std::make_shared<PostgresDriver>(), store, quietTuning());
    await(manager.loadConnections());
    const QString failure = failureOf(runOperation(manager, Operation(order.integer(QStringLiteral("operation"))),
                                                   ConnectionConfig::fromJson(order.nested(QStringLiteral("record"))),
                                                   SecretValues{.dbPassword = order.string(QStringLiteral("password"))},
                                                   order.uuid(QStringLiteral("saved"))));
    std::printf("FAILED WITH: %s\n", failure.toUtf8().constData());
}

// The child: every operation with every failure, on the keyring of PrivateKeyring.
void runCases()
{
    const PostgresService pg = *postgresService();
    const QString keyringBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString keyringPassword = qEnvironmentVariable("PELIDOR_TEST_KEYRING_PASSWORD");
    const TestRole other(pg);
    const auto keyring = std::make_shared<KeychainSecretsStore>();

    const struct {
        Failure failure;
        const char *label;
        const char *told;
    } failures[] = {
        {Failure::RecordWrite, "the record's write", "connections.json\": it is a folder."},
        {Failure::NoKeyringService, "no keyring service",
         "persistence error: Keyring read failed: no keyring service is running on the session bus."},
        {Failure::LockedKeyring, "a locked keyring, its prompt dismissed",
         "persistence error: Keyring read failed: the keyring is locked and its unlock prompt was dismissed."},
    };
    for (const Operation operation : {Operation::Add, Operation::Edit, Operation::Duplicate, Operation::Delete}) {
        for (const auto &f : failures) {
            // A keyring that cannot be used fails any of them at its first read, before anything
            // changed, as the saves show (a duplicate and a delete it refuses are another
            // test's); the record's write fails a duplicate or a delete once it has changed
            // secrets, which go back.
            const bool savesOnly = f.failure != Failure::RecordWrite;
            if (savesOnly && (operation == Operation::Duplicate || operation == Operation::Delete))
                continue;
            SCOPED_TRACE(::testing::Message() << operationName(operation) << ", " << f.label);
            QTemporaryDir folder;
            std::shared_ptr<ConnectionsStore> store = await(ConnectionsStore::open(folder.path(), keyring));
            ConnectionsManager manager(std::make_shared<PostgresDriver>(), store, quietTuning());
            ConnectionConfig keep = configFor(pg, pg.tlsPort, TLSMode::Require);
            keep.name = QStringLiteral("keep");
            ConnectionConfig saved = configFor(pg, pg.tlsPort, TLSMode::Require);
            saved.name = QStringLiteral("saved");
            await(manager.save(keep, {}));
            if (operation != Operation::Add)
                await(manager.save(saved, SecretValues{.dbPassword = pg.password}));
            const QByteArray fileBefore = readAll(store->fileURL());
            const QMap<QString, QString> itemsBefore = keyringItems();

            // The change: the other role with its password, for a new connection or the saved one.
            ConnectionConfig changed = operation == Operation::Add ? configFor(pg, pg.tlsPort, TLSMode::Require)
                                                                   : saved;
            changed.user = other.name();
            const SecretValues changedSecrets{.dbPassword = other.password()};

            QString told;
            switch (f.failure) {
            case Failure::RecordWrite: {
                // A folder where the file goes: the write is refused, root or not.
                const QString aside = store->fileURL() + QStringLiteral(".aside");
                ASSERT_TRUE(QFile::rename(store->fileURL(), aside));
                ASSERT_TRUE(QDir().mkdir(store->fileURL()));
                told = failureOf(runOperation(manager, operation, changed, changedSecrets, saved.id));
                ASSERT_TRUE(QDir().rmdir(store->fileURL()));
                ASSERT_TRUE(QFile::rename(aside, store->fileURL()));
                break;
            }
            case Failure::NoKeyringService: {
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable(failuresChildFlag));
                const QJsonObject order{{QStringLiteral("folder"), folder.path()},
                                        {QStringLiteral("operation"), int(operation)},
                                        {QStringLiteral("record"), changed.toJson()},
                                        {QStringLiteral("password"), changedSecrets.dbPassword},
                                        {QStringLiteral("saved"), uuidToJson(saved.id)}};
                environment.insert(QString::fromLatin1(failuresGrandchildFlag),
                                   QString::fromUtf8(writeJson(order, JsonStyle::Compact)));
                const auto [exitCode, output] = runSelf(environment);
                const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("^FAILED WITH: (.*)$"),
                                                                        QRegularExpression::MultilineOption)
                                                         .match(output);
                EXPECT_EQ(exitCode, 0) << output.toStdString();
                told = line.hasMatch() ? line.captured(1) : output;
                break;
            }
            case Failure::LockedKeyring:
                ASSERT_TRUE(PrivateKeyring::lock(keyringBus));
                told = failureOf(runOperation(manager, operation, changed, changedSecrets, saved.id));
                ASSERT_TRUE(PrivateKeyring::unlock(keyringBus, keyringPassword));
                break;
            }
            EXPECT_TRUE(told.contains(QLatin1String(f.told))) << told.toStdString();
            EXPECT_TRUE(told.endsWith(operation == Operation::Delete ? QLatin1String(" Nothing was deleted.")
                                                                     : QLatin1String(" Nothing was saved.")))
                << told.toStdString();

            // Nothing was stored, and a later write carries nothing of the change.
            EXPECT_EQ(readAll(store->fileURL()), fileBefore);
            EXPECT_EQ(keyringItems(), itemsBefore);
            await(manager.setPinned(keep.id, true));
            keep.isPinned = true;
            const QList<ConnectionConfig> expected = operation == Operation::Add ? QList<ConnectionConfig>{keep}
                                                                                 : QList<ConnectionConfig>{keep, saved};
            EXPECT_EQ(manager.connections(), expected);
            EXPECT_EQ(await(await(ConnectionsStore::open(folder.path(), keyring))->connections()), expected);

            // The next connect sends what was saved before, or has nothing to connect.
            const QString before = operation == Operation::Add ? QStringLiteral("failed: connection no longer exists")
                                                               : QStringLiteral("connected as ") + pg.user;
            EXPECT_EQ(nextConnect(manager, changed.id), before);

            // Nothing stands in the way of trying again.
            await(runOperation(manager, operation, changed, changedSecrets, saved.id));
            switch (operation) {
            case Operation::Add:
            case Operation::Edit:
                EXPECT_EQ(nextConnect(manager, changed.id), QStringLiteral("connected as ") + other.name());
                break;
            case Operation::Duplicate:
                ASSERT_EQ(manager.connections().size(), 3);
                EXPECT_EQ(nextConnect(manager, manager.connections().back().id),
                          QStringLiteral("connected as ") + pg.user);
                break;
            case Operation::Delete:
                EXPECT_EQ(manager.connections(), QList<ConnectionConfig>{keep});
                break;
            }
            // The keyring is shared by the cases: each leaves nothing in it.
            for (const ConnectionConfig &left : manager.connections())
                keyring->deleteAllSecrets(left.id);
            EXPECT_EQ(keyringItems(), (QMap<QString, QString>{}));
        }
    }

    // The secrets of a form opened while the keyring is locked (its prompt dismissed) are not
    // shown, and saving the form once the keyring is open keeps them: the next connect sends the
    // stored password.
    QTemporaryDir folder;
    ConnectionsManager manager(std::make_shared<PostgresDriver>(),
                               await(ConnectionsStore::open(folder.path(), keyring)), quietTuning());
    ConnectionConfig saved = configFor(pg, pg.tlsPort, TLSMode::Require);
    await(manager.save(saved, SecretValues{.dbPassword = pg.password}));
    const QMap<QString, QString> itemsBefore = keyringItems();
    ASSERT_TRUE(PrivateKeyring::lock(keyringBus));
    const ConnectionsManager::StoredSecrets shown = await(manager.storedSecretValues(saved.id));
    ASSERT_TRUE(PrivateKeyring::unlock(keyringBus, keyringPassword));
    // Only the password was saved, and only it is asked for.
    EXPECT_EQ(shown,
              (ConnectionsManager::StoredSecrets{
                  {},
                  {SecretKind::DbPassword},
                  QStringLiteral("Keyring read failed: the keyring is locked and its unlock prompt was dismissed")}));
    saved.name = QStringLiteral("renamed");
    await(manager.save(saved, shown.values, shown.unread));
    EXPECT_EQ(keyringItems(), itemsBefore);
    EXPECT_EQ(nextConnect(manager, saved.id), QStringLiteral("connected as ") + pg.user);
    keyring->deleteAllSecrets(saved.id);
}

// Saving, duplicating and deleting a connection are all or nothing, however they fail: the
// record's write refused, no keyring service on the session bus, or a locked keyring whose
// unlock prompt is dismissed (the test keyring has no prompter, and says so for every prompt).
// After the failure connections.json and the keyring hold what they held, a later write brings
// nothing of the change back, the next connect sends the password saved with the record (the
// server says as whom it connected) or has no record to connect, and trying again succeeds.
TEST(SavedConnectionFailuresTest, AFailedChangeLeavesTheFileTheKeyringAndTheNextConnectAsTheyWere)
{
    if (qEnvironmentVariableIsSet(failuresGrandchildFlag)) {
        runOperationWithoutKeyringService();
        return;
    }
    if (qEnvironmentVariableIsSet(failuresChildFlag)) {
        runCases();
        return;
    }
    PELIDOR_REQUIRE_KEYRING(); // and with it the programs of a keyring
    PELIDOR_REQUIRE_SERVICE(postgresService().has_value(), "the test PostgreSQL service");
    const PrivateKeyring keyring;
    ASSERT_TRUE(keyring.isRunning()) << keyring.error().toStdString();
    const PrivateKeyring withoutKeyring(PrivateKeyring::Service::None);
    ASSERT_TRUE(withoutKeyring.isRunning()) << withoutKeyring.error().toStdString();

    QProcessEnvironment environment = keyring.environment();
    environment.insert(QString::fromLatin1(failuresChildFlag), withoutKeyring.busAddress());
    const auto [exitCode, output] = runSelf(environment);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace pelidor::test
