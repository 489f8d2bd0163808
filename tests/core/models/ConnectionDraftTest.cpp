#include "core/models/ConnectionDraft.h"
#include "core/models/PostgresURLParser.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <functional>

using namespace pelidor;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A draft that passes validation, to break one field at a time.
ConnectionDraft validDraft()
{
    ConnectionDraft draft;
    draft.database = s("app");
    draft.user = s("alice");
    return draft;
}

ConnectionConfig sampleConfig()
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = s("Sales");
    config.host = s("db.example.com");
    config.port = 6543;
    config.database = s("sales");
    config.user = s("alice");
    config.tlsMode = TLSMode::Require;
    config.colorHex = s("#E5484D");
    config.environmentTag = EnvironmentTag::Production;
    config.isPinned = true;
    config.ssh = SSHConfig{s("bastion"), 2222, s("deploy"), SSHAuthMode::keyFile(s("/home/a/.ssh/id_ed25519"))};
    return config;
}

} // namespace

TEST(ConnectionDraftTest, NewFormValues)
{
    const ConnectionDraft draft;
    EXPECT_FALSE(draft.id.isNull());
    EXPECT_NE(draft.id, ConnectionDraft().id);
    EXPECT_EQ(draft.host, s("localhost"));
    EXPECT_EQ(draft.portText, s("5432"));
    EXPECT_EQ(draft.tlsMode, TLSMode::Prefer);
    EXPECT_EQ(draft.environmentTag, EnvironmentTag::Local);
    EXPECT_EQ(draft.sshPortText, s("22"));
    EXPECT_EQ(draft.sshAuth, SSHAuthChoice::Automatic);
    EXPECT_FALSE(draft.useSSH);
    EXPECT_EQ(draft.secretValues, SecretValues());
    EXPECT_EQ(draft.validationError(), s("Database is required"));
    EXPECT_FALSE(draft.makeConfig());
}

TEST(ConnectionDraftTest, ValidationMessagesInOrder)
{
    const struct {
        const char *name;
        std::function<void(ConnectionDraft &)> change;
        std::optional<QString> message;
    } cases[] = {
        {"valid", [](ConnectionDraft &) {}, std::nullopt},
        {"blank host", [](ConnectionDraft &d) { d.host = s(" \t\u3000"); }, s("Host is required")},
        {"host before port",
         [](ConnectionDraft &d) {
             d.host.clear();
             d.portText.clear();
         },
         s("Host is required")},
        {"blank database", [](ConnectionDraft &d) { d.database = s("  "); }, s("Database is required")},
        {"blank user", [](ConnectionDraft &d) { d.user = s("\t"); }, s("User is required")},
        {"name may be empty", [](ConnectionDraft &d) { d.name.clear(); }, std::nullopt},
        {"SSH off ignores SSH fields",
         [](ConnectionDraft &d) {
             d.sshHost.clear();
             d.sshPortText = s("abc");
             d.sshAuth = SSHAuthChoice::KeyFile;
         },
         std::nullopt},
        {"SSH host",
         [](ConnectionDraft &d) {
             d.useSSH = true;
             d.sshUser = s("u");
         },
         s("SSH host is required")},
        {"SSH port",
         [](ConnectionDraft &d) {
             d.useSSH = true;
             d.sshHost = s("h");
             d.sshUser = s("u");
             d.sshPortText = s("0");
         },
         s("SSH port must be 1\u201365535")},
        {"SSH user",
         [](ConnectionDraft &d) {
             d.useSSH = true;
             d.sshHost = s("h");
         },
         s("SSH user is required")},
        {"SSH key path of blanks",
         [](ConnectionDraft &d) {
             d.useSSH = true;
             d.sshHost = s("h");
             d.sshUser = s("u");
             d.sshAuth = SSHAuthChoice::KeyFile;
             d.sshKeyPath = s("   ");
         },
         s("SSH key file path is required")},
        {"key path unchecked with the agent",
         [](ConnectionDraft &d) {
             d.useSSH = true;
             d.sshHost = s("h");
             d.sshUser = s("u");
             d.sshAuth = SSHAuthChoice::Agent;
         },
         std::nullopt},
    };
    for (const auto &c : cases) {
        ConnectionDraft draft = validDraft();
        c.change(draft);
        EXPECT_EQ(draft.validationError(), c.message) << c.name;
        EXPECT_EQ(draft.makeConfig().has_value(), !c.message.has_value()) << c.name;
    }
}

TEST(ConnectionDraftTest, PortTexts)
{
    const struct {
        const char *text;
        std::optional<qint64> port;
    } cases[] = {
        {"5432", 5432},
        {" \t5432 ", 5432},
        {"+5432", 5432},
        {"1", 1},
        {"65535", 65535},
        {"00080", 80},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"-5432", std::nullopt},
        {"5432a", std::nullopt},
        {"", std::nullopt},
        {"5432\n", std::nullopt},
        {"54 32", std::nullopt},
        {"0x10", std::nullopt},
        // Never wrapped into range.
        {"70000", std::nullopt},
        {"4294972728", std::nullopt},
        {"18446744073709557048", std::nullopt},
        {"\u0665\u0664", std::nullopt}, // non-ASCII digits
    };
    for (const auto &c : cases) {
        ConnectionDraft draft = validDraft();
        draft.portText = s(c.text);
        const auto config = draft.makeConfig();
        if (c.port) {
            EXPECT_EQ(draft.validationError(), std::nullopt) << c.text;
            ASSERT_TRUE(config) << c.text;
            EXPECT_EQ(config->port, *c.port) << c.text;
        } else {
            EXPECT_EQ(draft.validationError(), s("Port must be 1\u201365535")) << c.text;
            EXPECT_FALSE(config) << c.text;
        }
    }
}

TEST(ConnectionDraftTest, MakeConfigTrimsTextsButNotTheColour)
{
    ConnectionDraft draft;
    draft.name = s(" Sales\t");
    draft.host = s("\u00A0db ");
    draft.portText = s(" 6543 ");
    draft.database = s(" sales ");
    draft.user = s(" alice ");
    draft.colorHex = s(" #E5484D ");
    draft.useSSH = true;
    draft.sshHost = s(" bastion ");
    draft.sshPortText = s("2222 ");
    draft.sshUser = s(" deploy ");
    draft.sshAuth = SSHAuthChoice::KeyFile;
    draft.sshKeyPath = s(" /k ");
    draft.secretValues.dbPassword = s("pw");

    const auto config = draft.makeConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->id, draft.id);
    EXPECT_EQ(config->name, s("Sales"));
    EXPECT_EQ(config->host, s("db"));
    EXPECT_EQ(config->port, 6543);
    EXPECT_EQ(config->database, s("sales"));
    EXPECT_EQ(config->user, s("alice"));
    EXPECT_EQ(config->colorHex, s(" #E5484D "));
    EXPECT_EQ(config->ssh, (SSHConfig{s("bastion"), 2222, s("deploy"), SSHAuthMode::keyFile(s("/k"))}));
    // The record holds no secret anywhere.
    EXPECT_FALSE(QString::fromUtf8(QJsonDocument(config->toJson()).toJson()).contains(s("pw")));

    draft.useSSH = false;
    EXPECT_EQ(draft.makeConfig()->ssh, std::nullopt);
    draft.useSSH = true;
    draft.sshAuth = SSHAuthChoice::Agent;
    EXPECT_EQ(draft.makeConfig()->ssh->auth, SSHAuthMode::agent());
}

TEST(ConnectionDraftTest, RoundTripsASavedRecord)
{
    const ConnectionConfig config = sampleConfig();
    const ConnectionDraft draft(config);
    EXPECT_EQ(draft.portText, s("6543"));
    EXPECT_TRUE(draft.useSSH);
    EXPECT_EQ(draft.sshPortText, s("2222"));
    EXPECT_EQ(draft.sshAuth, SSHAuthChoice::KeyFile);
    EXPECT_EQ(draft.sshKeyPath, s("/home/a/.ssh/id_ed25519"));
    EXPECT_EQ(draft.secretValues, SecretValues());
    EXPECT_EQ(draft.makeConfig(), config);

    for (const SSHAuthMode &mode : {SSHAuthMode::agent(), SSHAuthMode::password(), SSHAuthMode::automatic()}) {
        ConnectionConfig other = config;
        other.ssh->auth = mode;
        EXPECT_EQ(ConnectionDraft(other).makeConfig(), other);
    }
    ConnectionConfig direct = config;
    direct.ssh.reset();
    const ConnectionDraft directDraft(direct);
    EXPECT_FALSE(directDraft.useSSH);
    EXPECT_EQ(directDraft.sshPortText, s("22"));
    EXPECT_EQ(directDraft.makeConfig(), direct);

    // A record whose port is out of range makes a form that says so; it is not wrapped.
    ConnectionConfig bad = config;
    bad.port = 70000;
    EXPECT_EQ(ConnectionDraft(bad).portText, s("70000"));
    EXPECT_EQ(ConnectionDraft(bad).validationError(), s("Port must be 1\u201365535"));
}

TEST(ConnectionDraftTest, ApplyURLFillsOnlyWhatTheURLCarries)
{
    ConnectionDraft draft(sampleConfig());
    draft.tlsMode = TLSMode::Disable;
    const ConnectionDraft before = draft;

    ASSERT_TRUE(draft.applyURL(s("postgresql://bob@pg.internal:6543/orders?sslmode=require")));
    EXPECT_EQ(draft.host, s("pg.internal"));
    EXPECT_EQ(draft.portText, s("6543"));
    EXPECT_EQ(draft.database, s("orders"));
    EXPECT_EQ(draft.user, s("bob"));
    EXPECT_EQ(draft.tlsMode, TLSMode::Require);
    // Name, colour, tag, pinning, SSH settings and secrets are left alone.
    ConnectionDraft expected = before;
    expected.host = draft.host;
    expected.portText = draft.portText;
    expected.database = draft.database;
    expected.user = draft.user;
    expected.tlsMode = draft.tlsMode;
    EXPECT_EQ(draft, expected);

    // Host only: port, database, user and TLS mode stay.
    ASSERT_TRUE(draft.applyURL(s("postgres://other?sslmode=bogus")));
    expected.host = s("other");
    EXPECT_EQ(draft, expected);

    // The password goes to the secrets and nowhere else.
    ASSERT_TRUE(draft.applyURL(s("postgresql://bob:s%3Acr%40t@other/orders?sslmode=verify-full")));
    EXPECT_EQ(draft.secretValues.dbPassword, s("s:cr@t"));
    EXPECT_EQ(draft.user, s("bob"));
    EXPECT_EQ(draft.tlsMode, TLSMode::Require);
    const auto config = draft.makeConfig();
    ASSERT_TRUE(config);
    EXPECT_FALSE(QString::fromUtf8(QJsonDocument(config->toJson()).toJson()).contains(s("s:cr@t")));
    EXPECT_FALSE(draft.urlRepresentation().contains(s("cr")));

    // An out-of-range port reaches the form as written and fails validation there.
    ASSERT_TRUE(draft.applyURL(s("postgresql://other:70000/orders")));
    EXPECT_EQ(draft.portText, s("70000"));
    EXPECT_EQ(draft.validationError(), s("Port must be 1\u201365535"));

    // Not a connection URL: nothing changes.
    const ConnectionDraft unchanged = draft;
    for (const char *text : {"mysql://h/db", "", "postgresql:///db", "postgresql://h/a b"}) {
        EXPECT_FALSE(draft.applyURL(s(text))) << text;
        EXPECT_EQ(draft, unchanged) << text;
    }
}

// Read against the form as it stood before the URL was edited, from a form that has caught
// values while the URL was typed: each part the text carries sets its field, each it no longer
// carries gives the field back its value of before.
TEST(ConnectionDraftTest, ApplyURLAgainstTheFormBeforeTheEditTakesBackWhatTheURLNoLongerCarries)
{
    ConnectionDraft base = validDraft();
    base.secretValues.dbPassword = s("stored");
    ConnectionDraft caught = base;
    caught.portText = s("5");
    caught.database = s("s");
    caught.user = s("b");
    caught.tlsMode = TLSMode::Require;
    caught.secretValues.dbPassword = s("p");
    caught.name = s("kept");

    const struct {
        const char *text;
        const char *port, *database, *user;
        TLSMode tls;
        const char *password;
    } cases[] = {
        {"postgresql://bob@dbhost:5433/sales", "5433", "sales", "bob", TLSMode::Prefer, "stored"},
        {"postgresql://bob@dbhost", "5432", "app", "bob", TLSMode::Prefer, "stored"},
        {"postgresql://dbhost:6000", "6000", "app", "alice", TLSMode::Prefer, "stored"},
        {"postgresql://dbhost/?sslmode=disable", "5432", "app", "alice", TLSMode::Disable, "stored"},
        {"postgresql://dbhost?sslmode=bogus", "5432", "app", "alice", TLSMode::Prefer, "stored"},
        {"postgresql://bob:pw@dbhost/sales", "5432", "sales", "bob", TLSMode::Prefer, "pw"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ConnectionDraft draft = caught;
        ASSERT_TRUE(draft.applyURL(s(c.text), base));
        ConnectionDraft expected = caught;
        expected.host = s("dbhost");
        expected.portText = s(c.port);
        expected.database = s(c.database);
        expected.user = s(c.user);
        expected.tlsMode = c.tls;
        expected.secretValues.dbPassword = s(c.password);
        EXPECT_EQ(draft, expected);
    }
    // Not a connection URL: the caught values stay, nothing changes.
    ConnectionDraft draft = caught;
    EXPECT_FALSE(draft.applyURL(s("postgresql://bob@"), base));
    EXPECT_EQ(draft, caught);
}

TEST(ConnectionDraftTest, URLRepresentation)
{
    const struct {
        const char *name;
        const char *host;
        const char *port;
        const char *user;
        const char *database;
        const char *expected;
    } cases[] = {
        {"all parts", "host", "5432", "user", "db", "postgresql://user@host:5432/db"},
        {"trimmed", " host ", " 5432 ", " user ", " db ", "postgresql://user@host:5432/db"},
        {"invalid port left out", "host", "70000", "user", "db", "postgresql://user@host/db"},
        {"no user", "host", "5432", "", "db", "postgresql://host:5432/db"},
        {"no database", "host", "5432", "user", "  ", "postgresql://user@host:5432"},
        {"no host", " ", "5432", "user", "db", ""},
        {"encoded parts", "host", "5432", "a@b:c", "my db/x?#%", "postgresql://a%40b%3Ac@host:5432/my%20db/x%3F%23%25"},
        {"IPv6 host", "::1", "5432", "", "db", "postgresql://[::1]:5432/db"},
        {"no URL can be formed", "a b", "5432", "", "db", ""},
    };
    for (const auto &c : cases) {
        ConnectionDraft draft;
        draft.host = s(c.host);
        draft.portText = s(c.port);
        draft.user = s(c.user);
        draft.database = s(c.database);
        draft.secretValues.dbPassword = s("secret");
        draft.tlsMode = TLSMode::Require;
        EXPECT_EQ(draft.urlRepresentation(), s(c.expected)) << c.name;
    }
}

TEST(ConnectionDraftTest, URLRoundTrip)
{
    ConnectionDraft draft = validDraft();
    draft.host = s("db.example.com");
    draft.portText = s("6543");
    draft.user = s("J\u00FCrgen@corp");
    draft.database = s("sales 2024/q1");
    ConnectionDraft copy;
    ASSERT_TRUE(copy.applyURL(draft.urlRepresentation())) << draft.urlRepresentation().toStdString();
    EXPECT_EQ(copy.host, draft.host);
    EXPECT_EQ(copy.portText, draft.portText);
    EXPECT_EQ(copy.user, draft.user);
    EXPECT_EQ(copy.database, draft.database);
}

TEST(ConnectionDraftTest, SecretValuesBecomeConnectionSecrets)
{
    EXPECT_EQ((SecretValues{s(""), s("ssh pw"), s("")}.connectionSecrets()),
              (ConnectionSecrets{std::nullopt, s("ssh pw"), std::nullopt}));
    EXPECT_EQ((SecretValues{s("  "), s(""), s("phrase")}.connectionSecrets()),
              (ConnectionSecrets{s("  "), std::nullopt, s("phrase")}));
    EXPECT_EQ(SecretValues().connectionSecrets(), ConnectionSecrets());
}

TEST(ConnectionDraftTest, SSHAuthChoices)
{
    QStringList raws, names;
    for (const SSHAuthChoice choice : allSSHAuthChoices) {
        raws.append(rawValue(choice));
        names.append(displayName(choice));
        EXPECT_EQ(sshAuthChoiceFromRawValue(rawValue(choice)), choice);
    }
    EXPECT_EQ(raws, (QStringList{s("automatic"), s("agent"), s("keyFile"), s("password")}));
    EXPECT_EQ(names, (QStringList{s("Automatic"), s("SSH Agent"), s("Key File"), s("Password")}));
    EXPECT_FALSE(sshAuthChoiceFromRawValue(s("KeyFile")));
    EXPECT_FALSE(sshAuthChoiceFromRawValue(s("")));
}

TEST(ConnectionDraftTest, NamesWithNoncharactersStillMakeAURL)
{
    // Found by fuzzing: QUrl cannot write a Unicode noncharacter as valid UTF-8, so such a
    // database name does not survive the URL unchanged; the URL must still read back.
    ConnectionDraft draft;
    ASSERT_TRUE(draft.applyURL(QStringLiteral("postgresql://u/%20%20a\U0003FFFFb:\uFFFEz20%20")));
    EXPECT_EQ(draft.database, QStringLiteral("  a\U0003FFFFb:\uFFFEz20 "));
    const auto reread = PostgresURLParser::parse(draft.urlRepresentation());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->host, QStringLiteral("u"));
    EXPECT_EQ(reread->port, 5432);
    EXPECT_TRUE(reread->database);
}
