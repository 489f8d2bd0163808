/*
 * Starts the program over a data folder whose connections.json holds two records with one id, and
 * checks that each becomes a connection of its own. The first test edits a saved file by hand and
 * carries one running program through a chain of list actions, comparing the file and the keyring
 * after each. The second writes a fresh file for each case and asks the server which role logged
 * in to which database. Both drive the sidebar's model against a real keyring and PostgreSQL
 * server, so states are polled and what was created there is removed at the end.
 */
#include "ConnectionsSidebarTestSupport.h"

#include "app/connections/ConnectionSheetModel.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/util/JsonReader.h"
#include "core/workspace/AppSession.h"
#include "core/util/JsonWriter.h"
#include "support/LibpqConnection.h"
#include "support/PrivateKeyring.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <deque>
#include <functional>

namespace pelidor::test {
namespace {

// The program's root over the data folder of the process (XDG_DATA_HOME).
struct RootOverDataFolder {
    // The order of the members matters: the root gets a plain pointer to the preferences, and
    // members are destroyed in reverse, so the root goes first, then the preferences, then the
    // folder of their settings file.
    QTemporaryDir settings;
    std::unique_ptr<PreferencesStore> preferences = std::make_unique<PreferencesStore>(
        std::make_shared<SettingsUserDefaults>(settings.filePath(QStringLiteral("pelidor.json"))));
    std::unique_ptr<AppRoot> root = await(AppRoot::make(preferences.get()));
};

// The file the program itself opens, so hand edits have to be written to this path before a root
// is made.
QString connectionsFile()
{
    return AppSupportPaths::appDirectory() + QStringLiteral("/connections.json");
}

// A record copied by hand in connections.json (its id the same, written in lower case, its name
// and database another's) is a connection of its own from the start on: each of the list's
// actions on it (connect, edit, duplicate, delete) acts on it alone, through the program's
// models against the real keyring and server, and leaves the file and the keyring holding that.
// The first record keeps the id.
TEST(RepeatedConnectionIDTest, ARecordCopiedByHandIsAConnectionOfItsOwn)
{
    PELIDOR_REQUIRE_KEYRING();
    // Has to come before the next line, which dereferences the optional service.
    PELIDOR_REQUIRE_SERVICE(postgresService().has_value(), "the test PostgreSQL service");
    const PostgresService pg = *postgresService();
    // Both temporary folders are declared ahead of the program roots and so outlive them.
    const TemporaryHome home;
    const TemporaryDataHome data;

    ConnectionConfig first = configFor(pg, pg.tlsPort, TLSMode::Require);
    first.name = QStringLiteral("first");
    {
        // The scope ends this program before the file is edited, so the one started below has to
        // read the edited file from disk.
        RootOverDataFolder program;
        await(program.root->manager()->save(first, SecretValues{.dbPassword = pg.password}));
    }
    {
        QJsonObject document = JsonReader::parseObject(readAll(connectionsFile())).object();
        QJsonArray records = document.value(QStringLiteral("connections")).toArray();
        // Copies the whole record, its `savedSecrets` included, which is why the copy is later
        // expected to have a password item under its own id.
        QJsonObject copy = records.first().toObject();
        // The case of the letters makes no difference to a parsed `QUuid`, so both records still
        // carry one id even where their texts differ.
        copy.insert(QStringLiteral("id"), uuidToJson(first.id).toLower());
        copy.insert(QStringLiteral("name"), QStringLiteral("by hand"));
        // `connectTo` reads the database back from the server, so a connection made with the first
        // record's settings would report `pg.database` here instead.
        copy.insert(QStringLiteral("database"), QStringLiteral("postgres"));
        records.append(copy);
        document.insert(QStringLiteral("connections"), records);
        writeAll(connectionsFile(), writeJson(document, JsonStyle::Pretty));
    }

    RootOverDataFolder program;
    ConnectionsManager &manager = *program.root->manager();
    // Stops the test before `at(1)` could reach past the end of the list.
    ASSERT_EQ(manager.connections().size(), 2);
    // The copy was appended to the file, so it is the second in the list, and the second is the
    // one given a new id.
    const QUuid byHand = manager.connections().at(1).id;
    ASSERT_NE(byHand, first.id);
    EXPECT_TRUE(program.root->session()->notices().contains(
        QStringLiteral("\"%1\" gave “by hand” the id of a connection listed before: each has an id of its own now, "
                       "with only the saved secrets its own entry lists.")
            .arg(connectionsFile())))
        << program.root->session()->notices().join(QLatin1Char('\n')).toStdString();

    // Ids as the lines below name them: the first's, the hand copy's own, its duplicate's.
    QMap<QUuid, QString> idNames{{first.id, QStringLiteral("first's id")}, {byHand, QStringLiteral("own id")}};
    const auto idName = [&](const QUuid &id) { return idNames.value(id, QStringLiteral("another id")); };
    // The file: each record's name, id, database and saved secrets; the keyring: the program's
    // items of these ids.
    const auto fileNow = [&] {
        // Reads from disk on each call and keeps the order of the file, so a change that reached
        // the manager's memory alone would not pass.
        QStringList lines;
        for (const QJsonValue &value :
             JsonReader::parseObject(readAll(connectionsFile())).array(QStringLiteral("connections"))) {
            const QJsonObject record = value.toObject();
            // The four values are put in by one `arg` call, so a percent sign in a name is not
            // taken for a placeholder. A line reads: by hand (own id): postgres ["dbPassword"].
            lines.push_back(
                QStringLiteral("%1 (%2): %3 %4")
                    .arg(record.value(QStringLiteral("name")).toString(),
                         idName(QUuid::fromString(record.value(QStringLiteral("id")).toString())),
                         record.value(QStringLiteral("database")).toString(),
                         QString::fromUtf8(QJsonDocument(record.value(QStringLiteral("savedSecrets")).toArray())
                                               .toJson(QJsonDocument::Compact))));
        }
        return lines;
    };
    const auto keyringNow = [&] {
        QStringList lines;
        const QMap<QString, QString> items = keyringItems();
        for (auto item = items.cbegin(); item != items.cend(); ++item) {
            // An item's key is the id, a dot and the kind of secret; the part before the first dot
            // is parsed here and the rest is kept as text.
            const QUuid id = QUuid::fromString(item.key().section(QLatin1Char('.'), 0, 0));
            // Items of unrelated ids are skipped. The two named ids count even when the manager no
            // longer lists them, so a password left behind by deleting the copy would still show
            // as "own id.dbPassword".
            if (idNames.contains(id) || manager.connection(id))
                lines.push_back(QStringLiteral("%1.%2%3").arg(idName(id), item.key().section(QLatin1Char('.'), 1),
                                                              *item == pg.password
                                                                  ? QString()
                                                                  : QStringLiteral(" (another value)")));
        }
        // The map is ordered by random ids, so the lines are sorted by their readable names to
        // compare the same in each run.
        lines.sort();
        return lines;
    };

    // The list's actions, through its model; questions answered from a queue.
    RecordingSeams seams;
    BrowserTabSelection browserTab;
    ConnectionsSidebarModel list(program.root.get(), &browserTab, seams.seams());
    using MenuAction = ConnectionsSidebarModel::MenuAction;
    // Looks the id up by name at the time of the call, since the duplicate's id is not known
    // beforehand. An unknown name gives a null id.
    const auto idOf = [&](const QString &name) {
        for (const ConnectionConfig &config : manager.connections())
            if (config.name == name)
                return config.id;
        return QUuid();
    };
    // "connected to <database>" or the failure; disconnected after.
    const auto connectTo = [&](const QString &name) {
        const QUuid id = idOf(name);
        list.trigger(id, MenuAction::Connect);
        // `trigger` only starts the attempt; Connected and Failed are the two states in which it
        // is over.
        const bool settled = waitUntil([&] {
            const StateKind kind = manager.state(id).kind();
            return kind == StateKind::Connected || kind == StateKind::Failed;
        });
        const auto live = manager.liveConnection(id);
        // Three outcomes in this order: the wait ran out, a live connection that is asked for its
        // database, or the failure text of the manager.
        const QString outcome = !settled ? QStringLiteral("still connecting")
                                : live   ? QStringLiteral("connected to ")
                                             + scalar(live, QStringLiteral("SELECT current_database()")).text()
                                       : manager.state(id).failureMessage();
        // Leaves the connection closed, so a later case has to log in again with the password then
        // in the keyring.
        await(manager.disconnect(id));
        return outcome;
    };
    // Edit… opens the sheet on the record the row names: what it shows, then its rename saved.
    const auto edit = [&](const QString &name) {
        std::optional<ConnectionConfig> requested;
        // Listens just for the length of `trigger`: the request must arrive during that call,
        // otherwise the answer is "no sheet".
        const auto connection = QObject::connect(&list, &ConnectionsSidebarModel::sheetRequested,
                                                 [&](const std::optional<ConnectionConfig> &config) {
                                                     requested = config;
                                                 });
        list.trigger(idOf(name), MenuAction::Edit);
        QObject::disconnect(connection);
        if (!requested)
            return QStringLiteral("no sheet");
        ConnectionSheetModel sheet(&manager, *requested);
        sheet.loadStoredSecrets();
        // The password reaches the draft some time after the call, so the text below must not be
        // built before the sheet reports it loaded.
        waitUntil([&] { return sheet.secretsLoaded(); });
        // Taken before the rename, so it tells what the sheet showed on opening. The password is
        // compared and not printed.
        const QString shown = QStringLiteral("sheet of “%1” on %2, %3")
                                  .arg(sheet.draft().name, sheet.draft().database,
                                       sheet.draft().secretValues.dbPassword == pg.password
                                           ? QStringLiteral("its password shown")
                                           : QStringLiteral("no password shown"));
        // Changes the name alone; the case after this one must therefore look for "by hand
        // renamed".
        sheet.editDraft([](ConnectionDraft &d) { d.name += QStringLiteral(" renamed"); });
        sheet.save();
        waitUntil([&] { return !sheet.isSaving(); });
        // No error after saving counts as "saved"; otherwise the error itself ends up in the
        // comparison.
        return shown + QStringLiteral(" → ") + sheet.saveError().value_or(QStringLiteral("saved"));
    };
    // An action that may ask: the questions, answered "yes", and whether the list changed.
    const auto ask = [&](const QString &name, MenuAction action) {
        // The asker keeps the questions of earlier cases, so the count marks where those of this
        // action begin.
        const qsizetype asked = seams.alertAsker->questions.size();
        const QList<ConnectionConfig> before = manager.connections();
        // Sets the answer before the action, as the question may come up during `trigger`.
        seams.alertAsker->answers = {0};
        list.trigger(idOf(name), action);
        // A changed list is the sign that the action is done. If it stays the same, the wait ends
        // without it and the result says "nothing".
        waitUntil([&] { return manager.connections() != before; });
        QStringList told;
        for (qsizetype i = asked; i < seams.alertAsker->questions.size(); ++i)
            told.push_back(QStringLiteral("asked “%1”").arg(seams.alertAsker->questions[i].title));
        told.push_back(manager.connections() != before ? QStringLiteral("done") : QStringLiteral("nothing"));
        return told.join(QStringLiteral(" → "));
    };

    // Expected unchanged in each case: whatever is done to the copy must not touch the first
    // record.
    const QString firstLine = QStringLiteral("first (first's id): %1 [\"dbPassword\"]").arg(pg.database);
    // The cases build on each other and cannot be reordered or run alone: the third renames the
    // copy, the fourth duplicates it under the new name, the fifth deletes it and the last shows
    // that the first still connects.
    const struct {
        const char *label;
        std::function<QString()> action;
        QString told;
        QStringList file;
        // In the order `keyringNow` sorts to, so "another id" comes before "first's id" and "own
        // id".
        QStringList keyring;
    } cases[] = {
        {"connect the copy",
         [&] { return connectTo(QStringLiteral("by hand")); },
         QStringLiteral("connected to postgres"),
         {firstLine, QStringLiteral("by hand (own id): postgres [\"dbPassword\"]")},
         {QStringLiteral("first's id.dbPassword"), QStringLiteral("own id.dbPassword")}},
        {"connect the first",
         [&] { return connectTo(QStringLiteral("first")); },
         QStringLiteral("connected to ") + pg.database,
         {firstLine, QStringLiteral("by hand (own id): postgres [\"dbPassword\"]")},
         {QStringLiteral("first's id.dbPassword"), QStringLiteral("own id.dbPassword")}},
        {"edit the copy",
         [&] { return edit(QStringLiteral("by hand")); },
         QStringLiteral("sheet of “by hand” on postgres, its password shown → saved"),
         {firstLine, QStringLiteral("by hand renamed (own id): postgres [\"dbPassword\"]")},
         {QStringLiteral("first's id.dbPassword"), QStringLiteral("own id.dbPassword")}},
        {"duplicate the copy",
         [&] { return ask(QStringLiteral("by hand renamed"), MenuAction::Duplicate); },
         QStringLiteral("done"),
         {firstLine, QStringLiteral("by hand renamed (own id): postgres [\"dbPassword\"]"),
          QStringLiteral("by hand renamed copy (another id): postgres [\"dbPassword\"]")},
         {QStringLiteral("another id.dbPassword"), QStringLiteral("first's id.dbPassword"),
          QStringLiteral("own id.dbPassword")}},
        {"delete the copy",
         [&] { return ask(QStringLiteral("by hand renamed"), MenuAction::Delete); },
         QStringLiteral("asked “Delete “by hand renamed”?” → done"),
         {firstLine, QStringLiteral("by hand renamed copy (another id): postgres [\"dbPassword\"]")},
         {QStringLiteral("another id.dbPassword"), QStringLiteral("first's id.dbPassword")}},
        {"connect the first after",
         [&] { return connectTo(QStringLiteral("first")); },
         QStringLiteral("connected to ") + pg.database,
         {firstLine, QStringLiteral("by hand renamed copy (another id): postgres [\"dbPassword\"]")},
         {QStringLiteral("another id.dbPassword"), QStringLiteral("first's id.dbPassword")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The action has to run before the two checks below, which look at what it left behind.
        EXPECT_EQ(c.action(), c.told);
        EXPECT_EQ(fileNow(), c.file);
        EXPECT_EQ(keyringNow(), c.keyring);
    }

    // Read again, the file gives each the id it lists, and is not written.
    const QList<ConnectionConfig> listed = manager.connections();
    const QByteArray written = readAll(connectionsFile());
    {
        // A second store over the same folder. Had the copy's new id been kept in memory alone,
        // this one would find the repeated id again, give another id and have a notice to tell.
        const auto again = await(
            ConnectionsStore::open(AppSupportPaths::appDirectory(), std::make_shared<KeychainSecretsStore>()));
        EXPECT_EQ(await(again->connections()), listed);
        EXPECT_EQ(again->openingNotice(), std::nullopt);
    }
    EXPECT_EQ(readAll(connectionsFile()), written);

    // Goes through the copy made above, because deleting changes the manager's own list.
    for (const ConnectionConfig &config : listed)
        await(manager.deleteConnection(config.id));
}

// Two records on one id in connections.json, as a user who copied a record by hand to make a
// test connection leaves them: "prod" and "test", each with a user and database of its own, each
// listing the secrets it saved ("savedSecrets") or saying nothing of them, in either order. The
// keyring holds the one password filed under the id. From the start on, each keeps only what its
// own entry lists, and Connect sends a password only to the server and user of a record that
// saved it: the server's sessions tell who logged in where. The roles have one password, so a
// password given to the wrong record would log in.
TEST(RepeatedConnectionIDTest, APasswordGoesOnlyToTheRecordThatSavedIt)
{
    PELIDOR_REQUIRE_KEYRING();
    PELIDOR_REQUIRE_SERVICE(postgresService().has_value(), "the test PostgreSQL service");
    const PostgresService pg = *postgresService();
    const TemporaryHome home;
    const TemporaryDataHome data;

    // Roles belong to the whole server, so a random part keeps runs apart. The `Id128` form is
    // plain hexadecimal digits without braces or hyphens, which lets the names stand unquoted in
    // the SQL.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QMap<QString, QString> roles{{QStringLiteral("prod"), QStringLiteral("pelidor_prod_") + suffix},
                                       {QStringLiteral("test"), QStringLiteral("pelidor_test_") + suffix}};
    const QString password = QUuid::createUuid().toString(QUuid::Id128);
    // A separate superuser connection creates and drops the roles and watches the sessions,
    // independent of the program being tested.
    const LibpqConnection super = connectLibpqAs(pg, pg.tlsPort, "require", pg.superuser, pg.superPassword,
                                                 QStringLiteral("postgres"));
    const auto execute = [&](const QString &sql) {
        const LibpqResult result(PQexec(super.get(), sql.toUtf8().constData()));
        EXPECT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << sql.toStdString() << PQerrorMessage(super.get());
    };
    for (const QString &role : roles)
        execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password));
    // Runs on an early return from an `ASSERT` too. It is declared after the connection, the roles
    // and `execute`, so these still exist when it uses them.
    const auto dropRoles = qScopeGuard([&] {
        for (const QString &role : roles)
            execute(QStringLiteral("DROP ROLE %1").arg(role));
    });
    // The sessions of the two roles, as the server lists them: "prod on <database>".
    const auto sessions = [&] {
        // `roles.key` turns the server's role name back into "prod" or "test". With no session the
        // result is an empty string; a second session would add a second entry and fail the
        // comparison.
        const LibpqResult result(
            PQexec(super.get(),
                   QStringLiteral("SELECT usename, datname FROM pg_stat_activity WHERE usename IN ('%1', '%2') "
                                  "ORDER BY 1, 2")
                       .arg(roles.value(QStringLiteral("prod")), roles.value(QStringLiteral("test")))
                       .toUtf8()
                       .constData()));
        QStringList listed;
        for (int row = 0; row < PQntuples(result.get()); ++row)
            listed.push_back(roles.key(QString::fromUtf8(PQgetvalue(result.get(), row, 0))) + QStringLiteral(" on ")
                             + QString::fromUtf8(PQgetvalue(result.get(), row, 1)));
        return listed.join(QStringLiteral(", "));
    };

    struct Entry {
        const char *name;
        std::optional<QStringList> saved; // none: the entry says nothing of its secrets
    };
    const QStringList savedPassword{QStringLiteral("dbPassword")};
    const std::optional<QStringList> silent;
    const QString elsewhere = QStringLiteral("postgres");
    // A marker of this test for a failed attempt, not the server's wording.
    const QString refused = QStringLiteral("refused");
    // The first record in the file keeps the shared id, whoever saved the password. With the copy
    // first and saving nothing, the password thus has to move to the second record's id. When
    // neither saved it, the item stays under the shared id and still neither may use it: the
    // entry's list decides, not the presence of an item.
    const struct {
        const char *label;
        QList<Entry> entries;
        QStringList connects; // what each Connect reached, in list order
        QStringList keyring;  // the items under the ids: "id" (the shared one), "#2" (the second's own)
    } cases[] = {
        {"prod first, the copy without",
         {{"prod", savedPassword}, {"test", QStringList{}}},
         {"prod on " + pg.database, refused},
         {"id.dbPassword"}},
        {"the copy first",
         {{"test", QStringList{}}, {"prod", savedPassword}},
         {refused, "prod on " + pg.database},
         {"#2.dbPassword"}},
        {"both saved it",
         {{"prod", savedPassword}, {"test", savedPassword}},
         {"prod on " + pg.database, "test on " + elsewhere},
         {"#2.dbPassword", "id.dbPassword"}},
        {"neither saved it", {{"test", QStringList{}}, {"prod", QStringList{}}}, {refused, refused}, {"id.dbPassword"}},
        {"the copy says nothing of its secrets",
         {{"prod", savedPassword}, {"test", silent}},
         {"prod on " + pg.database, refused},
         {"id.dbPassword"}},
        {"the copy first, saying nothing of its secrets",
         {{"test", silent}, {"prod", savedPassword}},
         {refused, "prod on " + pg.database},
         {"#2.dbPassword"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A new id for each case, so items of an earlier case cannot be counted in this one.
        const QUuid shared = QUuid::createUuid();
        QJsonArray records;
        for (const Entry &entry : c.entries) {
            const QString name = QString::fromLatin1(entry.name);
            // The role is the last argument, so each record logs in as its own user and the server
            // can tell them apart.
            ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require, roles.value(name));
            config.id = shared;
            config.name = name;
            config.database = name == QLatin1String("prod") ? pg.database : elsewhere;
            QJsonObject object = config.toJson();
            // An empty list is inserted as [], while an entry without a value skips the insertion;
            // the cases cover both.
            if (entry.saved)
                object.insert(QStringLiteral("savedSecrets"), QJsonArray::fromStringList(*entry.saved));
            records.append(object);
        }
        // Replaces the file of the previous case, whose program has ended with its turn of the
        // loop.
        writeAll(connectionsFile(),
                 writeJson(QJsonObject{{QStringLiteral("connections"), records}, {QStringLiteral("version"), 1}},
                           JsonStyle::Pretty));
        KeychainSecretsStore keyring;
        // Filed before the program starts, because the repeated id is sorted out when the file is
        // opened.
        keyring.writeSecret(SecretKind::DbPassword, shared, password);

        RootOverDataFolder program;
        ConnectionsManager &manager = *program.root->manager();
        const QList<ConnectionConfig> listed = manager.connections();
        ASSERT_EQ(listed.size(), c.entries.size());
        BrowserTabSelection browserTab;
        RecordingSeams seams;
        ConnectionsSidebarModel list(program.root.get(), &browserTab, seams.seams());
        QStringList connects;
        // One record at a time, closed before the next, so `sessions` shows the login of this
        // record alone.
        for (const ConnectionConfig &config : listed) {
            list.trigger(config.id, ConnectionsSidebarModel::MenuAction::Connect);
            // Stops the test on an attempt that does not settle, since the branches below take
            // whatever is not Connected for a refusal.
            ASSERT_TRUE(waitUntil([&] {
                const StateKind kind = manager.state(config.id).kind();
                return kind == StateKind::Connected || kind == StateKind::Failed;
            }));
            if (manager.state(config.id).kind() == StateKind::Connected) {
                // Polled because the list is read over another connection and may lag behind the
                // client's state.
                waitUntil([&] { return !sessions().isEmpty(); });
                connects.push_back(sessions());
            } else {
                connects.push_back(refused);
                // This is libpq's message when the server asks for a password and the client has
                // none. A wrong password would fail with another text, so the check shows that
                // none was sent.
                EXPECT_TRUE(manager.state(config.id).failureMessage().contains(QLatin1String("no password supplied")))
                    << manager.state(config.id).failureMessage().toStdString();
                EXPECT_EQ(sessions(), QString());
            }
            await(manager.disconnect(config.id));
            // The server may end a session a little after the client has left; without the wait
            // the next record could see this one's login.
            EXPECT_TRUE(waitUntil([&] { return sessions().isEmpty(); })) << sessions().toStdString();
        }
        EXPECT_EQ(connects, c.connects);

        QStringList items;
        const QMap<QString, QString> held = keyringItems();
        for (auto item = held.cbegin(); item != held.cend(); ++item) {
            const QUuid id = QUuid::fromString(item.key().section(QLatin1Char('.'), 0, 0));
            // An id that is not in the list gives the list's size as its position, which the next
            // condition uses to skip unrelated items.
            const qsizetype position = std::find_if(listed.begin(), listed.end(),
                                                    [&](const ConnectionConfig &config) { return config.id == id; })
                                       - listed.begin();
            if (id == shared || position < listed.size()) {
                // Positions count from one in the labels, so index 1 becomes "#2". The shared id
                // is called "id" even though it also has a position.
                items.push_back((id == shared ? QStringLiteral("id") : QStringLiteral("#%1").arg(position + 1))
                                + QLatin1Char('.') + item.key().section(QLatin1Char('.'), 1));
                // The item must hold the very password that was filed, also after it moved to
                // another id.
                EXPECT_EQ(*item, password);
            }
        }
        // "#" sorts before letters, hence "#2.dbPassword" ahead of "id.dbPassword" in the expected
        // lists.
        items.sort();
        EXPECT_EQ(items, c.keyring);

        for (const ConnectionConfig &config : listed)
            await(manager.deleteConnection(config.id));
        // Clears what may still be filed under the shared id, such as the item that no entry lists
        // when neither record saved it.
        keyring.deleteAllSecrets(shared);
    }
}

} // namespace
} // namespace pelidor::test
