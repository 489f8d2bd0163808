#include "core/models/PostgresURLParser.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

struct Case {
    const char *name;
    const char *text;
    ParsedPostgresURL expected;
};

std::optional<QString> t(const char *text)
{
    return QString::fromUtf8(text);
}

QString h(const char *text)
{
    return QString::fromUtf8(text);
}

const std::nullopt_t none = std::nullopt;

std::string dump(const std::optional<ParsedPostgresURL> &url)
{
    if (!url)
        return "none";
    const auto part = [](const std::optional<QString> &p) { return p ? "'" + p->toStdString() + "'" : "-"; };
    return "host '" + url->host.toStdString() + "' port " + (url->port ? std::to_string(*url->port) : "-") + " db "
           + part(url->database) + " user " + part(url->user) + " password " + part(url->password) + " sslmode "
           + part(url->sslMode);
}

} // namespace

TEST(PostgresURLParserTest, Parses)
{
    const Case cases[] = {
        {"everything",
         "postgresql://alice:s3cret@db.example.com:6543/sales?sslmode=require",
         {h("db.example.com"), 6543, t("sales"), t("alice"), t("s3cret"), t("require")}},
        {"short scheme, host only", "postgres://db", {h("db"), none, none, none, none, none}},
        {"scheme in capitals", "PostgreSQL://db", {h("db"), none, none, none, none, none}},
        {"surrounding white space", " \t postgresql://db/x \r\n", {h("db"), none, t("x"), none, none, none}},
        {"path of a slash alone", "postgresql://db/", {h("db"), none, none, none, none, none}},
        {"encoded space in the database", "postgresql://db/my%20db", {h("db"), none, t("my db"), none, none, none}},
        {"database keeps further slashes", "postgresql://db/a/b%2Fc", {h("db"), none, t("a/b/c"), none, none, none}},
        {"encoded at sign in the password", "postgresql://u:p%40ss@db", {h("db"), none, none, t("u"), t("p@ss"), none}},
        {"colon inside the password", "postgresql://u:a:b@db", {h("db"), none, none, t("u"), t("a:b"), none}},
        {"unicode user", "postgresql://J%C3%BCrgen@db", {h("db"), none, none, t("Jürgen"), none, none}},
        {"empty user and password are absent", "postgresql://:@db", {h("db"), none, none, none, none, none}},
        // Out-of-range ports pass through; the form refuses them with its own message.
        {"port above the range", "postgresql://db:70000/x", {h("db"), 70000, t("x"), none, none, none}},
        {"port zero", "postgresql://db:0", {h("db"), 0, none, none, none, none}},
        {"port with leading zeros", "postgresql://db:05432", {h("db"), 5432, none, none, none, none}},
        {"largest 64-bit port",
         "postgresql://db:9223372036854775807",
         {h("db"), std::numeric_limits<qint64>::max(), none, none, none, none}},
        {"empty port", "postgresql://db:/x", {h("db"), none, t("x"), none, none, none}},
        {"IPv6 with port", "postgresql://[::1]:5433/x", {h("::1"), 5433, t("x"), none, none, none}},
        {"IPv6 without port", "postgresql://u@[::1]", {h("::1"), none, none, t("u"), none, none}},
        {"capitalised sslmode is another parameter",
         "postgresql://db?SSLMODE=require",
         {h("db"), none, none, none, none, none}},
        {"first sslmode counts",
         "postgresql://db?a=1&sslmode=verify-full&sslmode=disable",
         {h("db"), none, none, none, none, t("verify-full")}},
        {"sslmode without a value", "postgresql://db?sslmode&sslmode=require", {h("db"), none, none, none, none, none}},
        {"sslmode empty value", "postgresql://db?sslmode=", {h("db"), none, none, none, none, t("")}},
        {"sslmode decoded, plus kept",
         "postgresql://db?ssl%6Dode=a%2Bb+c",
         {h("db"), none, none, none, none, t("a+b+c")}},
        {"unknown sslmode kept", "postgresql://db?sslmode=bogus", {h("db"), none, none, none, none, t("bogus")}},
        {"fragment ignored", "postgresql://db/x#sslmode=disable", {h("db"), none, t("x"), none, none, none}},
        {"port-like text in the query is left alone",
         "postgresql://db/x?next=http://y:1",
         {h("db"), none, t("x"), none, none, none}},
    };
    for (const auto &c : cases) {
        const auto parsed = PostgresURLParser::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed, c.expected) << c.name << ": " << dump(parsed);
    }
}

TEST(PostgresURLParserTest, RefusesWhatIsNoConnectionURL)
{
    for (const char *text : {
             "",
             "db.example.com",
             "mysql://db/x",
             "postgresqlx://db",
             "http://db",
             "postgresql:///x", // no host
             "postgresql://u:p@/x?sslmode=require",
             "postgresql:db/x",     // no authority
             "postgresql://db x/y", // unencoded space
             "postgresql://db/x y",
             "postgresql://db/%zz",    // bad percent escape
             "postgresql://db:54a2/x", // a port that is no number
             "postgresql://db:-1",
             "postgresql://db:99999999999999999999", // beyond 64 bits
             "postgresql://u:p@ss@db/x",             // "@" must be encoded in the password
             "postgresql://[::1/x",
         }) {
        const auto parsed = PostgresURLParser::parse(QString::fromUtf8(text));
        EXPECT_FALSE(parsed) << text << ": " << dump(parsed);
    }
}

TEST(PostgresURLParserTest, SSLModeToTLSMode)
{
    const struct {
        std::optional<QString> sslMode;
        std::optional<TLSMode> expected;
    } cases[] = {
        {t("disable"), TLSMode::Disable}, {t("allow"), TLSMode::Prefer},      {t("prefer"), TLSMode::Prefer},
        {t("require"), TLSMode::Require}, {t("verify-ca"), TLSMode::Require}, {t("verify-full"), TLSMode::Require},
        {t("Require"), std::nullopt},     {t("bogus"), std::nullopt},         {t(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        ParsedPostgresURL url{h("db"), none, none, none, none, c.sslMode};
        EXPECT_EQ(url.tlsMode(), c.expected) << (c.sslMode ? c.sslMode->toStdString() : "absent");
    }
}
