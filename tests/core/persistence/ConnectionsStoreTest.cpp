#include "core/models/DBError.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/persistence/UnreachableSecretsError.h"
#include "core/util/JsonReader.h"
#include "core/util/FileSystemError.h"
#include "core/util/JsonWriter.h"
#include "support/AwaitTask.h"
#include "support/FailingSecretsStore.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace pelidor;
using pelidor::test::FailingSecretsStore;
using pelidor::test::readAll;
using pelidor::test::writeAll;

namespace pelidor {
// Failure messages show the record as it is written to the file.
void PrintTo(const ConnectionConfig &config, std::ostream *out)
{
    *out << writeJson(config.toJson(), JsonStyle::Compact).toStdString();
}
} // namespace pelidor

namespace {

ConnectionConfig record(const QString &name, QUuid id = QUuid::createUuid())
{
    ConnectionConfig config;
    config.id = id;
    config.name = name;
    config.host = QStringLiteral("127.0.0.1");
    config.port = 5432;
    config.database = QStringLiteral("app");
    config.user = QStringLiteral("me");
    return config;
}

QByteArray fileFor(const QList<ConnectionConfig> &connections, qint64 version = 1)
{
    return writeJson(ConnectionsStore::Document{version, connections}.toJson(), JsonStyle::Pretty);
}

QList<ConnectionConfig> listOf(const ConnectionsStore &store)
{
    return test::await(store.connections());
}

class ConnectionsStoreTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("connections.json")); }
    std::unique_ptr<ConnectionsStore> openStore()
    {
        return test::await(ConnectionsStore::open(m_dir.path(), m_secrets));
    }

    QTemporaryDir m_dir;
    std::shared_ptr<InMemorySecretsStore> m_secrets = std::make_shared<InMemorySecretsStore>();
};

TEST_F(ConnectionsStoreTest, MissingFileIsEmptyUntilTheFirstChange)
{
    auto store = openStore();
    EXPECT_EQ(store->fileURL(), path());
    EXPECT_EQ(listOf(*store), QList<ConnectionConfig>());
    EXPECT_FALSE(QFileInfo::exists(path()));

    const ConnectionConfig first = record(QStringLiteral("first"));
    test::await(store->upsert(first));
    const QByteArray written = readAll(path());
    EXPECT_EQ(written, fileFor({first}));
    EXPECT_TRUE(written.startsWith("{\n  \"connections\" : [\n    {\n")) << written.toStdString();
    EXPECT_TRUE(written.endsWith("  ],\n  \"version\" : 1\n}")) << written.toStdString();
    EXPECT_EQ(QFileInfo(path()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(ConnectionsStoreTest, OpenCreatesMissingDirectories)
{
    const QString nested = m_dir.filePath(QStringLiteral("a/b"));
    ConnectionsStore store(nested, m_secrets);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(store.fileURL(), nested + QStringLiteral("/connections.json"));

    writeAll(m_dir.filePath(QStringLiteral("blocker")), "x");
    EXPECT_THROW(ConnectionsStore(m_dir.filePath(QStringLiteral("blocker/sub")), m_secrets), FileSystemError);
}

TEST_F(ConnectionsStoreTest, UndecodableFilesFailAndAreLeftAlone)
{
    const QByteArray good = fileFor({record(QStringLiteral("x"))});
    const struct {
        QByteArray content;
        const char *what;
    } cases[] = {
        {"", "empty file"},
        {"not json", "not JSON"},
        {"[]", "an array"},
        {R"({"connections": []})", "no version"},
        {R"({"version": 1})", "no connections"},
        {R"({"connections": {}, "version": 1})", "connections not a list"},
        {R"({"connections": [], "version": "1"})", "version as text"},
        {R"({"connections": [{"id": "not a uuid"}], "version": 1})", "a record that does not decode"},
        {good.left(good.size() / 2), "cut in half"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(path(), c.content);
        try {
            openStore();
            ADD_FAILURE() << "opened";
        } catch (const DBError &error) {
            EXPECT_EQ(error.stage(), DBError::Stage::Persistence);
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("connections.json is unreadable: ")))
                << error.message().toStdString();
            EXPECT_FALSE(error.sqlState().has_value());
            EXPECT_FALSE(error.position().has_value());
        }
        EXPECT_EQ(readAll(path()), c.content);
    }
}

TEST_F(ConnectionsStoreTest, AFileThatCannotBeReadIsNotTakenForAnEmptyList)
{
    // A pipe or /dev/zero in its place is refused at once instead of blocking the store.
    for (const test::NonRegularFile &kind : test::nonRegularFiles) {
        SCOPED_TRACE(kind.label);
        ASSERT_TRUE(kind.place(path()));
        try {
            openStore();
            ADD_FAILURE() << "a connections.json that cannot be read opened as an empty list";
        } catch (const DBError &error) {
            EXPECT_EQ(error.stage(), DBError::Stage::Persistence);
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("connections.json is unreadable: ")))
                << error.message().toStdString();
        }
        EXPECT_FALSE(QFileInfo(path()).isFile());
        ASSERT_TRUE(QFileInfo(path()).isDir() ? QDir(path()).removeRecursively() : QFile::remove(path()));
    }
}

TEST_F(ConnectionsStoreTest, PortsBeyondTheExactRangeOfADoubleSurvive)
{
    ConnectionConfig config = record(QStringLiteral("far"));
    config.port = 9007199254740993; // 2^53 + 1
    writeAll(path(), fileFor({config}));
    auto store = openStore();
    EXPECT_EQ(listOf(*store), QList<ConnectionConfig>{config});
    test::await(store->upsert(record(QStringLiteral("other"))));
    EXPECT_TRUE(readAll(path()).contains("\"port\" : 9007199254740993"));
}

TEST_F(ConnectionsStoreTest, AnotherVersionIsKept)
{
    const ConnectionConfig a = record(QStringLiteral("a"));
    writeAll(path(),
             R"({"version": 2, "extra": true, "connections": [)" + writeJson(a.toJson(), JsonStyle::Compact) + "]}");
    auto store = openStore();
    EXPECT_EQ(listOf(*store), QList<ConnectionConfig>{a});
    test::await(store->replaceAll({a}));
    EXPECT_EQ(readAll(path()), fileFor({a}, 2));
}

TEST_F(ConnectionsStoreTest, UpsertReplacesInPlaceOrAppends)
{
    const QList<ConnectionConfig> three{record(QStringLiteral("a")), record(QStringLiteral("b")),
                                        record(QStringLiteral("c"))};
    auto store = openStore();
    test::await(store->replaceAll(three));

    ConnectionConfig renamed = three[1];
    renamed.name = QStringLiteral("b renamed");
    renamed.isPinned = true;
    test::await(store->upsert(renamed));
    const ConnectionConfig fourth = record(QStringLiteral("d"));
    test::await(store->upsert(fourth));

    const QList<ConnectionConfig> expected{three[0], renamed, three[2], fourth};
    EXPECT_EQ(listOf(*store), expected);
    store.reset();
    EXPECT_EQ(listOf(*openStore()), expected);
    EXPECT_EQ(readAll(path()), fileFor(expected));
}

TEST_F(ConnectionsStoreTest, DeleteRemovesTheRecordAndItsSecrets)
{
    const ConnectionConfig doomed = record(QStringLiteral("doomed"));
    const ConnectionConfig other = record(QStringLiteral("other"));
    writeAll(path(), fileFor({doomed, other}));
    for (const SecretKind kind : allSecretKinds) {
        m_secrets->writeSecret(kind, doomed.id, QStringLiteral("s"));
        m_secrets->writeSecret(kind, other.id, QStringLiteral("o"));
    }

    auto store = openStore();
    test::await(store->deleteConnection(doomed.id));
    EXPECT_EQ(listOf(*store), QList<ConnectionConfig>{other});
    EXPECT_EQ(readAll(path()), fileFor({other}));
    for (const SecretKind kind : allSecretKinds) {
        EXPECT_EQ(m_secrets->readSecret(kind, doomed.id), std::nullopt);
        EXPECT_EQ(m_secrets->readSecret(kind, other.id), QStringLiteral("o"));
    }

    // An unknown id still loses its secrets, and the file is written again unchanged.
    const QUuid unknown = QUuid::createUuid();
    m_secrets->writeSecret(SecretKind::DbPassword, unknown, QStringLiteral("stray"));
    QFile::remove(path());
    test::await(store->deleteConnection(unknown));
    EXPECT_EQ(m_secrets->readSecret(SecretKind::DbPassword, unknown), std::nullopt);
    EXPECT_EQ(readAll(path()), fileFor({other}));
}

// A record that repeats the id of one before it (copied by hand, the id perhaps in lower case)
// gets an id of its own when the file is read, with copies of the secrets saved under the id,
// and the file is written with it; until then every read gives it the same id, so a start whose
// file cannot be written copies no secret that the next one leaves behind, and a later copy
// never takes an id another record has. A keyring that refuses the copy refuses the file,
// naming the records, with the keyring (or saying which copies stay there) and the file as they
// were. Then no action on one reaches the other. Many records under one id, or long names, do
// not bury what the notice says.
TEST_F(ConnectionsStoreTest, ARecordThatRepeatsAnIDGetsOneOfItsOwn)
{
    const ConnectionConfig a = record(QStringLiteral("a")), other = record(QStringLiteral("other"));
    ConnectionConfig byHand = a, again = a;
    byHand.name = QStringLiteral("by hand");
    byHand.database = QStringLiteral("elsewhere");
    again.name = QStringLiteral("again");
    const auto withSaved = [](const ConnectionConfig &config, const QJsonValue &saved) {
        QJsonObject object = config.toJson();
        object.insert(QStringLiteral("savedSecrets"), saved);
        return object;
    };
    QJsonObject lowerCase = withSaved(byHand, QJsonArray{QStringLiteral("dbPassword"), QStringLiteral("sshPassword")});
    lowerCase.insert(QStringLiteral("id"), uuidToJson(a.id).toLower());
    const auto fileOf = [](const QJsonArray &records) {
        return writeJson(QJsonObject{{QStringLiteral("connections"), records}, {QStringLiteral("version"), 1}},
                         JsonStyle::Pretty);
    };
    // The last without a word on its secrets: whose they are cannot be told, and it gets none.
    QJsonArray records{withSaved(a, QJsonArray{QStringLiteral("dbPassword"), QStringLiteral("sshPassword")}),
                       withSaved(other, QJsonArray{}), lowerCase, again.toJson()};
    writeAll(path(), fileOf(records));
    const QByteArray before = readAll(path());
    const auto secrets = std::make_shared<FailingSecretsStore>();
    secrets->failure = QStringLiteral("Keyring read failed: the keyring is locked.");
    secrets->writeSecret(SecretKind::DbPassword, a.id, QStringLiteral("pw"));
    secrets->writeSecret(SecretKind::SshPassword, a.id, QStringLiteral("ssh"));
    const QMap<QString, QString> itemsBefore = secrets->items;
    const auto open = [&] { return test::await(ConnectionsStore::open(m_dir.path(), secrets)); };

    // The keyring refusing the first read, or the copy's second write (after the two reads of
    // the id, the two of the new id and the first write), and then every call: the copy's first
    // secret stays, and the refusal says so (the next start copies the same secrets under the
    // same names).
    const struct {
        int failing;
        bool staysGone;
        const char *told;
        qsizetype itemsLeft;
    } refusals[] = {
        {1, false, "", 0},
        {6, false, "", 0},
        {6, true, ", but secrets copied for them could not all be removed: Keyring read failed: the keyring is locked.",
         1},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.failing);
        secrets->failingCall = secrets->calls() + refusal.failing;
        secrets->staysGone = refusal.staysGone;
        try {
            open();
            ADD_FAILURE() << "the file was not refused";
        } catch (const DBError &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("connections.json lists “a”, “by hand” and “again” under one id (%1), and the "
                                     "secrets saved under it could not be copied for each to have an id of its own: "
                                     "Keyring read failed: the keyring is locked. The file is left as it is%2")
                          .arg(uuidToJson(a.id), *refusal.told ? QString::fromUtf8(refusal.told) : QStringLiteral(".")));
        }
        EXPECT_EQ(secrets->items.size(), itemsBefore.size() + refusal.itemsLeft);
        EXPECT_EQ(readAll(path()), before);
    }
    secrets->failingCall = 0;
    secrets->staysGone = false;

    // A file that cannot be written: the ids are the records' own for the run, the same each time.
    QList<QUuid> ids;
    for (int read = 0; read < 2; ++read) {
        test::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.isActive());
        const auto store = open();
        limit.lift();
        QList<QUuid> listed;
        for (const ConnectionConfig &config : listOf(*store))
            listed.push_back(config.id);
        if (read == 0)
            ids = listed;
        EXPECT_EQ(listed, ids);
        ASSERT_TRUE(store->openingNotice());
        EXPECT_TRUE(store->openingNotice()->startsWith(
            QStringLiteral("\"%1\" gives “by hand” and “again” the id of a connection listed before. Each has an id "
                           "of its own in this run, with only the saved secrets its own entry lists, but the file is "
                           "left as it is: Could not save \"%1\": ")
                .arg(path())))
            << store->openingNotice()->toStdString();
        EXPECT_TRUE(store->openingNotice()->endsWith(QLatin1String(". Nothing is lost.")));
        EXPECT_EQ(readAll(path()), before);
    }
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(ids[0], a.id);
    EXPECT_EQ(ids[1], other.id);
    EXPECT_EQ(QSet<QUuid>(ids.begin(), ids.end()).size(), 4);
    const QUuid byHandID = ids[2], againID = ids[3];
    QMap<QString, QString> items = itemsBefore;
    items.insert(SecretsStore::secretName(SecretKind::DbPassword, byHandID), QStringLiteral("pw"));
    items.insert(SecretsStore::secretName(SecretKind::SshPassword, byHandID), QStringLiteral("ssh"));
    EXPECT_EQ(secrets->items, items);

    // Written: each record says what its own entry said, and one that said nothing has none.
    // Read again, nothing is asked of the keyring.
    byHand.id = byHandID;
    again.id = againID;
    const SavedSecrets both = SavedSecrets::known({SecretKind::DbPassword, SecretKind::SshPassword});
    ConnectionsStore::Document expected{1, {a, other, byHand, again}, {}};
    expected.setSavedSecrets(a.id, both);
    expected.setSavedSecrets(other.id, SavedSecrets::none());
    expected.setSavedSecrets(byHandID, both);
    expected.setSavedSecrets(againID, SavedSecrets::none());
    EXPECT_EQ(open()->openingNotice(),
              QStringLiteral("\"%1\" gave “by hand” and “again” the id of a connection listed before: each has an id "
                             "of its own now, with only the saved secrets its own entry lists.")
                  .arg(path()));
    EXPECT_EQ(readAll(path()), writeJson(expected.toJson(), JsonStyle::Pretty));
    EXPECT_EQ(secrets->items, items);
    const int calls = secrets->calls();
    auto store = open();
    EXPECT_EQ(store->openingNotice(), std::nullopt);
    EXPECT_EQ(secrets->calls(), calls);

    // Copied by hand once more: its id is none the file gives already (the secrets under those stay).
    secrets->writeSecret(SecretKind::DbPassword, byHandID, QStringLiteral("changed"));
    items.insert(SecretsStore::secretName(SecretKind::DbPassword, byHandID), QStringLiteral("changed"));
    records = JsonReader::parseObject(readAll(path())).array(QStringLiteral("connections"));
    records.append(withSaved(a, QJsonArray{QStringLiteral("sshPassword")}));
    writeAll(path(), fileOf(records));
    store = open();
    const QList<ConnectionConfig> listed = listOf(*store);
    ASSERT_EQ(listed.size(), 5);
    EXPECT_FALSE(ids.contains(listed[4].id));
    items.insert(SecretsStore::secretName(SecretKind::SshPassword, listed[4].id), QStringLiteral("ssh"));
    EXPECT_EQ(secrets->items, items);

    // Deleting the first removes it and its secrets only.
    test::await(store->deleteConnection(a.id));
    EXPECT_EQ(listOf(*store), listed.mid(1));
    items.remove(SecretsStore::secretName(SecretKind::DbPassword, a.id));
    items.remove(SecretsStore::secretName(SecretKind::SshPassword, a.id));
    EXPECT_EQ(secrets->items, items);

    // However many records repeat an id and however long their names, the notice names a few,
    // each on one line and cut.
    const ConnectionConfig named = record(QStringLiteral("named"));
    QList<ConnectionConfig> copies{named, named, named, named, named};
    copies[1].name = QStringLiteral("line one\nline two ") + QString(300, QLatin1Char('w'));
    copies[2].name = QStringLiteral("b");
    copies[3].name = QStringLiteral("c");
    writeAll(path(), fileFor(copies));
    EXPECT_EQ(open()->openingNotice(),
              QStringLiteral("\"%1\" gave “line one line two %2…”, “b”, “c” and 1 more the id of a connection listed "
                             "before: each has an id of its own now, with only the saved secrets its own entry lists.")
                  .arg(path(), QString(199 - 18, QLatin1Char('w'))));
}

// Records copied by hand share one id, and with it one keyring entry of each kind: each keeps
// only what its own entry in the file lists as saved. The first keeps the id, and what it lists
// (or, saying nothing, may have) under it; a later one gets copies of what it lists, and a secret
// that only later ones list leaves the id. What each then reads as its own is what a connect of
// it sends. The start ended at every change of the keyring (the file is written last), or
// refused at every call of it, leaves nothing that a start after it does not end the same way.
TEST_F(ConnectionsStoreTest, EachRecordOnARepeatedIDKeepsOnlyTheSecretsItsEntryLists)
{
    // Kinds by short names: "db" (the database password), "ssh" (the SSH password).
    const QMap<QString, SecretKind> kinds{{QStringLiteral("db"), SecretKind::DbPassword},
                                          {QStringLiteral("ssh"), SecretKind::SshPassword}};
    const auto shortName = [&](SecretKind kind) { return kinds.key(kind); };
    struct Entry {
        QString name;
        std::optional<QStringList> saved; // none: the entry says nothing of its secrets
    };
    const std::optional<QStringList> silent;
    const struct {
        const char *label;
        QList<Entry> entries;
        QStringList keyring; // held under the shared id before the start
        const char *file;    // each record after: its id ("id", the shared one; "#2": its own) and list
        const char *items;   // the keyring after
        const char *has;     // what each reads as its own
    } cases[] = {
        {"the first saved a password, the copy none",
         {{"prod", QStringList{"db"}}, {"test", QStringList{}}},
         {"db"},
         "prod id [db], test #2 []",
         "id.db",
         "prod: db, test: -"},
        {"the copy first",
         {{"test", QStringList{}}, {"prod", QStringList{"db"}}},
         {"db"},
         "test id [], prod #2 [db]",
         "#2.db",
         "test: -, prod: db"},
        {"both saved it",
         {{"prod", QStringList{"db"}}, {"test", QStringList{"db"}}},
         {"db"},
         "prod id [db], test #2 [db]",
         "#2.db id.db",
         "prod: db, test: db"},
        {"neither saved it",
         {{"prod", QStringList{}}, {"test", QStringList{}}},
         {"db"},
         "prod id [], test #2 []",
         "id.db",
         "prod: -, test: -"},
        {"the first says nothing of its secrets",
         {{"prod", silent}, {"test", QStringList{}}},
         {"db"},
         "prod id -, test #2 []",
         "id.db",
         "prod: db, test: -"},
        {"the copy says nothing of its secrets",
         {{"prod", QStringList{"db"}}, {"test", silent}},
         {"db"},
         "prod id [db], test #2 []",
         "id.db",
         "prod: db, test: -"},
        {"the first says nothing of its secrets, the copy lists one of two",
         {{"test", silent}, {"prod", QStringList{"db"}}},
         {"db", "ssh"},
         "test id [ssh], prod #2 [db]",
         "#2.db id.ssh",
         "test: ssh, prod: db"},
        {"three, the first without",
         {{"a", QStringList{}}, {"b", QStringList{"db"}}, {"c", QStringList{"db"}}},
         {"db"},
         "a id [], b #2 [db], c #3 [db]",
         "#2.db #3.db",
         "a: -, b: db, c: db"},
        {"two kinds, the copy lists one",
         {{"prod", QStringList{"db", "ssh"}}, {"test", QStringList{"ssh"}}},
         {"db", "ssh"},
         "prod id [db ssh], test #2 [ssh]",
         "#2.ssh id.db id.ssh",
         "prod: db ssh, test: ssh"},
        {"the copy lists one the keyring does not hold",
         {{"prod", QStringList{}}, {"test", QStringList{"db"}}},
         {},
         "prod id [], test #2 [db]",
         "",
         "prod: -, test: -"},
    };
    const QUuid shared = QUuid::createUuid();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QJsonArray records;
        for (const Entry &entry : c.entries) {
            ConnectionConfig config = record(entry.name, shared);
            config.user = entry.name;
            QJsonObject object = config.toJson();
            if (entry.saved) {
                QJsonArray saved;
                for (const QString &kind : *entry.saved)
                    saved.append(rawValue(kinds.value(kind)));
                object.insert(QStringLiteral("savedSecrets"), saved);
            }
            records.append(object);
        }
        const QByteArray original = writeJson(QJsonObject{{QStringLiteral("connections"), records},
                                                          {QStringLiteral("version"), 1}},
                                              JsonStyle::Pretty);
        QMap<QString, QString> itemsBefore;
        for (const QString &kind : c.keyring)
            itemsBefore.insert(SecretsStore::secretName(kinds.value(kind), shared), kind + QStringLiteral(" secret"));
        // Opens the file as it was over a keyring holding `items`; throws as the opening does.
        const auto start = [&](const std::shared_ptr<FailingSecretsStore> &secrets,
                               const QMap<QString, QString> &items) {
            writeAll(path(), original);
            secrets->items = items;
            return test::await(ConnectionsStore::open(m_dir.path(), secrets));
        };

        // Started once through, with each state of the keyring on the way kept.
        auto secrets = std::make_shared<FailingSecretsStore>();
        QList<QMap<QString, QString>> onTheWay;
        secrets->afterChange = [&] { onTheWay.push_back(secrets->items); };
        const auto store = start(secrets, itemsBefore);
        secrets->afterChange = nullptr;
        const int calls = secrets->calls();
        const QByteArray written = readAll(path());
        const QMap<QString, QString> itemsAfter = secrets->items;

        const QList<ConnectionConfig> listed = listOf(*store);
        const auto idName = [&](const QUuid &id) {
            if (id == shared)
                return QStringLiteral("id");
            for (qsizetype i = 0; i < listed.size(); ++i)
                if (listed[i].id == id)
                    return QStringLiteral("#%1").arg(i + 1);
            return QStringLiteral("another id");
        };
        QStringList file;
        for (const QJsonValue &value : JsonReader::parseObject(written).array(QStringLiteral("connections"))) {
            const QJsonObject object = value.toObject();
            QStringList saved;
            for (const QJsonValue &kind : object.value(QStringLiteral("savedSecrets")).toArray())
                saved.push_back(shortName(*secretKindFromRawValue(kind.toString())));
            file.push_back(QStringLiteral("%1 %2 %3")
                               .arg(object.value(QStringLiteral("name")).toString(),
                                    idName(QUuid::fromString(object.value(QStringLiteral("id")).toString())),
                                    object.contains(QStringLiteral("savedSecrets"))
                                        ? QLatin1Char('[') + saved.join(QLatin1Char(' ')) + QLatin1Char(']')
                                        : QStringLiteral("-")));
        }
        EXPECT_EQ(file.join(QStringLiteral(", ")), QLatin1String(c.file));
        QStringList items;
        for (auto item = itemsAfter.cbegin(); item != itemsAfter.cend(); ++item) {
            const QStringList name = item.key().split(QLatin1Char('.'));
            const SecretKind kind = *secretKindFromRawValue(name[1]);
            items.push_back(idName(QUuid::fromString(name[0])) + QLatin1Char('.') + shortName(kind));
            EXPECT_EQ(*item, shortName(kind) + QStringLiteral(" secret")) << "a value of another kind";
        }
        items.sort();
        EXPECT_EQ(items.join(QLatin1Char(' ')), QLatin1String(c.items));
        QStringList has;
        for (const ConnectionConfig &config : listed) {
            const auto read = test::await(store->storedConnection(config.id));
            const QStringList own = read ? QStringList(read->secrets.dbPassword ? QStringList{"db"} : QStringList())
                                               + QStringList(read->secrets.sshPassword ? QStringList{"ssh"}
                                                                                       : QStringList())
                                         : QStringList{"no record"};
            has.push_back(config.name + QStringLiteral(": ")
                          + (own.isEmpty() ? QStringLiteral("-") : own.join(QLatin1Char(' '))));
        }
        EXPECT_EQ(has.join(QStringLiteral(", ")), QLatin1String(c.has));
        // Without a secret that a later record lists, the keyring is not asked.
        if (std::none_of(c.entries.begin() + 1, c.entries.end(),
                         [](const Entry &entry) { return entry.saved && !entry.saved->isEmpty(); }))
            EXPECT_EQ(calls, 0);

        // Ended at each change of the keyring, before the file: the next start ends the same.
        for (qsizetype ended = 0; ended < onTheWay.size(); ++ended) {
            SCOPED_TRACE(::testing::Message() << "ended after keyring change " << ended + 1);
            auto again = std::make_shared<FailingSecretsStore>();
            start(again, onTheWay[ended]);
            EXPECT_EQ(readAll(path()), written);
            EXPECT_EQ(again->items, itemsAfter);
        }
        // Refused at each call: the keyring as it was and the file untouched; with nothing put
        // back either (the keyring gone for good), the next start ends the same.
        for (int failing = 1; failing <= calls; ++failing) {
            for (const bool staysGone : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "refused at call " << failing << (staysGone ? " for good" : ""));
                auto refusing = std::make_shared<FailingSecretsStore>();
                refusing->failingCall = failing;
                refusing->staysGone = staysGone;
                EXPECT_THROW(start(refusing, itemsBefore), DBError);
                EXPECT_EQ(readAll(path()), original);
                if (!staysGone) {
                    EXPECT_EQ(refusing->items, itemsBefore);
                    continue;
                }
                refusing->failingCall = 0;
                start(refusing, QMap<QString, QString>(refusing->items));
                EXPECT_EQ(readAll(path()), written);
                EXPECT_EQ(refusing->items, itemsAfter);
            }
        }
    }
}

// Saving, duplicating and deleting change a record with its secrets all or nothing: wherever
// they fail (reading the secrets, changing one of them, writing the file), the list, the file
// and the secrets stay as they were and the error says nothing was changed; when the secrets
// changed cannot be put back either, the error says so. A later write never carries the failed
// change.
TEST_F(ConnectionsStoreTest, AFailedChangeOfARecordWithItsSecretsLeavesBothAsTheyWere)
{
    enum class Operation { Save, Duplicate, Delete };
    enum class Failure { Read, SecondChange, SecondChangeAndPutBack, File };
    const struct {
        Operation operation;
        Failure failure;
        const char *outcome;
    } cases[] = {
        {Operation::Save, Failure::Read, "Nothing was saved."},
        {Operation::Save, Failure::SecondChange, "Nothing was saved."},
        {Operation::Save, Failure::File, "Nothing was saved."},
        {Operation::Save, Failure::SecondChangeAndPutBack,
         "The connection was not saved, but its secrets could not all be put back: "},
        {Operation::Duplicate, Failure::Read, "Nothing was saved."},
        {Operation::Duplicate, Failure::SecondChange, "Nothing was saved."},
        {Operation::Duplicate, Failure::File, "Nothing was saved."},
        {Operation::Delete, Failure::Read, "Nothing was deleted."},
        {Operation::Delete, Failure::SecondChange, "Nothing was deleted."},
        {Operation::Delete, Failure::File, "Nothing was deleted."},
        {Operation::Delete, Failure::SecondChangeAndPutBack,
         "The connection was not deleted, but its secrets could not all be put back: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "operation " << int(c.operation) << ", failure " << int(c.failure));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("connections.json"));
        const ConnectionConfig a = record(QStringLiteral("a")), b = record(QStringLiteral("b"));
        const SavedSecrets allSaved = SavedSecrets::known({allSecretKinds.begin(), allSecretKinds.end()});
        writeAll(file, writeJson(ConnectionsStore::Document{1, {a, b}, {{a.id, allSaved}}}.toJson(), JsonStyle::Pretty));
        const QByteArray before = readAll(file);
        auto secrets = std::make_shared<FailingSecretsStore>();
        for (const SecretKind kind : allSecretKinds)
            secrets->writeSecret(kind, a.id, rawValue(kind));
        const QMap<QString, QString> stored = secrets->items;
        auto store = test::await(ConnectionsStore::open(dir.path(), secrets));

        // Three reads come first (the writes above were three more calls), then the changes:
        // the second one fails.
        if (c.failure == Failure::Read)
            secrets->failingCall = 4;
        else if (c.failure != Failure::File)
            secrets->failingCall = 8;
        secrets->staysGone = c.failure == Failure::SecondChangeAndPutBack;
        if (c.failure == Failure::File) {
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("connections.json")));
        }
        ConnectionConfig edited = a;
        edited.host = QStringLiteral("elsewhere.example");
        try {
            switch (c.operation) {
            case Operation::Save:
                test::await(store->upsert(edited, ConnectionSecrets{QStringLiteral("new"), std::nullopt,
                                                                    QStringLiteral("new phrase")}));
                break;
            case Operation::Duplicate:
                test::await(store->duplicate(a.id));
                break;
            case Operation::Delete:
                test::await(store->deleteConnection(a.id));
                break;
            }
            ADD_FAILURE() << "the failure was not reported";
        } catch (const DBError &error) {
            EXPECT_EQ(error.stage(), DBError::Stage::Persistence);
            EXPECT_TRUE(error.message().contains(QLatin1String(c.outcome))) << error.message().toStdString();
        }

        secrets->failingCall = 0;
        EXPECT_EQ(listOf(*store), (QList<ConnectionConfig>{a, b}));
        if (c.failure == Failure::File)
            ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("connections.json")));
        else
            EXPECT_EQ(readAll(file), before);
        if (c.failure != Failure::SecondChangeAndPutBack)
            EXPECT_EQ(secrets->items, stored);
        // Secrets that could not be put back leave the keyring unknown: every later change of
        // the connection asks it of all of them.
        const SavedSecrets savedAfter = c.failure == Failure::SecondChangeAndPutBack ? SavedSecrets::unknown()
                                                                                     : allSaved;
        EXPECT_EQ(test::await(store->savedSecrets(a.id)), savedAfter);
        // Whatever the failure left, the next write holds none of it.
        test::await(store->upsert(b));
        EXPECT_EQ(readAll(file),
                  writeJson(ConnectionsStore::Document{1, {a, b}, {{a.id, savedAfter}}}.toJson(), JsonStyle::Pretty));
    }
}

// A save reads and changes only the secrets it may change: a record new to the list has none
// stored, and a secret its caller could not read (`unread`) and gives no value for stays as it
// is. So a save that changes no secret needs no keyring, and one whose form was shown no
// secrets never deletes them. Reading a record with its secrets stops at the first secret the
// keyring refuses (asking a locked keyring once) and names those left unread.
TEST_F(ConnectionsStoreTest, ASaveTouchesOnlyTheSecretsItMayChange)
{
    const QList<SecretKind> everyKind(allSecretKinds.begin(), allSecretKinds.end());
    const ConnectionSecrets stored{QStringLiteral("db"), QStringLiteral("ssh"), QStringLiteral("phrase")};
    const struct {
        const char *label;
        bool newRecord;
        bool keyringGone;
        ConnectionSecrets secrets;
        QList<SecretKind> unread;
        std::optional<ConnectionSecrets> after; // none: the save fails, and nothing changed
    } cases[] = {
        {"a new record without secrets, no keyring", true, true, {}, {}, ConnectionSecrets{}},
        {"an edit keeping every unread secret, no keyring", false, true, {}, everyKind, stored},
        {"an edit typing over an unread secret, no keyring",
         false,
         true,
         {QStringLiteral("new")},
         everyKind,
         std::nullopt},
        {"an edit typing over one unread secret",
         false,
         false,
         {std::nullopt, QStringLiteral("typed"), std::nullopt},
         everyKind,
         ConnectionSecrets{QStringLiteral("db"), QStringLiteral("typed"), QStringLiteral("phrase")}},
        {"an edit emptying the secrets it read", false, false, {}, {}, ConnectionSecrets{}},
    };
    const auto itemsOf = [](const QUuid &id, const ConnectionSecrets &secrets) {
        QMap<QString, QString> items;
        for (const auto &[kind, value] : {std::pair{SecretKind::DbPassword, secrets.dbPassword},
                                          std::pair{SecretKind::SshPassword, secrets.sshPassword},
                                          std::pair{SecretKind::SshKeyPassphrase, secrets.sshKeyPassphrase}})
            if (value)
                items.insert(SecretsStore::secretName(kind, id), *value);
        return items;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        auto secrets = std::make_shared<FailingSecretsStore>();
        auto store = test::await(ConnectionsStore::open(dir.path(), secrets));
        const ConnectionConfig a = record(QStringLiteral("a"));
        if (!c.newRecord)
            test::await(store->upsert(a, stored));
        const QMap<QString, QString> before = secrets->items;
        if (c.keyringGone) {
            secrets->failingCall = secrets->calls() + 1;
            secrets->staysGone = true;
        }

        ConnectionConfig edited = a;
        edited.host = QStringLiteral("elsewhere.example");
        bool failed = false;
        try {
            test::await(store->upsert(edited, c.secrets, c.unread));
        } catch (const DBError &error) {
            failed = true;
            EXPECT_TRUE(error.message().endsWith(QLatin1String(" Nothing was saved.")))
                << error.message().toStdString();
        }
        EXPECT_EQ(failed, !c.after);
        EXPECT_EQ(listOf(*store), QList<ConnectionConfig>{c.after ? edited : a});
        EXPECT_EQ(secrets->items, c.after ? itemsOf(a.id, *c.after) : before);
    }

    // One refused read leaves the rest unread, without asking again.
    auto secrets = std::make_shared<FailingSecretsStore>();
    auto store = test::await(ConnectionsStore::open(m_dir.path(), secrets));
    const ConnectionConfig a = record(QStringLiteral("a"));
    test::await(store->upsert(a, stored));
    secrets->failingCall = secrets->calls() + 1;
    secrets->failure = QStringLiteral("Keyring read failed: the keyring is locked");
    const int calls = secrets->calls();
    const std::optional<ConnectionsStore::StoredConnection> read = test::await(store->storedConnection(a.id));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->config, a);
    EXPECT_EQ(read->secrets, ConnectionSecrets{});
    EXPECT_EQ(read->unread, everyKind);
    EXPECT_EQ(read->unreadReason, secrets->failure);
    EXPECT_EQ(secrets->calls(), calls + 1);
}

// Beside each record the file tells which secrets were saved for it, and the keyring is asked
// only of those: without a keyring, a connection saved without secrets is read, duplicated and
// deleted all the same. One with a secret there refuses a duplicate or a delete, naming the
// secret, unless told to go without it: the copy is saved without it, or the record goes and
// the secret stays in the keyring. A record of an older file, which does not tell, may have any.
// At every change of the keyring the file already says the record may have what it holds, so a
// process ended there leaves no secret the file hides.
TEST_F(ConnectionsStoreTest, TheKeyringIsAskedOnlyOfTheSecretsTheFileSaysWereSaved)
{
    enum class Saved { Nothing, Password, OlderFile };
    enum class Operation { Read, Duplicate, DuplicateWithout, Delete, DeleteLeaving, CheckDeletable, SavePassword };
    using Leave = ConnectionsStore::UnreachableSecrets;
    const struct {
        Saved saved;
        Operation operation;
        bool keyringGone;
        const char *outcome; // "done", or what the refusal names and whether it knows
        const char *file;    // the records' "savedSecrets" after, "-" for none
        const char *items;   // the secret names left, by kind
    } cases[] = {
        {Saved::Nothing, Operation::Read, true, "done", "a:[]", ""},
        {Saved::Nothing, Operation::Duplicate, true, "done", "a:[] copy:[]", ""},
        {Saved::Nothing, Operation::Delete, true, "done", "", ""},
        {Saved::Nothing, Operation::CheckDeletable, true, "done", "a:[]", ""},
        {Saved::Nothing, Operation::SavePassword, false, "done", "a:[\"dbPassword\"]", "a.dbPassword"},
        {Saved::Password, Operation::Read, true, "unread: dbPassword", "a:[\"dbPassword\"]", "a.dbPassword"},
        {Saved::Password, Operation::Duplicate, true, "refused, known: dbPassword", "a:[\"dbPassword\"]",
         "a.dbPassword"},
        {Saved::Password, Operation::DuplicateWithout, true, "done", "a:[\"dbPassword\"] copy:[]", "a.dbPassword"},
        {Saved::Password, Operation::Delete, true, "refused, known: dbPassword", "a:[\"dbPassword\"]", "a.dbPassword"},
        {Saved::Password, Operation::DeleteLeaving, true, "done", "", "a.dbPassword"},
        // What a delete would refuse is learnt beforehand, changing nothing.
        {Saved::Password, Operation::CheckDeletable, true, "refused, known: dbPassword", "a:[\"dbPassword\"]",
         "a.dbPassword"},
        {Saved::Password, Operation::Duplicate, false, "done", "a:[\"dbPassword\"] copy:[\"dbPassword\"]",
         "a.dbPassword copy.dbPassword"},
        {Saved::Password, Operation::Delete, false, "done", "", ""},
        {Saved::OlderFile, Operation::Read, true, "unread, may have: dbPassword sshPassword sshKeyPassphrase", "a:-",
         "a.dbPassword"},
        {Saved::OlderFile, Operation::Duplicate, true, "refused, may have: dbPassword sshPassword sshKeyPassphrase",
         "a:-", "a.dbPassword"},
        {Saved::OlderFile, Operation::DuplicateWithout, true, "done", "a:- copy:[]", "a.dbPassword"},
        {Saved::OlderFile, Operation::Delete, true, "refused, may have: dbPassword sshPassword sshKeyPassphrase", "a:-",
         "a.dbPassword"},
        {Saved::OlderFile, Operation::DeleteLeaving, true, "done", "", "a.dbPassword"},
        // Read whole once, the older record is known from then on.
        {Saved::OlderFile, Operation::Duplicate, false, "done", "a:[\"dbPassword\"] copy:[\"dbPassword\"]",
         "a.dbPassword copy.dbPassword"},
    };
    const auto kindsText = [](const QList<SecretKind> &kinds) {
        QStringList raw;
        for (const SecretKind kind : kinds)
            raw.push_back(rawValue(kind));
        return raw.join(QLatin1Char(' '));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "saved " << int(c.saved) << ", operation " << int(c.operation)
                                          << (c.keyringGone ? ", no keyring" : ""));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("connections.json"));
        auto secrets = std::make_shared<FailingSecretsStore>();
        const ConnectionConfig a = record(QStringLiteral("a"));
        const ConnectionSecrets password{QStringLiteral("pw")};
        if (c.saved == Saved::OlderFile) {
            writeAll(file, fileFor({a}));
            secrets->writeSecret(SecretKind::DbPassword, a.id, QStringLiteral("pw"));
        }
        auto store = test::await(ConnectionsStore::open(dir.path(), secrets));
        if (c.saved != Saved::OlderFile)
            test::await(store->upsert(a, c.saved == Saved::Password ? password : ConnectionSecrets{}));
        const int callsBefore = secrets->calls();
        QStringList hidden; // secrets the keyring held at a moment the file said the record had none such
        secrets->afterChange = [&] {
            const auto onDisk = ConnectionsStore::Document::fromJson(JsonReader::parseObject(readAll(file)));
            for (auto item = secrets->items.cbegin(); item != secrets->items.cend(); ++item) {
                const QStringList name = item.key().split(QLatin1Char('.'));
                const QUuid id = QUuid::fromString(name[0]);
                const bool listed = std::any_of(onDisk.connections.cbegin(), onDisk.connections.cend(),
                                                [&](const ConnectionConfig &config) { return config.id == id; });
                if (listed && !onDisk.savedSecretsOf(id).mayHave(*secretKindFromRawValue(name[1])))
                    hidden.push_back(item.key());
            }
        };
        if (c.keyringGone) {
            secrets->failingCall = callsBefore + 1;
            secrets->staysGone = true;
            secrets->failure = QStringLiteral("Keyring read failed: no keyring service is running on the session bus");
        }

        QString outcome = QStringLiteral("done");
        try {
            switch (c.operation) {
            case Operation::Read: {
                const auto read = test::await(store->storedConnection(a.id));
                if (!read->unread.isEmpty())
                    outcome = (read->unreadKnown ? QStringLiteral("unread: ") : QStringLiteral("unread, may have: "))
                              + kindsText(read->unread);
                break;
            }
            case Operation::Duplicate:
            case Operation::DuplicateWithout:
                test::await(store->duplicate(a.id, c.operation == Operation::Duplicate ? Leave::Refuse : Leave::Leave));
                break;
            case Operation::Delete:
            case Operation::DeleteLeaving:
                test::await(
                    store->deleteConnection(a.id, c.operation == Operation::Delete ? Leave::Refuse : Leave::Leave));
                break;
            case Operation::CheckDeletable:
                test::await(store->checkDeletable(a.id));
                break;
            case Operation::SavePassword:
                test::await(store->upsert(a, password));
                break;
            }
        } catch (const UnreachableSecretsError &error) {
            outcome = QStringLiteral("refused, %1: %2")
                          .arg(error.areKnown() ? QStringLiteral("known") : QStringLiteral("may have"),
                               kindsText(error.kinds()));
            EXPECT_EQ(error.reason(), secrets->failure);
            EXPECT_TRUE(
                error.message().endsWith(c.operation == Operation::Delete || c.operation == Operation::CheckDeletable
                                             ? QLatin1String("Nothing was deleted.")
                                             : QLatin1String("Nothing was saved.")))
                << error.message().toStdString();
        }
        EXPECT_EQ(outcome, QLatin1String(c.outcome));
        EXPECT_EQ(hidden, QStringList());
        // Nor is it asked again once told to go without what it did not give.
        if ((c.saved == Saved::Nothing && c.operation != Operation::SavePassword)
            || c.operation == Operation::DuplicateWithout || c.operation == Operation::DeleteLeaving)
            EXPECT_EQ(secrets->calls(), callsBefore) << "the keyring was asked";

        // What the file tells of each record, and what the keyring holds, with the copy named so.
        const QList<ConnectionConfig> listed = listOf(*store);
        const auto nameOf = [&](const QUuid &id) { return id == a.id ? QStringLiteral("a") : QStringLiteral("copy"); };
        QStringList told;
        const QJsonArray written = JsonReader::parseObject(readAll(file)).array(QStringLiteral("connections"));
        for (qsizetype i = 0; i < written.size(); ++i) {
            const QJsonObject object = written[i].toObject();
            const QJsonValue saved = object.value(QStringLiteral("savedSecrets"));
            told.push_back(nameOf(QUuid::fromString(object.value(QStringLiteral("id")).toString())) + QLatin1Char(':')
                           + (saved.isUndefined()
                                  ? QStringLiteral("-")
                                  : QString::fromUtf8(QJsonDocument(saved.toArray()).toJson(QJsonDocument::Compact))));
        }
        EXPECT_EQ(told.join(QLatin1Char(' ')), QLatin1String(c.file));
        QStringList items;
        for (auto item = secrets->items.cbegin(); item != secrets->items.cend(); ++item) {
            const QStringList name = item.key().split(QLatin1Char('.'));
            items.push_back(nameOf(QUuid::fromString(name[0])) + QLatin1Char('.') + name[1]);
        }
        items.sort();
        EXPECT_EQ(items.join(QLatin1Char(' ')), QLatin1String(c.items));
        EXPECT_EQ(listed.size(), written.size());
    }
}

// The file's word on saved secrets never makes it unreadable: a value that is no list of the
// kinds this program knows is unknown (a kind it cannot read would otherwise hide a saved secret
// from every connect and leave it in the keyring after a delete), and of two records with one id
// each has what its own entry says. A record the file says nothing of is written back saying
// nothing.
TEST_F(ConnectionsStoreTest, SavedSecretsInTheFileAreReadConservatively)
{
    const ConnectionConfig a = record(QStringLiteral("a")), b = record(QStringLiteral("b")),
                           c = record(QStringLiteral("c")), d = record(QStringLiteral("d")),
                           e = record(QStringLiteral("e")), f = record(QStringLiteral("f")),
                           g = record(QStringLiteral("g"));
    const auto withSaved = [](const ConnectionConfig &config, const QJsonValue &saved) {
        QJsonObject object = config.toJson();
        object.insert(QStringLiteral("savedSecrets"), saved);
        return object;
    };
    const QJsonArray list{
        withSaved(a, QStringLiteral("dbPassword")),
        withSaved(b, QJsonArray{QStringLiteral("sshPassword"), QStringLiteral("sshPassword")}),
        withSaved(c, QJsonArray{}),
        withSaved(c, QJsonArray{QStringLiteral("sshKeyPassphrase")}),
        withSaved(d, QJsonArray{}),
        d.toJson(),
        withSaved(e, QJsonArray{1}),
        withSaved(f, QJsonArray{QStringLiteral("sshPassword"), QStringLiteral("DbPassword")}),
        withSaved(g, QJsonArray{QStringLiteral("sshPassword"), QStringLiteral("someFutureKind")}),
    };
    writeAll(path(), writeJson(QJsonObject{{QStringLiteral("connections"), list}, {QStringLiteral("version"), 1}},
                               JsonStyle::Pretty));
    auto store = openStore();
    EXPECT_EQ(test::await(store->savedSecrets(a.id)), SavedSecrets::unknown());
    EXPECT_EQ(test::await(store->savedSecrets(b.id)), SavedSecrets::known({SecretKind::SshPassword}));
    EXPECT_EQ(test::await(store->savedSecrets(c.id)), SavedSecrets::none());
    EXPECT_EQ(test::await(store->savedSecrets(listOf(*store)[3].id)),
              SavedSecrets::known({SecretKind::SshKeyPassphrase}));
    EXPECT_EQ(test::await(store->savedSecrets(d.id)), SavedSecrets::none());
    EXPECT_EQ(test::await(store->savedSecrets(listOf(*store)[5].id)), SavedSecrets::none());
    EXPECT_EQ(test::await(store->savedSecrets(e.id)), SavedSecrets::unknown());
    EXPECT_EQ(test::await(store->savedSecrets(f.id)), SavedSecrets::unknown());
    EXPECT_EQ(test::await(store->savedSecrets(g.id)), SavedSecrets::unknown());

    test::await(store->replaceAll({a, b, c}));
    const QByteArray written = readAll(path());
    ConnectionsStore::Document expected{1, {a, b, c}};
    expected.setSavedSecrets(b.id, SavedSecrets::known({SecretKind::SshPassword}));
    expected.setSavedSecrets(c.id, SavedSecrets::none());
    EXPECT_EQ(written, writeJson(expected.toJson(), JsonStyle::Pretty));
    EXPECT_TRUE(written.contains("\"savedSecrets\" : [\n        \"sshPassword\"\n      ]")) << written.toStdString();
}

TEST_F(ConnectionsStoreTest, ReplaceAllWithNothingWritesAnEmptyList)
{
    auto store = openStore();
    test::await(store->replaceAll({}));
    EXPECT_EQ(readAll(path()), fileFor({}));
    EXPECT_EQ(readAll(path()), QByteArray("{\n  \"connections\" : [],\n  \"version\" : 1\n}"));
}

TEST_F(ConnectionsStoreTest, OperationsRunOneAtATimeInCallOrder)
{
    auto store = openStore();
    QList<ConnectionConfig> expected;
    std::vector<QCoro::Task<>> pending;
    for (int i = 0; i < 50; ++i) {
        expected.append(record(QString::number(i)));
        pending.push_back(store->upsert(expected.last()));
    }
    for (auto &task : pending)
        test::await(std::move(task));
    EXPECT_EQ(listOf(*store), expected);
    EXPECT_EQ(readAll(path()), fileFor(expected));
}

// A process killed while it saves leaves the old file or the new one, never a part: the child
// rewrites a large file over and over until the parent kills it, and the file must then open.
TEST(ConnectionsStoreAtomicityTest, KillingASaveNeverLeavesAPartialFile)
{
    const char *childFlag = "PELIDOR_TEST_CONNECTIONS_WRITER_DIR";
    const QString childDir = qEnvironmentVariable(childFlag);
    if (!childDir.isEmpty()) {
        ConnectionsStore store(childDir, std::make_shared<InMemorySecretsStore>());
        QList<ConnectionConfig> big;
        for (int i = 0; i < 3000; ++i)
            big.append(record(QStringLiteral("connection %1").arg(i)));
        // Ends by itself should the parent die without killing it.
        const pid_t parent = getppid();
        for (int round = 0; getppid() == parent; ++round)
            test::await(store.replaceAll(round % 2 ? big : big.mid(0, 1000)));
        return;
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childFlag), dir.path());
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ConnectionsStoreAtomicityTest.*")});
        ASSERT_TRUE(child.waitForStarted());
        const QString file = dir.filePath(QStringLiteral("connections.json"));
        for (int wait = 0; wait < 3000 && !QFileInfo::exists(file); ++wait)
            QThread::msleep(10);
        ASSERT_TRUE(QFileInfo::exists(file)) << "the writer never saved";
        QThread::msleep(20 + QRandomGenerator::global()->bounded(200));
        child.kill(); // SIGKILL: no clean-up in the child
        child.waitForFinished();

        ConnectionsStore reopened(dir.path(), std::make_shared<InMemorySecretsStore>());
        const qsizetype count = listOf(reopened).size();
        EXPECT_TRUE(count == 1000 || count == 3000) << count;
    }
}

} // namespace
