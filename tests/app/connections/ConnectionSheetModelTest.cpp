#include "ConnectionViewsTestSupport.h"

#include "app/connections/ConnectionSheetModel.h"
#include "support/FailingSecretsStore.h"

#include <QSignalSpy>

namespace pelidor::test {
namespace {

using Footer = ConnectionSheetModel::FooterMessage;

// Types the text one character at a time, as the URL field reports it.
void typeURL(ConnectionSheetModel &model, const QString &text)
{
    for (qsizetype i = 1; i <= text.size(); ++i)
        model.setURLText(text.left(i));
}

TEST(ConnectionSheetModelTest, ANewFormShowsItsDefaultsAndItsFirstProblem)
{
    ConnectionSheetModel model(nullptr, std::nullopt);
    EXPECT_FALSE(model.isEditing());
    EXPECT_EQ(model.confirmTitle(), QStringLiteral("Add"));
    EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://localhost:5432"));
    EXPECT_EQ(model.footerMessage(), (Footer{QStringLiteral("Database is required"), false}));
    EXPECT_FALSE(model.canSave());
    EXPECT_FALSE(model.canTest());

    model.editDraft([](ConnectionDraft &d) { d.database = QStringLiteral("app"); });
    EXPECT_EQ(model.footerMessage(), (Footer{QStringLiteral("User is required"), false}));
    model.editDraft([](ConnectionDraft &d) { d.user = QStringLiteral("me"); });
    EXPECT_EQ(model.footerMessage(), std::nullopt);
    EXPECT_TRUE(model.canSave());
    EXPECT_TRUE(model.canTest());
    EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://me@localhost:5432/app"));
}

TEST(ConnectionSheetModelTest, APastedURLFillsTheFormAndGivesUpItsPasswordWhenTheFieldIsLeft)
{
    ConnectionSheetModel model(nullptr, std::nullopt);
    const QString pasted = QStringLiteral("postgresql://alice:s3cr%40t@db.example.com/sales?sslmode=require");
    model.setURLText(pasted);
    const ConnectionDraft &draft = model.draft();
    EXPECT_EQ(draft.host, QStringLiteral("db.example.com"));
    EXPECT_EQ(draft.portText, QStringLiteral("5432")) << "a URL without a port keeps the form's";
    EXPECT_EQ(draft.user, QStringLiteral("alice"));
    EXPECT_EQ(draft.database, QStringLiteral("sales"));
    EXPECT_EQ(draft.tlsMode, TLSMode::Require);
    EXPECT_EQ(draft.secretValues.dbPassword, QStringLiteral("s3cr@t"));
    EXPECT_EQ(model.urlText(), pasted) << "the field is still the user's";

    model.finishURLEditing();
    EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://alice@db.example.com:5432/sales"));
    EXPECT_EQ(model.draft().secretValues.dbPassword, QStringLiteral("s3cr@t"));
}

// Each key leaves a text that may or may not parse; one that does fills the form, and none is
// ever rewritten, even after the password has gone to its field (the caret would jump to the
// end and the next keys land there).
TEST(ConnectionSheetModelTest, AURLTypedKeyByKeyStaysAsTypedUntilTheFieldIsLeftOrSubmitted)
{
    const QString typed = QStringLiteral("postgresql://alice:wrongpw@127.0.0.1:23863/sales");
    const std::pair<const char *, void (ConnectionSheetModel::*)()> ends[] = {
        {"leaving the field", &ConnectionSheetModel::finishURLEditing},
        {"Return", &ConnectionSheetModel::submitURL},
    };
    for (const auto &[label, end] : ends) {
        SCOPED_TRACE(label);
        ConnectionSheetModel model(nullptr, std::nullopt);
        model.setURLText(QString());
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            model.setURLText(typed.left(i));
            ASSERT_EQ(model.urlText(), typed.left(i));
        }
        const ConnectionDraft &draft = model.draft();
        EXPECT_EQ(draft.host, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(draft.portText, QStringLiteral("23863"));
        EXPECT_EQ(draft.database, QStringLiteral("sales"));
        EXPECT_EQ(draft.user, QStringLiteral("alice"));
        EXPECT_EQ(draft.secretValues.dbPassword, QStringLiteral("wrongpw"));

        (model.*end)();
        EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://alice@127.0.0.1:23863/sales"));
        EXPECT_FALSE(model.urlRejected());
        EXPECT_EQ(model.draft().secretValues.dbPassword, QStringLiteral("wrongpw"));
        EXPECT_EQ(model.draft().host, QStringLiteral("127.0.0.1")) << "the normal form is not parsed back";
    }

    // A text without a password, or one that does not parse, is left as it is.
    ConnectionSheetModel model(nullptr, std::nullopt);
    for (const QString &text : {QStringLiteral("postgres://bob@h/d"), QStringLiteral("postgresql://bob:pw@")}) {
        model.setURLText(text);
        model.finishURLEditing();
        EXPECT_EQ(model.urlText(), text);
    }
}

TEST(ConnectionSheetModelTest, ATypedURLFillsTheFormAndStaysAsTyped)
{
    for (const QString &url :
         {QStringLiteral("postgres://bob@h.example:6543/d"), QStringLiteral("postgresql://bob@h.example:6543/d")}) {
        SCOPED_TRACE(url.toStdString());
        ConnectionSheetModel model(nullptr, std::nullopt);
        model.setURLText(QString());
        typeURL(model, url);
        EXPECT_EQ(model.urlText(), url);
        EXPECT_EQ(model.draft().host, QStringLiteral("h.example"));
        EXPECT_EQ(model.draft().portText, QStringLiteral("6543"));
        EXPECT_EQ(model.draft().user, QStringLiteral("bob"));
        EXPECT_EQ(model.draft().database, QStringLiteral("d"));

        // Only a field that the URL shows rewrites it, in the form's own spelling.
        model.editDraft([](ConnectionDraft &d) { d.host = QStringLiteral("other"); });
        EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://bob@other:6543/d"));
    }
}

// Keys that take parts out of a typed URL give their fields back the values the form had when the
// URL edit began, never the values caught on the way; a new edit begins after leaving the field or
// changing the form.
TEST(ConnectionSheetModelTest, PartsTakenOutOfATypedURLGiveTheirFieldsBackTheirValuesOfBefore)
{
    const auto backspace = [](ConnectionSheetModel &model, int keys) {
        for (int i = 0; i < keys; ++i)
            model.setURLText(model.urlText().chopped(1));
    };
    ConnectionSheetModel model(nullptr, std::nullopt);
    model.setURLText(QString());
    typeURL(model, QStringLiteral("postgresql://bob@dbhost:5433/sales"));
    backspace(model, 11);
    EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://bob@dbhost"));
    EXPECT_EQ(model.draft().portText, QStringLiteral("5432"));
    EXPECT_EQ(model.draft().database, QString());
    EXPECT_EQ(model.draft().user, QStringLiteral("bob"));
    model.finishURLEditing();
    EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://bob@dbhost"));

    // A text equal to the form's rendering is read too: it may have lost what the rendering never
    // shows.
    model.editDraft([](ConnectionDraft &d) { d.database = QStringLiteral("app"); });
    const QString rendered = model.urlText();
    EXPECT_EQ(rendered, QStringLiteral("postgresql://bob@dbhost:5432/app"));
    typeURL(model, rendered + QStringLiteral("?sslmode=disable"));
    EXPECT_EQ(model.draft().tlsMode, TLSMode::Disable);
    backspace(model, 16);
    EXPECT_EQ(model.urlText(), rendered);
    EXPECT_EQ(model.draft().tlsMode, TLSMode::Prefer);

    // The form as changed in a control is the next edit's start: a pasted URL without a port keeps
    // the port typed into "Port".
    model.editDraft([](ConnectionDraft &d) { d.portText = QStringLiteral("6000"); });
    model.setURLText(QStringLiteral("postgresql://ann:pw@other/db"));
    EXPECT_EQ(model.draft().portText, QStringLiteral("6000"));
    EXPECT_EQ(model.draft().secretValues.dbPassword, QStringLiteral("pw"));
    model.setURLText(QStringLiteral("postgresql://ann@other/db"));
    EXPECT_EQ(model.draft().secretValues.dbPassword, QString());
    EXPECT_EQ(model.draft().portText, QStringLiteral("6000"));
}

TEST(ConnectionSheetModelTest, FieldsTheURLDoesNotShowLeaveItAlone)
{
    const std::pair<const char *, std::function<void(ConnectionDraft &)>> changes[] = {
        {"name", [](ConnectionDraft &d) { d.name = QStringLiteral("n"); }},
        {"TLS", [](ConnectionDraft &d) { d.tlsMode = TLSMode::Disable; }},
        {"tag", [](ConnectionDraft &d) { d.environmentTag = EnvironmentTag::Production; }},
        {"colour", [](ConnectionDraft &d) { d.colorHex = QStringLiteral("#E5484D"); }},
        {"SSH",
         [](ConnectionDraft &d) {
             d.useSSH = true;
             d.sshHost = QStringLiteral("jump");
         }},
        {"password", [](ConnectionDraft &d) { d.secretValues.dbPassword = QStringLiteral("pw"); }},
    };
    for (const auto &[label, change] : changes) {
        SCOPED_TRACE(label);
        ConnectionSheetModel model(nullptr, std::nullopt);
        model.setURLText(QString());
        typeURL(model, QStringLiteral("postgres://u@h/d"));
        model.editDraft(change);
        EXPECT_EQ(model.urlText(), QStringLiteral("postgres://u@h/d"));
    }
}

TEST(ConnectionSheetModelTest, ReturnRejectsOnlyATextThatIsNotAURLUntilTheNextChange)
{
    ConnectionSheetModel model(nullptr, std::nullopt);
    model.setURLText(QString());
    model.submitURL();
    EXPECT_FALSE(model.urlRejected()) << "an empty field is not rejected";

    const ConnectionDraft before = model.draft();
    model.setURLText(QStringLiteral("mysql://h"));
    model.submitURL();
    EXPECT_TRUE(model.urlRejected());
    EXPECT_EQ(model.draft(), before);
    model.setURLText(QStringLiteral("mysql://h/"));
    EXPECT_FALSE(model.urlRejected()) << "one more character";

    model.submitURL();
    ASSERT_TRUE(model.urlRejected());
    model.editDraft([](ConnectionDraft &d) { d.host = QStringLiteral("db"); });
    EXPECT_FALSE(model.urlRejected()) << "the form rewrote the field";
    EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://db:5432"));

    model.submitURL();
    EXPECT_FALSE(model.urlRejected()) << "a rendered URL is a URL";
}

TEST(ConnectionSheetModelTest, EditingStartsFromTheRecordWithoutSecretsUntilTheyAreLoaded)
{
    ConnectionConfig config = sampleRecord();
    config.port = 6432;
    ConnectionSheetModel model(nullptr, config);
    EXPECT_EQ(model.confirmTitle(), QStringLiteral("Save"));
    EXPECT_EQ(model.draft(), ConnectionDraft(config));
    EXPECT_EQ(model.urlText(), QStringLiteral("postgresql://me@db.example:6432/app"));
    EXPECT_FALSE(model.secretsLoaded());
    EXPECT_FALSE(model.canSave()) << "saving now would delete the stored secrets";
    EXPECT_TRUE(model.canTest());
}

// --- Loading and saving through the manager and the test keyring.

using ConnectionSheetModelKeyringTest = ConnectionViewsTest;

ConnectionConfig tunnelledRecord()
{
    ConnectionConfig config = sampleRecord(QStringLiteral("Tunnelled"));
    config.isPinned = true;
    config.ssh = SSHConfig{QStringLiteral("bastion"), 22, QStringLiteral("jump"), SSHAuthMode::automatic()};
    return config;
}

const SecretValues storedSecrets{QStringLiteral("db-pw"), QStringLiteral("ssh-pw"), QStringLiteral("phrase")};

TEST_F(ConnectionSheetModelKeyringTest, StoredSecretsFillTheFormButNeverWhatTheUserTyped)
{
    const ConnectionConfig config = tunnelledRecord();
    await(m_manager->save(config, storedSecrets));

    ConnectionSheetModel model(m_manager.get(), config);
    model.loadStoredSecrets();
    // Typed before the keyring answered, then emptied again: still the user's.
    model.editDraft([](ConnectionDraft &d) { d.secretValues.sshPassword = QStringLiteral("x"); });
    model.editDraft([](ConnectionDraft &d) { d.secretValues.sshPassword.clear(); });
    ASSERT_TRUE(waitUntil([&] { return model.secretsLoaded(); }));
    EXPECT_EQ(model.draft().secretValues, (SecretValues{QStringLiteral("db-pw"), QString(), QStringLiteral("phrase")}));
    EXPECT_TRUE(model.canSave());
}

TEST_F(ConnectionSheetModelKeyringTest, StoredSecretsArrivingDuringAURLEditAreTheValuesGivenBack)
{
    const ConnectionConfig config = tunnelledRecord();
    await(m_manager->save(config, storedSecrets));

    ConnectionSheetModel model(m_manager.get(), config);
    model.loadStoredSecrets();
    model.setURLText(model.urlText() + QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return model.secretsLoaded(); }));
    EXPECT_EQ(model.draft().secretValues.dbPassword, QStringLiteral("db-pw"));
    model.setURLText(model.urlText().chopped(1));
    EXPECT_EQ(model.draft().secretValues, storedSecrets);
}

TEST_F(ConnectionSheetModelKeyringTest, SavingKeepsDeletesAndWritesSecretsAsTheFormHasThem)
{
    const ConnectionConfig config = tunnelledRecord();
    await(m_manager->save(config, storedSecrets));

    struct Case {
        const char *label;
        std::function<void(ConnectionDraft &)> change;
        std::optional<QString> db, ssh, phrase;
    };
    const Case cases[] = {
        {"unchanged", [](ConnectionDraft &) {}, QStringLiteral("db-pw"), QStringLiteral("ssh-pw"),
         QStringLiteral("phrase")},
        {"password emptied", [](ConnectionDraft &d) { d.secretValues.dbPassword.clear(); }, std::nullopt,
         QStringLiteral("ssh-pw"), QStringLiteral("phrase")},
        {"agent chosen, SSH password kept",
         [](ConnectionDraft &d) {
             d.secretValues.sshPassword = QStringLiteral("typed");
             d.sshAuth = SSHAuthChoice::Agent;
         },
         std::nullopt, QStringLiteral("typed"), QStringLiteral("phrase")},
        {"SSH off", [](ConnectionDraft &d) { d.useSSH = false; }, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const ConnectionConfig current = *m_manager->connection(config.id);
        ConnectionSheetModel model(m_manager.get(), current);
        model.loadStoredSecrets();
        ASSERT_TRUE(waitUntil([&] { return model.secretsLoaded(); }));
        model.editDraft(c.change);
        QSignalSpy saved(&model, &ConnectionSheetModel::saved);
        model.save();
        model.save(); // ignored while the first runs
        EXPECT_TRUE(model.isSaving());
        ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }));
        EXPECT_EQ(saved.size(), 1);
        EXPECT_EQ(storedSecret(SecretKind::DbPassword, config.id), c.db);
        EXPECT_EQ(storedSecret(SecretKind::SshPassword, config.id), c.ssh);
        EXPECT_EQ(storedSecret(SecretKind::SshKeyPassphrase, config.id), c.phrase);
        // The record keeps its id and pin, which the form never shows.
        ASSERT_EQ(m_manager->connections().size(), 1);
        EXPECT_EQ(m_manager->connections().front().id, config.id);
        EXPECT_TRUE(m_manager->connections().front().isPinned);
    }
}

// Stored secrets the keyring did not give (its unlock prompt dismissed when the form opened)
// show empty, and the form says so; its save leaves them as stored unless their field has a
// text, whether the keyring answers by then (the save's prompt was answered) or is still gone.
TEST(ConnectionSheetModelRefusedSecretsTest, SecretsTheFormWasNotShownAreKeptUnlessTyped)
{
    QTemporaryDir dir;
    const auto secrets = std::make_shared<FailingSecretsStore>();
    secrets->failure = QStringLiteral("Keyring read failed: the keyring is locked and its unlock prompt was dismissed");
    ConnectionsManager manager(std::make_shared<PostgresDriver>(), await(ConnectionsStore::open(dir.path(), secrets)),
                               quietTuning());
    const ConnectionConfig config = tunnelledRecord();
    await(manager.save(config, storedSecrets));
    for (const bool keyringBack : {true, false}) {
        SCOPED_TRACE(keyringBack ? "the keyring answers the save" : "the keyring is still gone");
        secrets->failingCall = secrets->calls() + 1;
        secrets->staysGone = !keyringBack;
        ConnectionSheetModel model(&manager, *manager.connection(config.id));
        model.loadStoredSecrets();
        ASSERT_TRUE(waitUntil([&] { return model.secretsLoaded(); }));
        EXPECT_EQ(model.draft().secretValues, SecretValues{});
        for (const SecretKind kind : allSecretKinds)
            EXPECT_TRUE(model.isUnread(kind));
        EXPECT_EQ(model.footerMessage(),
                  (Footer{QStringLiteral("Keyring read failed: the keyring is locked and its unlock prompt was "
                                         "dismissed. Its saved password, SSH password and key passphrase could not "
                                         "be shown; saving keeps them unless you type new ones."),
                          false}));

        model.editDraft([&](ConnectionDraft &d) {
            d.host = QStringLiteral("elsewhere.example");
            if (keyringBack)
                d.secretValues.sshPassword = QStringLiteral("typed");
        });
        QSignalSpy saved(&model, &ConnectionSheetModel::saved);
        model.save();
        ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty() || model.saveError(); }));
        EXPECT_EQ(model.saveError(), std::nullopt);
        EXPECT_EQ(manager.connection(config.id)->host, QStringLiteral("elsewhere.example"));
        secrets->failingCall = 0;
        // The SSH password typed with the keyring back stays with it gone.
        EXPECT_EQ(await(manager.storedSecretValues(config.id)).values,
                  (SecretValues{QStringLiteral("db-pw"), QStringLiteral("typed"), QStringLiteral("phrase")}));
    }
}

TEST_F(ConnectionSheetModelKeyringTest, AFailedSaveIsShownInRedUnlessTheFormHasAProblem)
{
    ConnectionSheetModel model(m_manager.get(), std::nullopt);
    model.editDraft([](ConnectionDraft &d) {
        d.database = QStringLiteral("app");
        d.user = QStringLiteral("me");
    });
    ASSERT_TRUE(QDir(m_dir.path()).removeRecursively());
    QSignalSpy saved(&model, &ConnectionSheetModel::saved);
    model.save();
    ASSERT_TRUE(waitUntil([&] { return model.saveError().has_value(); }));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_FALSE(model.isSaving());
    const std::optional<Footer> footer = model.footerMessage();
    ASSERT_TRUE(footer);
    EXPECT_TRUE(footer->isError);
    EXPECT_EQ(footer->text, *model.saveError());
    EXPECT_TRUE(footer->text.endsWith(QLatin1String(". Nothing was saved."))) << footer->text.toStdString();
    EXPECT_TRUE(m_manager->connections().isEmpty());
    // What the user typed stays, for another try.
    EXPECT_EQ(model.draft().database, QStringLiteral("app"));
    EXPECT_EQ(model.draft().user, QStringLiteral("me"));

    model.editDraft([](ConnectionDraft &d) { d.user.clear(); });
    EXPECT_EQ(model.footerMessage(), (Footer{QStringLiteral("User is required"), false}));
}

} // namespace
} // namespace pelidor::test
