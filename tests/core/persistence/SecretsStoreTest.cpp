/*
 * Holds an in-memory and a keychain secret store to one contract, then tests what is particular to
 * each. The contract tests take their store from SetUp and their connection ids from the fixture,
 * which remembers those ids so that TearDown can clear the keyring. The keychain tests look at the
 * same items through a second program, so they see what was really stored. The last test starts
 * its own executable again under differing D-Bus sessions: the parent prepares the environment and
 * scans the disk, the child runs the store and checks its errors.
 */
#include "core/models/DBError.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/persistence/KeychainSecretsStore.h"
#include "support/AwaitTask.h"
#include "support/PrivateKeyring.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <thread>

using namespace pelidor;
using pelidor::test::PrivateKeyring;

namespace {

// Written in lower case here, while the names expected below are in upper case, so the tests also
// pin the case that secretName puts out.
const QUuid kConnection(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));

enum class Backend { InMemory, Keychain };

// The returned text becomes the last part of the test's name, as in
// Stores/SecretsStoreContractTest.WritesReplacesAndDeletes/InMemory. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
std::string backendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::InMemory ? "InMemory" : "Keychain";
}

// What both stores promise, run against each; the keychain runs against the real keyring.
class SecretsStoreContractTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Keychain) {
            // The requirement is checked before the store is made. TearDown therefore tests
            // m_store for null before it uses it.
            PELIDOR_REQUIRE_KEYRING();
            m_store = std::make_unique<KeychainSecretsStore>();
        } else {
            m_store = std::make_unique<InMemorySecretsStore>();
        }
    }

    void TearDown() override
    {
        // The keyring outlives the test: leave nothing behind.
        if (m_store) {
            // Ids whose items a test has already deleted are cleared again. That works because
            // deleting what is missing is no error in this contract.
            for (const QUuid &id : m_used)
                m_store->deleteAllSecrets(id);
        }
    }

    // The id is recorded before the test sees it, so its items are cleared even when an
    // expectation fails halfway. A fresh random id also keeps a test from meeting items of an
    // earlier run.
    QUuid newConnection()
    {
        m_used.append(QUuid::createUuid());
        return m_used.last();
    }

    std::unique_ptr<SecretsStore> m_store;
    QList<QUuid> m_used;
};

TEST_P(SecretsStoreContractTest, WritesReplacesAndDeletes)
{
    SecretsStore &store = *m_store;
    const QUuid id = newConnection();
    EXPECT_EQ(store.readSecret(SecretKind::DbPassword, id), std::nullopt);

    store.writeSecret(SecretKind::DbPassword, id, QStringLiteral("first"));
    // The second write must replace the first, not fail or add an item beside it. The text has an
    // accented letter, quotes and a character outside the 16-bit range, so a wrong encoding or
    // missing escaping would change it on the way.
    store.writeSecret(SecretKind::DbPassword, id, QStringLiteral("sécret 🐘 \"x\""));
    EXPECT_EQ(store.readSecret(SecretKind::DbPassword, id), QStringLiteral("sécret 🐘 \"x\""));

    // An empty secret is a stored value, not a deletion. The comparison tells them apart: an
    // optional without a value does not equal QString(), so a store that dropped empty texts would
    // fail on the next line.
    store.writeSecret(SecretKind::SshPassword, id, QString());
    EXPECT_EQ(store.readSecret(SecretKind::SshPassword, id), QString());
    EXPECT_EQ(store.readSecret(SecretKind::SshKeyPassphrase, id), std::nullopt);

    store.deleteSecret(SecretKind::DbPassword, id);
    EXPECT_EQ(store.readSecret(SecretKind::DbPassword, id), std::nullopt);
    EXPECT_NO_THROW(store.deleteSecret(SecretKind::DbPassword, id)); // already gone
    // Both deletions named the database password, so the SSH password of the same connection has
    // to be there still, empty as it was.
    EXPECT_EQ(store.readSecret(SecretKind::SshPassword, id), QString());
}

TEST_P(SecretsStoreContractTest, DeleteAllTouchesOnlyThatConnection)
{
    SecretsStore &store = *m_store;
    // This connection gets only one of the kinds, so deleteAllSecrets has to pass over the missing
    // ones without failing.
    const QUuid onlyPassword = newConnection();
    const QUuid other = newConnection();
    store.writeSecret(SecretKind::DbPassword, onlyPassword, QStringLiteral("a"));
    // Each value carries its own kind, for example "dbPassword of other", so items mixed up
    // between kinds would show as well as items lost.
    for (const SecretKind kind : allSecretKinds)
        store.writeSecret(kind, other, rawValue(kind) + QStringLiteral(" of other"));

    store.deleteAllSecrets(onlyPassword);

    for (const SecretKind kind : allSecretKinds) {
        EXPECT_EQ(store.readSecret(kind, onlyPassword), std::nullopt) << rawValue(kind).toStdString();
        EXPECT_EQ(store.readSecret(kind, other), rawValue(kind) + QStringLiteral(" of other"));
    }
}

TEST_P(SecretsStoreContractTest, AsyncFormsShareTheBlockingFormsItems)
{
    SecretsStore &store = *m_store;
    const QUuid id = newConnection();
    // The coroutine reaches its captures through the lambda object, a temporary that lives until
    // the end of this statement. The task must therefore finish inside await and not be kept for
    // later.
    test::await([&]() -> QCoro::Task<> {
        EXPECT_EQ(co_await store.readSecretAsync(SecretKind::SshKeyPassphrase, id), std::nullopt);
        co_await store.writeSecretAsync(SecretKind::SshKeyPassphrase, id, QStringLiteral("phrase"));
        co_await store.writeSecretAsync(SecretKind::DbPassword, id, QStringLiteral("pw"));
        EXPECT_EQ(co_await store.readSecretAsync(SecretKind::SshKeyPassphrase, id), QStringLiteral("phrase"));
    }());
    // Written by the asynchronous form and read by the blocking one, which works only if both name
    // the item in the same way.
    EXPECT_EQ(store.readSecret(SecretKind::DbPassword, id), QStringLiteral("pw"));

    test::await([&]() -> QCoro::Task<> {
        co_await store.deleteAllSecretsAsync(id);
        co_await store.deleteSecretAsync(SecretKind::DbPassword, id); // missing: no error
    }());
    for (const SecretKind kind : allSecretKinds)
        EXPECT_EQ(store.readSecret(kind, id), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stores, SecretsStoreContractTest, ::testing::Values(Backend::InMemory, Backend::Keychain),
                         backendName);

TEST(SecretKindTest, NamesAndRawValues)
{
    // The name is the id in upper case without braces, a dot and the raw value of the kind.
    // QUuid's own text has braces and lower case, so secretName must convert it. Stored items are
    // found by this name: a change to its form would leave existing ones unfound.
    EXPECT_EQ(SecretsStore::secretName(SecretKind::SshKeyPassphrase, kConnection),
              QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF.sshKeyPassphrase"));
    EXPECT_EQ(SecretsStore::secretName(SecretKind::DbPassword, kConnection),
              QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF.dbPassword"));
    for (const SecretKind kind : allSecretKinds)
        EXPECT_EQ(secretKindFromRawValue(rawValue(kind)), kind);
    // Raw values match by exact case, and an empty text is no kind.
    EXPECT_EQ(secretKindFromRawValue(QStringLiteral("DBPASSWORD")), std::nullopt);
    EXPECT_EQ(secretKindFromRawValue(QString()), std::nullopt);
}

TEST(InMemorySecretsStoreTest, WritesFromTwoThreadsBothSurvive)
{
    InMemorySecretsStore store;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    // The lambda holds the store by reference, so both threads must be joined before the store
    // goes out of scope. Each thread writes under its own id, so a value that is missing or wrong
    // at the end was lost between the threads.
    auto writeMany = [&store](QUuid id) {
        for (int i = 0; i < 500; ++i) {
            // The kinds take turns by i % 3, so the last write of each falls in the final three
            // rounds: 497 % 3 is 2, 498 % 3 is 0 and 499 % 3 is 1. The expectations below rest on
            // this order of allSecretKinds.
            store.writeSecret(allSecretKinds[i % 3], id, QString::number(i));
            // The result does not matter here; the call makes reads overlap with the other
            // thread's writes.
            store.readSecret(SecretKind::DbPassword, id);
        }
    };
    std::thread a(writeMany, first);
    std::thread b(writeMany, second);
    a.join();
    b.join();
    for (const QUuid &id : {first, second}) {
        EXPECT_EQ(store.readSecret(SecretKind::DbPassword, id), QStringLiteral("498"));
        EXPECT_EQ(store.readSecret(SecretKind::SshPassword, id), QStringLiteral("499"));
        EXPECT_EQ(store.readSecret(SecretKind::SshKeyPassphrase, id), QStringLiteral("497"));
    }
}

// secret-tool talks to the same Secret Service: it shows where the items really are.
QString secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!input.isNull())
        tool.write(input);
    // Closing the channel gives the tool an end of input. Without it, a command that reads the
    // secret from standard input would go on waiting for more.
    tool.closeWriteChannel();
    // Only a crash, a failed start or 30 seconds without an end count as failures. The exit code
    // is not looked at, so a search without a match simply returns its empty output.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit)
        ADD_FAILURE() << "secret-tool did not finish";
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST(KeychainSecretsStoreTest, ItemsLiveUnderTheServiceAndTheSecretName)
{
    PELIDOR_REQUIRE_KEYRING();
    KeychainSecretsStore store;
    const QUuid id = QUuid::createUuid();
    // The same text serves as the "user" attribute in the lookup and the search below, which ties
    // the name made by secretName to the item in the keyring.
    const QString account = SecretsStore::secretName(SecretKind::SshKeyPassphrase, id);

    store.writeSecret(SecretKind::SshKeyPassphrase, id, QStringLiteral("passphrase ü"));
    EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("com.vantrell.pelidor"),
                          QStringLiteral("user"), account}),
              QStringLiteral("passphrase ü"));

    // An item that another program stored under the same service and account is read, and one
    // whose bytes are not text reads as none.
    const QStringList attributes{QStringLiteral("server"), QStringLiteral("com.vantrell.pelidor"),
                                 QStringLiteral("user"),   SecretsStore::secretName(SecretKind::DbPassword, id),
                                 QStringLiteral("type"),   QStringLiteral("plaintext")};
    secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=test")} + attributes, "from elsewhere");
    EXPECT_EQ(store.readSecret(SecretKind::DbPassword, id), QStringLiteral("from elsewhere"));
    // The length is given as 11: two bytes that cannot occur in UTF-8 and the nine of " not text".
    // The attributes are those of the store above, so this takes the place of the readable item.
    secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=test")} + attributes,
               QByteArray("\xff\xfe not text", 11));
    EXPECT_EQ(store.readSecret(SecretKind::DbPassword, id), std::nullopt);

    store.deleteAllSecrets(id);
    EXPECT_EQ(secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                          QStringLiteral("com.vantrell.pelidor"), QStringLiteral("user"), account}),
              QString());
    EXPECT_EQ(store.readSecret(SecretKind::DbPassword, id), std::nullopt);
}

// Without a usable Secret Service every operation fails with the persistence error, which says
// in plain words what stands in the way, and the secret is not written anywhere else (no
// plain-text fallback). "Usable" matters: a Secret Service without a keyring at all, or with a
// locked one, made reads find nothing and deletes succeed without deleting. A locked keyring is
// unlocked with its own prompt first; the test keyring has no prompter, so it answers that
// prompt as dismissed, and the item stored before stays as it was. Runs itself in child
// processes with their own session bus (or none), so the rest of this process keeps its
// keyring.
TEST(KeychainSecretsStoreTest, WithoutAUsableKeyringFailsSayingWhyAndStoresNothing)
{
    const char *childFlag = "PELIDOR_TEST_KEYCHAIN_CHILD"; // what the failures say
    // An unusual text, so that finding it in any file under the child's home can only mean that
    // the store wrote it there.
    const QString secret = QStringLiteral("must-not-land-on-disk-7f3a");
    // The variable both marks the child and carries the reason it must see in the errors. The
    // branch has to return before the parent's part, or each child would start children of its
    // own.
    if (qEnvironmentVariableIsSet(childFlag)) {
        KeychainSecretsStore store;
        const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        const QString keyringPassword = qEnvironmentVariable("PELIDOR_TEST_KEYRING_PASSWORD");
        // Only the locked setup passes a password. The item is written while the keyring is still
        // open, so that there is something the failing calls below could damage.
        if (!keyringPassword.isEmpty()) {
            store.writeSecret(SecretKind::DbPassword, kConnection, QStringLiteral("kept"));
            ASSERT_TRUE(PrivateKeyring::lock(bus));
        }
        // The whole message is compared, for example "persistence error: Keyring write failed: no
        // keyring service is running on the session bus". An operation that returns normally is a
        // failure too, since a silent success is what this test guards against.
        auto expectFailure = [&](auto operation, const char *what) {
            try {
                operation();
                ADD_FAILURE() << what << " succeeded without a usable keyring";
            } catch (const DBError &error) {
                EXPECT_EQ(error.errorDescription(), QStringLiteral("persistence error: Keyring %1 failed: %2")
                                                        .arg(QLatin1String(what), qEnvironmentVariable(childFlag)));
            }
        };
        expectFailure([&] { store.writeSecret(SecretKind::DbPassword, kConnection, secret); }, "write");
        expectFailure([&] { store.readSecret(SecretKind::DbPassword, kConnection); }, "read");
        expectFailure([&] { store.deleteSecret(SecretKind::DbPassword, kConnection); }, "delete");
        expectFailure([&] { test::await(store.readSecretAsync(SecretKind::SshPassword, kConnection)); }, "read");
        if (!keyringPassword.isEmpty()) {
            // Unlocking shows that the refused write did not replace the item and the refused
            // delete did not remove it.
            ASSERT_TRUE(PrivateKeyring::unlock(bus, keyringPassword));
            EXPECT_EQ(store.readSecret(SecretKind::DbPassword, kConnection), QStringLiteral("kept"));
        }
        return;
    }

    const QString self = QCoreApplication::applicationFilePath();
    const QString filter = QStringLiteral(
        "--gtest_filter=KeychainSecretsStoreTest.WithoutAUsableKeyringFailsSayingWhyAndStoresNothing");
    // The keyring's programs are there where the test keyring runs.
    std::optional<PrivateKeyring> withoutKeyring, locked;
    // Both are filled together or not at all, and they live until the end of the test because the
    // setups below point to them.
    if (test::keyringAvailable()) {
        withoutKeyring.emplace(PrivateKeyring::Service::None);
        locked.emplace();
    }
    const struct {
        const char *label;
        QString program;
        QStringList arguments;
        const PrivateKeyring *bus;
        QString told;
    } setups[] = {
        {"no session bus", self, {filter}, nullptr, QStringLiteral("no keyring service is running on the session bus")},
        {"a session bus without a Secret Service",
         self,
         {filter},
         withoutKeyring ? &*withoutKeyring : nullptr,
         QStringLiteral("no keyring service is running on the session bus")},
        {"a session bus whose Secret Service has no keyring",
         QStringLiteral("dbus-run-session"),
         {QStringLiteral("--"), self, filter},
         nullptr,
         QStringLiteral("the keyring service has no default keyring")},
        {"a locked keyring whose unlock prompt is dismissed",
         self,
         {filter},
         locked ? &*locked : nullptr,
         QStringLiteral("the keyring is locked and its unlock prompt was dismissed")},
    };
    for (const auto &setup : setups) {
        SCOPED_TRACE(setup.label);
        // Without the test keyring the second setup has no bus and repeats the first, with the
        // same expected reason. The third uses another program and so reaches the requirement
        // before the locked setup has its turn.
        if (setup.program != self || setup.bus)
            PELIDOR_REQUIRE_KEYRING();
        if (setup.bus)
            ASSERT_TRUE(setup.bus->isRunning()) << setup.bus->error().toStdString();
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // The runtime directory is made for the owner alone, as the XDG rules ask of
        // XDG_RUNTIME_DIR.
        ASSERT_TRUE(QDir(home.path())
                        .mkdir(QStringLiteral("run"),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childFlag), setup.told);
        // By default the address names a socket that does not exist, so the child cannot reach the
        // session bus of whoever runs the tests. The setups with a bus replace it below, and
        // dbus-run-session sets its own.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        // A password inherited from this process would make the child take itself for the locked
        // setup.
        env.remove(QStringLiteral("PELIDOR_TEST_KEYRING_PASSWORD"));
        if (setup.bus) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), setup.bus->busAddress());
            // Dereferencing locked is valid here because a bus that is not null means that both
            // keyrings were created.
            if (setup.bus == &*locked)
                env.insert(QStringLiteral("PELIDOR_TEST_KEYRING_PASSWORD"), setup.bus->password());
        }
        // Home, configuration, data and runtime directories all lie in the temporary one, so a
        // file written to any of them is found by the scan below.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(setup.program, setup.arguments);
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code alone is not enough: a run in which the test was skipped also ends with 0,
        // but reports no passed test.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

        // Hidden files are included because a fallback might well write to a dot file or a dot
        // directory.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue; // the bus's socket
            EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
        }
    }
}

} // namespace
