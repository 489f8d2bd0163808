#include "SSHTestTools.h"

#include "core/ssh/SSHConfigFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

QStringList files(const char *text, const char *host, const char *home = "/h")
{
    return SSHConfigFile(QString::fromUtf8(text)).identityFilesForHost(QString::fromUtf8(host), QString::fromUtf8(home));
}

} // namespace

TEST(SSHConfigFileTest, LeadingLinesApplyToEveryHostAndHostSectionsToMatchingOnes)
{
    const char *text = "IdentityFile ~/.ssh/a\nHost db*\n    IdentityFile=~/.ssh/b\n";
    EXPECT_EQ(files(text, "db1"), (QStringList{"/h/.ssh/a", "/h/.ssh/b"}));
    EXPECT_EQ(files(text, "web"), QStringList{"/h/.ssh/a"});
}

TEST(SSHConfigFileTest, NegatedPatterns)
{
    const char *text = "Host * !bastion\n  IdentityFile k\nHost !bastion\n  IdentityFile never\n";
    EXPECT_EQ(files(text, "bastion"), QStringList{});
    EXPECT_EQ(files(text, "db"), QStringList{"k"});
}

TEST(SSHConfigFileTest, MatchSectionsNeverApplyAndDoNotLeak)
{
    const char *text = "Host db\n  IdentityFile one\nMatch host db\n  IdentityFile two\n";
    EXPECT_EQ(files(text, "db"), QStringList{"one"});
    const SSHConfigFile file(QString::fromUtf8(text));
    ASSERT_EQ(file.blocks().size(), 3);
    EXPECT_EQ(file.blocks()[0].patterns, QStringList{"*"});
    EXPECT_TRUE(file.blocks()[2].isMatchBlock);
    EXPECT_TRUE(file.blocks()[2].patterns.isEmpty());
}

TEST(SSHConfigFileTest, KeywordsQuotingSeparatorsAndDuplicates)
{
    const char *text = "IDENTITYFILE a\n"
                       "identityfile = \"/p/with blank\"\n"
                       "IdentityFile \"\n"
                       "IdentityFile\n"
                       "IdentityFile=a\n"
                       "# IdentityFile comment\n"
                       "=IdentityFile x\n"
                       "Host \"db one\" db2\n"
                       "  IdentityFile b # not a comment\n";
    EXPECT_EQ(files(text, "h"), (QStringList{"a", "/p/with blank", "\""}));
    EXPECT_EQ(files(text, "db one"), (QStringList{"a", "/p/with blank", "\"", "b # not a comment"}));
    const SSHConfigFile file(QString::fromUtf8("Port 22\r\nHost x\u2028User u\x0bUser v"));
    EXPECT_EQ(file.valuesForKey("USER", "x"), (QStringList{"u", "v"}));
    EXPECT_EQ(file.valueForKey("port", "x"), QString("22"));
    EXPECT_EQ(file.valueForKey("missing", "x"), std::nullopt);
}

TEST(SSHConfigFileTest, Glob)
{
    struct Case {
        const char *pattern;
        const char *text;
        bool matches;
    };
    const Case cases[] = {
        {"db?", "db1", true},
        {"db?", "db12", false},
        {"db?", "DB1", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "axxbyyc", true},
        {"a*c", "abcbd", false},
        {"*.example", "a.b.example", true},
        {"?", "é", true},
        {"**", "x", true},
        {"a*", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SSHConfigFile::glob(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.matches)
            << c.pattern << " vs " << c.text;
}

TEST(SSHConfigFileTest, LoadReadsUtf8AndRefusesOtherBytes)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(".ssh"));
    EXPECT_FALSE(SSHConfigFile::load(home.path()).has_value());
    sshtest::writeText(home.path() + "/.ssh/config", "IdentityFile ~/k\n");
    const auto file = SSHConfigFile::load(home.path());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->identityFilesForHost("x", home.path()), QStringList{home.path() + "/k"});
    sshtest::writeText(home.path() + "/.ssh/config", "IdentityFile \xff\n");
    EXPECT_FALSE(SSHConfigFile::load(home.path()).has_value());
}
