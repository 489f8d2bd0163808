#include "ConnectionsSidebarTestSupport.h"

#include "app/base/ReconnectPromptModel.h"
#include "app/connections/ConnectionSheetModel.h"
#include "core/externaltools/ExternalToolRunContext.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "support/PrivateKeyring.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

#include <cstdio>
#include <deque>
#include <functional>

namespace pelidor::test {
namespace {

// The test runs in a child process on a keyring of its own (PrivateKeyring), which it locks
// while the steps run; the steps without a keyring service run in a grandchild on a bus without
// one. The child's flag holds that bus's address, the grandchild's the connections' ids (JSON).
const char *const withoutKeyringChildFlag = "PELIDOR_TEST_WITHOUT_KEYRING_BUS";
const char *const withoutKeyringGrandchildFlag = "PELIDOR_TEST_WITHOUT_KEYRING_IDS";

// The connections saved, with the keyring there, before the steps: one without a password, one
// with the test user's, one with it that is deleted leaving it in the keyring, and one with it
// whose record then loses its word on saved secrets, as an older file has it.
struct SavedBefore {
    QUuid plain;
    QUuid withPassword;
    QUuid doomed;
    QUuid older;

    QJsonObject toJson() const
    {
        return {{QStringLiteral("plain"), uuidToJson(plain)},
                {QStringLiteral("withPassword"), uuidToJson(withPassword)},
                {QStringLiteral("doomed"), uuidToJson(doomed)},
                {QStringLiteral("older"), uuidToJson(older)}};
    }
    static SavedBefore fromJson(const JsonReader &reader)
    {
        return {reader.uuid(QStringLiteral("plain")), reader.uuid(QStringLiteral("withPassword")),
                reader.uuid(QStringLiteral("doomed")), reader.uuid(QStringLiteral("older"))};
    }
};

// A root over the data folder of the process (XDG_DATA_HOME), as the program makes it.
struct ProgramRoot {
    QTemporaryDir settings;
    std::unique_ptr<PreferencesStore> preferences = std::make_unique<PreferencesStore>(
        std::make_shared<SettingsUserDefaults>(settings.filePath(QStringLiteral("pelidor.json"))));
    std::unique_ptr<AppRoot> root = await(AppRoot::make(preferences.get()));
};

ConnectionConfig testServer(const PostgresService &pg, const QString &name)
{
    ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
    config.name = name;
    return config;
}

// "connected as <role>" or "failed: <the state's text>"; leaves it connected.
QString connectOutcome(ConnectionsManager &manager, const QUuid &id)
{
    const auto settled = [&] {
        const StateKind kind = manager.state(id).kind();
        return kind == StateKind::Connected || kind == StateKind::Failed;
    };
    if (!waitUntil(settled))
        return QStringLiteral("still connecting");
    if (const auto live = manager.liveConnection(id))
        return QStringLiteral("connected as ") + scalar(live, QStringLiteral("SELECT current_user")).text();
    return QStringLiteral("failed: ") + manager.state(id).failureMessage();
}

// Every step through the program's own objects (the connection sheet's model, the connections
// list's model with its questions, the failed connection's prompt), a line each: what was said
// and what became of it.
QStringList runSteps(AppRoot &root, const SavedBefore &saved, const PostgresService &pg)
{
    ConnectionsManager &manager = *root.manager();
    RecordingSeams seams;
    BrowserTabSelection browserTab;
    ConnectionsSidebarModel list(&root, &browserTab, seams.seams());
    QStringList told;

    // The connection sheet: adding and editing, with and without a password.
    const auto saveSheet = [&](ConnectionSheetModel &sheet) {
        bool done = false;
        QObject::connect(&sheet, &ConnectionSheetModel::saved, [&done] { done = true; });
        sheet.save();
        waitUntil([&] { return !sheet.isSaving(); });
        return done ? QStringLiteral("saved") : sheet.saveError().value_or(QStringLiteral("not saved"));
    };
    for (const bool password : {false, true}) {
        ConnectionSheetModel sheet(&manager, std::nullopt);
        const ConnectionConfig server = testServer(pg, password ? QStringLiteral("added with password")
                                                                : QStringLiteral("added"));
        sheet.editDraft([&](ConnectionDraft &d) {
            d = ConnectionDraft(server);
            d.id = QUuid::createUuid();
            if (password)
                d.secretValues.dbPassword = pg.password;
        });
        told.push_back(QStringLiteral("add %1: %2").arg(server.name, saveSheet(sheet)));
    }
    for (const QUuid &id : {saved.plain, saved.withPassword, saved.older}) {
        const ConnectionConfig config = *manager.connection(id);
        ConnectionSheetModel sheet(&manager, config);
        sheet.loadStoredSecrets();
        waitUntil([&] { return sheet.secretsLoaded(); });
        const auto footer = sheet.footerMessage();
        sheet.editDraft([](ConnectionDraft &d) { d.name += QStringLiteral(" renamed"); });
        told.push_back(
            QStringLiteral("edit %1: %2%3")
                .arg(config.name, footer ? footer->text + QStringLiteral(" / ") : QString(), saveSheet(sheet)));
    }

    // The connections list: duplicating and deleting, the questions answered from a queue (an
    // empty one cancels).
    const auto questionsFrom = [&](qsizetype first) {
        QStringList asked;
        for (qsizetype i = first; i < seams.alertAsker->questions.size(); ++i) {
            const AlertQuestion &question = seams.alertAsker->questions[i];
            asked.push_back(QStringLiteral("asked “%1”: %2").arg(question.title, question.text));
        }
        return asked.join(QStringLiteral(" / "));
    };
    const auto listed = [&] { return manager.connections().size(); };
    // An action of a connection's menu and the questions it asks, answered from `answers` (one
    // asked past them is cancelled, which ends it); then whether `done` came about.
    const auto act = [&](const QUuid &id, ConnectionsSidebarModel::MenuAction action, std::deque<int> answers,
                         const std::function<bool()> &done) {
        const qsizetype asked = seams.alertAsker->questions.size();
        const qsizetype answered = qsizetype(answers.size());
        const QString name = manager.connection(id)->name;
        seams.alertAsker->answers = std::move(answers);
        list.trigger(id, action);
        waitUntil([&] { return done() || seams.alertAsker->questions.size() - asked > answered; });
        told.push_back(QStringLiteral("%1 %2: %3 → %4")
                           .arg(action == ConnectionsSidebarModel::MenuAction::Duplicate ? QStringLiteral("duplicate")
                                                                                         : QStringLiteral("delete"),
                                name, questionsFrom(asked),
                                done() ? QStringLiteral("done") : QStringLiteral("nothing")));
    };
    using MenuAction = ConnectionsSidebarModel::MenuAction;
    qsizetype before = listed();
    act(saved.plain, MenuAction::Duplicate, {}, [&] { return listed() > before; });
    const QUuid plainCopy = manager.connections().at(1).id;
    before = listed();
    act(saved.withPassword, MenuAction::Duplicate, {}, [&] { return listed() > before; });
    act(saved.withPassword, MenuAction::Duplicate, {0}, [&] { return listed() > before; });
    act(plainCopy, MenuAction::Delete, {0}, [&] { return !manager.connection(plainCopy); });
    act(saved.withPassword, MenuAction::Delete, {0}, [&] { return !manager.connection(saved.withPassword); });
    act(saved.doomed, MenuAction::Delete, {0, 0}, [&] { return !manager.connection(saved.doomed); });

    // Connecting: a connection without a password asks no keyring; one with it says that the
    // keyring did not give it, and takes it typed into the failure's prompt for one connect
    // (its auxiliary connections too), not after a disconnect.
    manager.connect(saved.plain);
    told.push_back(QStringLiteral("connect plain: ") + connectOutcome(manager, saved.plain));
    told.push_back(QStringLiteral("  to type: ") + secretKindsInWords(manager.secretsToType(saved.plain)));
    manager.connect(saved.older);
    told.push_back(QStringLiteral("connect older: ") + connectOutcome(manager, saved.older));
    await(manager.disconnect(saved.older));
    manager.connect(saved.withPassword);
    told.push_back(QStringLiteral("connect with password: ") + connectOutcome(manager, saved.withPassword));
    ReconnectPromptModel prompt(&root, saved.withPassword, manager.state(saved.withPassword).failureMessage(), false);
    told.push_back(QStringLiteral("  prompt: ") + prompt.typingNote());
    prompt.setTyped(SecretValues{.dbPassword = pg.password});
    prompt.retry();
    told.push_back(QStringLiteral("  typed: ") + connectOutcome(manager, saved.withPassword));
    try {
        const auto other = await(manager.ensureConnected(saved.withPassword, QStringLiteral("postgres")));
        told.push_back(QStringLiteral("  another database: connected as ")
                       + scalar(other, QStringLiteral("SELECT current_user")).text());
    } catch (const DBError &error) {
        told.push_back(QStringLiteral("  another database: ") + error.errorDescription());
    }
    // A delete the keyring refuses leaves it connected when the user keeps it.
    act(saved.withPassword, MenuAction::Delete, {0}, [&] { return !manager.connection(saved.withPassword); });
    told.push_back(QStringLiteral("  kept: ")
                   + (manager.liveConnection(saved.withPassword) ? QStringLiteral("still connected")
                                                                 : QStringLiteral("disconnected")));
    await(manager.disconnect(saved.withPassword));
    manager.connect(saved.withPassword);
    told.push_back(QStringLiteral("  after a disconnect: ") + connectOutcome(manager, saved.withPassword));
    await(manager.disconnect(saved.withPassword));
    await(manager.disconnect(saved.plain));
    return told;
}

// The grandchild: the steps over the child's data folder, on a session bus without a keyring
// service; prints what each said.
void runStepsWithoutKeyringService()
{
    const PostgresService pg = *postgresService();
    const SavedBefore saved = SavedBefore::fromJson(JsonReader::parseObject(qgetenv(withoutKeyringGrandchildFlag)));
    ProgramRoot program;
    for (const QString &line : runSteps(*program.root, saved, pg))
        std::printf("STEP %s\n", line.toUtf8().constData());
}

// The child: for each obstacle, the connections saved with the keyring there, the steps with it
// locked (its unlock prompt dismissed: the test keyring has no prompter) or gone, and then, with
// the keyring there again, what connections.json, the keyring and the next connects hold.
void runObstacles()
{
    const PostgresService pg = *postgresService();
    const QString keyringBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString keyringPassword = qEnvironmentVariable("PELIDOR_TEST_KEYRING_PASSWORD");
    const QString serverRefusal =
        QStringLiteral("network error: connection to server at \"%1\", port %2 failed: fe_sendauth: no password "
                       "supplied")
            .arg(pg.host)
            .arg(pg.tlsPort);

    const struct {
        const char *label;
        bool locked;
        const char *reason;
    } obstacles[] = {
        {"no keyring service", false, "Keyring read failed: no keyring service is running on the session bus"},
        {"a locked keyring, its unlock prompt dismissed", true,
         "Keyring read failed: the keyring is locked and its unlock prompt was dismissed"},
    };
    for (const auto &obstacle : obstacles) {
        SCOPED_TRACE(obstacle.label);
        const QString reason = QString::fromLatin1(obstacle.reason);
        TemporaryHome home;
        TemporaryDataHome data;
        SavedBefore saved;
        {
            ProgramRoot program;
            ConnectionsManager &manager = *program.root->manager();
            const ConnectionConfig plain = testServer(pg, QStringLiteral("plain"));
            const ConnectionConfig withPassword = testServer(pg, QStringLiteral("with password"));
            const ConnectionConfig doomed = testServer(pg, QStringLiteral("doomed"));
            const ConnectionConfig older = testServer(pg, QStringLiteral("older"));
            await(manager.save(plain, {}));
            await(manager.save(withPassword, SecretValues{.dbPassword = pg.password}));
            await(manager.save(doomed, SecretValues{.dbPassword = pg.password}));
            await(manager.save(older, SecretValues{.dbPassword = pg.password}));
            saved = {plain.id, withPassword.id, doomed.id, older.id};
        }
        {
            const QString path = AppSupportPaths::appDirectory() + QStringLiteral("/connections.json");
            QJsonObject document = JsonReader::parseObject(readAll(path)).object();
            QJsonArray records = document.value(QStringLiteral("connections")).toArray();
            QJsonObject record = records.last().toObject();
            record.remove(QStringLiteral("savedSecrets"));
            records.replace(records.size() - 1, record);
            document.insert(QStringLiteral("connections"), records);
            writeAll(path, writeJson(document, JsonStyle::Pretty));
        }

        QStringList told;
        if (obstacle.locked) {
            ProgramRoot program;
            EXPECT_TRUE(PrivateKeyring::lock(keyringBus));
            told = runSteps(*program.root, saved, pg);
            EXPECT_TRUE(PrivateKeyring::unlock(keyringBus, keyringPassword));
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               qEnvironmentVariable(withoutKeyringChildFlag));
            environment.insert(QString::fromLatin1(withoutKeyringGrandchildFlag),
                               QString::fromUtf8(writeJson(saved.toJson(), JsonStyle::Compact)));
            QProcess grandchild;
            grandchild.setProcessEnvironment(environment);
            grandchild.setProcessChannelMode(QProcess::SeparateChannels);
            grandchild.start(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("--gtest_filter=ConnectionsWithoutKeyringTest.*")});
            ASSERT_TRUE(grandchild.waitForFinished(600'000));
            const QString output = QString::fromUtf8(grandchild.readAllStandardOutput());
            EXPECT_EQ(grandchild.exitCode(), 0) << output.toStdString();
            for (const QString &line : output.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("STEP ")))
                    told.push_back(line.mid(5));
            }
        }

        const QString withPasswordText = QStringLiteral("with password renamed");
        const QStringList expected{
            QStringLiteral("add added: saved"),
            QStringLiteral("add added with password: persistence error: %1. Nothing was saved.").arg(reason),
            QStringLiteral("edit plain: saved"),
            QStringLiteral("edit with password: %1. Its saved password could not be shown; saving keeps it unless you "
                           "type a new one. / saved")
                .arg(reason),
            QStringLiteral("edit older: %1. Any passwords it saved could not be shown; saving keeps them unless you "
                           "type new ones. / saved")
                .arg(reason),
            QStringLiteral("duplicate plain renamed:  → done"),
            QStringLiteral("duplicate %1: asked “Duplicate “%1” Without Its Password?”: %2. Its saved password cannot "
                           "be copied: the copy can be saved without it, and “%1” keeps its own. → nothing")
                .arg(withPasswordText, reason),
            QStringLiteral("duplicate %1: asked “Duplicate “%1” Without Its Password?”: %2. Its saved password cannot "
                           "be copied: the copy can be saved without it, and “%1” keeps its own. → done")
                .arg(withPasswordText, reason),
            QStringLiteral("delete plain renamed copy: asked “Delete “plain renamed copy”?”: This cannot be undone. → "
                           "done"),
            QStringLiteral("delete %1: asked “Delete “%1”?”: Its saved password is removed from the keyring. This "
                           "cannot be undone. / asked “Could Not Remove the Saved Password of “%1””: %2. Nothing was "
                           "deleted. It can be deleted all the same, with its saved password left in the keyring under "
                           "“%3.dbPassword” (service “com.vantrell.pelidor”), where you can remove it later. → nothing")
                .arg(withPasswordText, reason, uuidToJson(saved.withPassword)),
            QStringLiteral("delete doomed: asked “Delete “doomed”?”: Its saved password is removed from the keyring. "
                           "This cannot be undone. / asked “Could Not Remove the Saved Password of “doomed””: %1. "
                           "Nothing was deleted. It can be deleted all the same, with its saved password left in the "
                           "keyring under “%2.dbPassword” (service “com.vantrell.pelidor”), where you can remove it "
                           "later. → done")
                .arg(reason, uuidToJson(saved.doomed)),
            QStringLiteral("connect plain: failed: ") + serverRefusal,
            QStringLiteral("  to type: "),
            QStringLiteral("connect older: failed: persistence error: %1. Without any passwords it saved the "
                           "connect failed: %2")
                .arg(reason, serverRefusal),
            QStringLiteral("connect with password: failed: persistence error: %1. Without its saved password the "
                           "connect failed: %2")
                .arg(reason, serverRefusal),
            QStringLiteral("  prompt: Retry sends the password typed here, for this connect only; left empty, it asks "
                           "the keyring again."),
            QStringLiteral("  typed: connected as ") + pg.user,
            QStringLiteral("  another database: connected as ") + pg.user,
            QStringLiteral("delete %1: asked “Delete “%1”?”: Its saved password is removed from the keyring. This "
                           "cannot be undone. / asked “Could Not Remove the Saved Password of “%1””: %2. Nothing was "
                           "deleted. It can be deleted all the same, with its saved password left in the keyring under "
                           "“%3.dbPassword” (service “com.vantrell.pelidor”), where you can remove it later. → nothing")
                .arg(withPasswordText, reason, uuidToJson(saved.withPassword)),
            QStringLiteral("  kept: still connected"),
            QStringLiteral("  after a disconnect: failed: persistence error: %1. Without its saved password the "
                           "connect failed: %2")
                .arg(reason, serverRefusal),
        };
        EXPECT_EQ(told, expected);

        // With the keyring there again: the file and the keyring hold what the steps left, and
        // the next connect sends the password saved.
        ProgramRoot program;
        ConnectionsManager &manager = *program.root->manager();
        QStringList file;
        const QJsonArray records = JsonReader::parseObject(
                                       readAll(AppSupportPaths::appDirectory() + QStringLiteral("/connections.json")))
                                       .array(QStringLiteral("connections"));
        for (const QJsonValue &record : records) {
            const QJsonObject object = record.toObject();
            const QJsonValue savedSecrets = object.value(QStringLiteral("savedSecrets"));
            file.push_back(
                object.value(QStringLiteral("name")).toString() + QStringLiteral(": ")
                + (savedSecrets.isUndefined()
                       ? QStringLiteral("-")
                       : QString::fromUtf8(QJsonDocument(savedSecrets.toArray()).toJson(QJsonDocument::Compact))));
        }
        // The older record's edit, shown none of its secrets, leaves it telling nothing of them.
        EXPECT_EQ(file, (QStringList{QStringLiteral("plain renamed: []"),
                                     QStringLiteral("with password renamed: [\"dbPassword\"]"),
                                     QStringLiteral("with password renamed copy: []"),
                                     QStringLiteral("older renamed: -"), QStringLiteral("added: []")}));
        EXPECT_EQ(keyringItems(),
                  (QMap<QString, QString>{
                      {SecretsStore::secretName(SecretKind::DbPassword, saved.withPassword), pg.password},
                      {SecretsStore::secretName(SecretKind::DbPassword, saved.doomed), pg.password},
                      {SecretsStore::secretName(SecretKind::DbPassword, saved.older), pg.password},
                  }));
        QStringList connects;
        for (const ConnectionConfig &config : manager.connections()) {
            manager.connect(config.id);
            connects.push_back(config.name + QStringLiteral(": ") + connectOutcome(manager, config.id));
            await(manager.disconnect(config.id));
        }
        EXPECT_EQ(connects, (QStringList{
                                QStringLiteral("plain renamed: failed: ") + serverRefusal,
                                QStringLiteral("with password renamed: connected as ") + pg.user,
                                QStringLiteral("with password renamed copy: failed: ") + serverRefusal,
                                QStringLiteral("older renamed: connected as ") + pg.user,
                                QStringLiteral("added: failed: ") + serverRefusal,
                            }));
        // Opened with its saved password, the connection still opens its other databases and
        // hands its backups the password when the keyring is locked meanwhile.
        manager.connect(saved.withPassword);
        QStringList whileLocked{connectOutcome(manager, saved.withPassword)};
        EXPECT_TRUE(PrivateKeyring::lock(keyringBus));
        const ExternalToolRunContext tool = await(manager.externalToolRunContext(saved.withPassword));
        whileLocked.push_back(tool.password == pg.password ? QStringLiteral("tools get the password")
                                                           : QStringLiteral("tools get no password"));
        try {
            const auto other = await(manager.ensureConnected(saved.withPassword, QStringLiteral("postgres")));
            whileLocked.push_back(QStringLiteral("another database: connected as ")
                                  + scalar(other, QStringLiteral("SELECT current_user")).text());
        } catch (const DBError &error) {
            whileLocked.push_back(QStringLiteral("another database: ") + error.errorDescription());
        }
        await(manager.disconnect(saved.withPassword));
        EXPECT_TRUE(PrivateKeyring::unlock(keyringBus, keyringPassword));
        EXPECT_EQ(whileLocked,
                  (QStringList{QStringLiteral("connected as ") + pg.user, QStringLiteral("tools get the password"),
                               QStringLiteral("another database: connected as ") + pg.user}));

        // A keyring started anew while the program runs (its program restarted) serves the next
        // connect and save, not the session the program had opened with the one before.
        EXPECT_TRUE(
            PrivateKeyring::restart(keyringBus, qEnvironmentVariable("PELIDOR_TEST_KEYRING_HOME"), keyringPassword));
        manager.connect(saved.withPassword);
        QStringList afterRestart{connectOutcome(manager, saved.withPassword)};
        await(manager.disconnect(saved.withPassword));
        try {
            await(manager.save(*manager.connection(saved.withPassword), SecretValues{.dbPassword = pg.password}));
            afterRestart.push_back(QStringLiteral("saved"));
        } catch (const DBError &error) {
            afterRestart.push_back(error.errorDescription());
        }
        EXPECT_EQ(afterRestart, (QStringList{QStringLiteral("connected as ") + pg.user, QStringLiteral("saved")}));

        // A saved password another program removed from the keyring is told as gone from there,
        // not as the server's refusal alone (or as an empty field of the sheet), and can be typed
        // for the connect.
        QProcess remover;
        remover.start(QStringLiteral("secret-tool"),
                      {QStringLiteral("clear"), QStringLiteral("server"), KeychainSecretsStore::service,
                       QStringLiteral("user"), SecretsStore::secretName(SecretKind::DbPassword, saved.withPassword)});
        EXPECT_TRUE(remover.waitForFinished(60'000) && remover.exitCode() == 0);
        ConnectionSheetModel sheet(&manager, *manager.connection(saved.withPassword));
        sheet.loadStoredSecrets();
        waitUntil([&] { return sheet.secretsLoaded(); });
        manager.connect(saved.withPassword);
        QStringList removed{sheet.footerMessage() ? sheet.footerMessage()->text : QStringLiteral("no footer"),
                            connectOutcome(manager, saved.withPassword),
                            secretKindsInWords(manager.secretsToType(saved.withPassword))};
        manager.connectWith(saved.withPassword, ConnectionSecrets{pg.password});
        removed.push_back(connectOutcome(manager, saved.withPassword));
        await(manager.disconnect(saved.withPassword));
        EXPECT_EQ(removed,
                  (QStringList{QStringLiteral("The keyring no longer holds its saved password; type it here to "
                                              "save it again."),
                               QStringLiteral("failed: persistence error: The keyring no longer holds its "
                                              "saved password. Without it the connect failed: ")
                                   + serverRefusal,
                               QStringLiteral("password"), QStringLiteral("connected as ") + pg.user}));

        KeychainSecretsStore keyring;
        keyring.deleteAllSecrets(saved.withPassword);
        keyring.deleteAllSecrets(saved.doomed);
        keyring.deleteAllSecrets(saved.older);
    }
}

// Without a keyring, or with it locked and its unlock prompt dismissed, every change of a saved
// connection the user makes is possible or told in plain words, through the program's own
// objects against the real server and keyring. A connection saved without a password is added,
// edited, duplicated, deleted and connected without asking the keyring. One saved with its
// password is edited keeping it; a duplicate or a delete asks to go on without it (the copy
// saved without, the password left in the keyring, named); a connect says that the keyring did
// not give the password before the server's refusal, and takes it typed into the prompt for that
// connect. One of an older file, which does not tell what it saved, is told as one that may
// have secrets. Afterwards connections.json, the keyring and the next connects hold exactly that.
TEST(ConnectionsWithoutKeyringTest, EveryChangeIsPossibleOrToldAndNoSecretIsLost)
{
    if (qEnvironmentVariableIsSet(withoutKeyringGrandchildFlag)) {
        runStepsWithoutKeyringService();
        return;
    }
    if (qEnvironmentVariableIsSet(withoutKeyringChildFlag)) {
        runObstacles();
        return;
    }
    PELIDOR_REQUIRE_KEYRING(); // and with it the programs of a keyring
    PELIDOR_REQUIRE_SERVICE(postgresService().has_value(), "the test PostgreSQL service");
    const PrivateKeyring keyring;
    ASSERT_TRUE(keyring.isRunning()) << keyring.error().toStdString();
    const PrivateKeyring withoutKeyring(PrivateKeyring::Service::None);
    ASSERT_TRUE(withoutKeyring.isRunning()) << withoutKeyring.error().toStdString();

    QProcessEnvironment environment = keyring.environment();
    environment.insert(QString::fromLatin1(withoutKeyringChildFlag), withoutKeyring.busAddress());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ConnectionsWithoutKeyringTest.*")});
    ASSERT_TRUE(child.waitForFinished(600'000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace pelidor::test
