/*
 * Pins down the JSON form of a ConnectionConfig, which has to stay readable and stable because
 * records are kept in it. Small builders produce record text, either a full record in the pretty
 * layout or a minimal compact one with members added; decode() turns it into a config, and the
 * tests write it back or expect a DecodingError. The cases cover byte-exact round trips, optional
 * and unknown keys, unusual ports, the path reported for a fault, equality with hashing, and the
 * enum spellings.
 */
#include "core/models/ConnectionConfig.h"
#include "core/util/JsonWriter.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// Throws a DecodingError when the record does not fit, which the malformed cases rely on.
ConnectionConfig decode(const QByteArray &json)
{
    return ConnectionConfig::fromJson(JsonReader::parseObject(json));
}

// A full record around the given "ssh" member (or none), in the file's pretty layout.
QByteArray prettyRecord(const QByteArray &sshMember)
{
    // The output is compared byte for byte, so details count: keys in alphabetical order, a space
    // before each colon, slashes escaped as \/ and the id in upper case. The ssh member falls
    // between port and tlsMode for the same reason.
    return "{\n"
           "  \"colorHex\" : \"#E5484D\",\n"
           "  \"database\" : \"shop\",\n"
           "  \"environmentTag\" : \"production\",\n"
           "  \"host\" : \"db.internal\",\n"
           "  \"id\" : \"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\n"
           "  \"isPinned\" : true,\n"
           "  \"name\" : \"Shop \\/ prod\",\n"
           "  \"port\" : 5432,\n"
           + sshMember
           + "  \"tlsMode\" : \"require\",\n"
             "  \"user\" : \"app\"\n"
             "}";
}

// Ends with a comma and a line break, since tlsMode follows it in the full record. The auth body
// must bring its own indentation and line break.
QByteArray sshMember(const QByteArray &authBody)
{
    return "  \"ssh\" : {\n"
           "    \"auth\" : {\n"
           + authBody
           + "    },\n"
             "    \"host\" : \"bastion.example.com\",\n"
             "    \"port\" : 2222,\n"
             "    \"user\" : \"deploy\"\n"
             "  },\n";
}

// The minimal record with the given members replaced or added, as compact JSON text.
QByteArray minimalWith(const QString &extra = {})
{
    // Extra members are appended after these, so a replaced one appears twice in the text, as in
    // "user":"u" followed by "user":null. The cases that replace a member count on the later one
    // winning.
    QString json = QStringLiteral(R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","name":"","host":"",)"
                                  R"("port":0,"database":"d","user":"u","tlsMode":"disable",)"
                                  R"("environmentTag":"local","isPinned":false)");
    if (!extra.isEmpty())
        json += QLatin1Char(',') + extra;
    return (json + QLatin1Char('}')).toUtf8();
}

} // namespace

TEST(ConnectionConfigTest, EveryAuthModeRoundTripsByteForByte)
{
    struct Case {
        SSHAuthMode mode;
        QByteArray authBody;
    };
    // An auth mode is an object with a single key naming the case. Only keyFile has content, its
    // path; the others hold an empty object.
    const Case cases[] = {
        {SSHAuthMode::agent(), "      \"agent\" : {}\n"},
        {SSHAuthMode::keyFile(QStringLiteral("~/.ssh/id_ed25519")), "      \"keyFile\" : {\n"
                                                                    "        \"path\" : \"~\\/.ssh\\/id_ed25519\"\n"
                                                                    "      }\n"},
        {SSHAuthMode::password(), "      \"password\" : {}\n"},
        {SSHAuthMode::automatic(), "      \"automatic\" : {}\n"},
    };
    for (const auto &c : cases) {
        const QByteArray text = prettyRecord(sshMember(c.authBody));
        const ConnectionConfig config = decode(text);
        ASSERT_TRUE(config.ssh.has_value());
        EXPECT_EQ(config.ssh->auth, c.mode) << text.constData();
        EXPECT_EQ(config.ssh->host, QStringLiteral("bastion.example.com"));
        EXPECT_EQ(config.ssh->port, 2222);
        // Text to config and back must give the same bytes, so that reading and writing a file
        // without edits leaves it unchanged.
        EXPECT_EQ(writeJson(config.toJson(), JsonStyle::Pretty), text);
        EXPECT_EQ(decode(writeJson(config.toJson(), JsonStyle::Compact)), config);
    }

    // With no ssh member the same layout must round-trip too, without an empty or null "ssh"
    // appearing.
    const ConnectionConfig direct = decode(prettyRecord({}));
    EXPECT_EQ(direct.id, QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    EXPECT_EQ(direct.name, QStringLiteral("Shop / prod"));
    EXPECT_EQ(direct.tlsMode, TLSMode::Require);
    EXPECT_EQ(direct.environmentTag, EnvironmentTag::Production);
    EXPECT_TRUE(direct.isPinned);
    EXPECT_EQ(direct.colorHex, QStringLiteral("#E5484D"));
    EXPECT_FALSE(direct.ssh.has_value());
    EXPECT_EQ(writeJson(direct.toJson(), JsonStyle::Pretty), prettyRecord({}));
}

TEST(ConnectionConfigTest, OptionalMembersAndIgnoredKeys)
{
    const ConnectionConfig minimal = decode(minimalWith());
    EXPECT_FALSE(minimal.colorHex.has_value());
    EXPECT_FALSE(minimal.ssh.has_value());
    // An explicit null reads the same as a missing member.
    EXPECT_EQ(decode(minimalWith(QStringLiteral(R"("colorHex":null,"ssh":null)"))), minimal);
    const QJsonObject written = minimal.toJson();
    // Absent options are left out when written, not written as null.
    EXPECT_FALSE(written.contains(QStringLiteral("colorHex")));
    EXPECT_FALSE(written.contains(QStringLiteral("ssh")));
    // Identifiers are read in either case and written in upper case.
    EXPECT_EQ(written.value(QStringLiteral("id")).toString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

    // Unknown keys are ignored at every level, including beside the auth case key.
    const ConnectionConfig extra = decode(
        minimalWith(QStringLiteral(R"("future":1,"ssh":{"host":"h","port":22,"user":"u","x":[],)"
                                   R"("auth":{"agent":{"ignored":true},"other":{}}})")));
    // Stops the test here if ssh is missing, as the next line dereferences it.
    ASSERT_TRUE(extra.ssh.has_value());
    EXPECT_EQ(extra.ssh->auth, SSHAuthMode::agent());
}

TEST(ConnectionConfigTest, PortsAreKeptAsStored)
{
    // Decoding does no range check: values below 0 and above 65535 come through unchanged. The
    // last, 2 to the 40th or 1099511627776, would be cut off by any 32-bit step on the way.
    for (const qint64 port : {qint64(0), qint64(-1), qint64(65536), qint64(70000), qint64(1) << 40}) {
        QJsonObject json = JsonReader::parseObject(minimalWith(QStringLiteral(R"("ssh":{"host":"h","port":1,"user":"u",)"
                                                                              R"("auth":{"password":{}}})")))
                               .object();
        json.insert(QStringLiteral("port"), port);
        // toObject() gives a copy, so the changed ssh object has to be inserted again below to
        // take effect.
        QJsonObject ssh = json.value(QStringLiteral("ssh")).toObject();
        ssh.insert(QStringLiteral("port"), port);
        json.insert(QStringLiteral("ssh"), ssh);

        const ConnectionConfig config = decode(writeJson(json, JsonStyle::Compact));
        EXPECT_EQ(config.port, port);
        EXPECT_EQ(config.ssh->port, port);
        const QJsonObject written = config.toJson();
        EXPECT_EQ(written.value(QStringLiteral("port")).toInteger(), port);
        EXPECT_EQ(written.value(QStringLiteral("ssh"))[QStringLiteral("port")].toInteger(), port);
    }
}

TEST(ConnectionConfigTest, MalformedRecordsFailWithThePathToTheFault)
{
    struct Case {
        const char *name;
        QByteArray json;
        // The keys from the outermost object down to the fault, so a missing SSH port is "ssh",
        // "port". For a missing key the path includes that key.
        QStringList path;
        QString description; // checked when not empty
    };
    // Expected when auth names no known case or more than one. A lone unknown key counts as none,
    // although unknown keys beside a known one are ignored.
    const QString keyCount = QStringLiteral("Invalid number of keys found, expected one.");
    const auto withSsh = [](const char *auth) {
        return QStringLiteral(R"("ssh":{"host":"h","port":22,"user":"u","auth":%1})").arg(QLatin1String(auth));
    };
    // Appending can only override a member, so a missing one is made by cutting it out of the
    // text. isPinned is last and takes the comma before it along; name takes the one after it. The
    // patterns must match minimalWith() exactly, or nothing is removed and the case decodes.
    QByteArray noPinned = minimalWith();
    noPinned.replace(",\"isPinned\":false", "");
    QByteArray noName = minimalWith();
    noName.replace("\"name\":\"\",", "");
    const Case cases[] = {
        {"missing isPinned", noPinned, {"isPinned"}, {}},
        {"missing name", noName, {"name"}, {}},
        {"null required", minimalWith(QStringLiteral(R"("user":null)")), {"user"}, {}},
        {"port as text", minimalWith(QStringLiteral(R"("port":"5432")")), {"port"}, {}},
        {"fractional port", minimalWith(QStringLiteral(R"("port":5432.5)")), {"port"}, {}},
        {"verify-full", minimalWith(QStringLiteral(R"("tlsMode":"verify-full")")), {"tlsMode"}, {}},
        {"tls in capitals", minimalWith(QStringLiteral(R"("tlsMode":"Require")")), {"tlsMode"}, {}},
        {"unknown tag", minimalWith(QStringLiteral(R"("environmentTag":"prod")")), {"environmentTag"}, {}},
        {"bad id", minimalWith(QStringLiteral(R"("id":"not-a-uuid")")), {"id"}, {}},
        {"colour as number", minimalWith(QStringLiteral(R"("colorHex":1)")), {"colorHex"}, {}},
        {"ssh not an object", minimalWith(QStringLiteral(R"("ssh":"h")")), {"ssh"}, {}},
        {"ssh without port",
         minimalWith(QStringLiteral(R"("ssh":{"host":"h","user":"u","auth":{"agent":{}}})")),
         {"ssh", "port"},
         {}},
        {"empty auth", minimalWith(withSsh("{}")), {"ssh", "auth"}, keyCount},
        {"auth with two cases", minimalWith(withSsh(R"({"agent":{},"password":{}})")), {"ssh", "auth"}, keyCount},
        {"auth with only unknown keys", minimalWith(withSsh(R"({"publicKey":{}})")), {"ssh", "auth"}, keyCount},
        {"keyFile without path", minimalWith(withSsh(R"({"keyFile":{}})")), {"ssh", "auth", "keyFile", "path"}, {}},
        {"case value not an object", minimalWith(withSsh(R"({"agent":true})")), {"ssh", "auth", "agent"}, {}},
        {"auth missing", minimalWith(QStringLiteral(R"("ssh":{"host":"h","port":22,"user":"u"})")), {"ssh", "auth"}, {}},
    };
    for (const auto &c : cases) {
        try {
            decode(c.json);
            // Reached only when decode() returned normally. Without this line a record wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const DecodingError &e) {
            EXPECT_EQ(e.codingPath(), c.path) << c.name;
            if (!c.description.isEmpty()) {
                EXPECT_EQ(e.kind(), DecodingError::Kind::TypeMismatch) << c.name;
                EXPECT_EQ(e.debugDescription(), c.description) << c.name;
            }
        }
    }
}

TEST(ConnectionConfigTest, EqualityAndHashCoverEveryField)
{
    // Starts from a record with every option filled in, so that clearing the colour or the SSH
    // settings is a real change.
    const ConnectionConfig base = decode(prettyRecord(sshMember("      \"keyFile\" : {\"path\" : \"a\"}\n")));
    EXPECT_EQ(base, decode(writeJson(base.toJson(), JsonStyle::Compact)));
    EXPECT_EQ(qHash(base), qHash(decode(writeJson(base.toJson(), JsonStyle::Compact))));

    struct Change {
        const char *name;
        void (*apply)(ConnectionConfig &);
    };
    // Each entry changes one thing from the base, so a failure names the part that the comparison
    // or the hash leaves out. The key path and the auth case are separate entries because the mode
    // can differ in either.
    const Change changes[] = {
        {"isPinned", [](ConnectionConfig &c) { c.isPinned = false; }},
        {"id", [](ConnectionConfig &c) { c.id = QUuid::createUuid(); }},
        {"port", [](ConnectionConfig &c) { c.port = 5433; }},
        {"colour absent", [](ConnectionConfig &c) { c.colorHex.reset(); }},
        {"tls", [](ConnectionConfig &c) { c.tlsMode = TLSMode::Prefer; }},
        {"tag", [](ConnectionConfig &c) { c.environmentTag = EnvironmentTag::Staging; }},
        {"key path", [](ConnectionConfig &c) { c.ssh->auth = SSHAuthMode::keyFile(QStringLiteral("b")); }},
        {"auth case", [](ConnectionConfig &c) { c.ssh->auth = SSHAuthMode::password(); }},
        {"ssh user", [](ConnectionConfig &c) { c.ssh->user = QStringLiteral("root"); }},
        {"no ssh", [](ConnectionConfig &c) { c.ssh.reset(); }},
    };
    for (const auto &change : changes) {
        ConnectionConfig changed = base;
        change.apply(changed);
        EXPECT_NE(changed, base) << change.name;
        // Hashes of different values may collide in general. It is asked of these changes to show
        // that the changed field feeds the hash at all.
        EXPECT_NE(qHash(changed), qHash(base)) << change.name;
    }
}

TEST(ConnectionConfigTest, EnumRawValuesAreExact)
{
    // Collected in a list so that the order and number of the modes are checked along with their
    // spelling.
    QStringList tls;
    for (const TLSMode mode : allTLSModes)
        tls << rawValue(mode);
    EXPECT_EQ(tls, (QStringList{"disable", "prefer", "require"}));
    QStringList tags;
    for (const EnvironmentTag tag : allEnvironmentTags)
        tags << rawValue(tag);
    EXPECT_EQ(tags, (QStringList{"local", "dev", "staging", "production"}));
    EXPECT_EQ(tlsModeFromRawValue(QStringLiteral("prefer")), TLSMode::Prefer);
    // An unknown spelling, or a known one in other capitals, gives no value instead of a default.
    EXPECT_FALSE(tlsModeFromRawValue(QStringLiteral("verify-full")).has_value());
    EXPECT_FALSE(environmentTagFromRawValue(QStringLiteral("Local")).has_value());
}
