/*
 * Pins down how words become shell text and how shell text becomes words again. Two tables feed
 * ShellQuote::quote and ShellQuote::split one value at a time through parameterized suites, so
 * each row is reported as a test of its own. The last two tests cover ExternalToolCommand, whose
 * display string quotes its words in the same form and whose equality takes in the environment
 * that the display string omits.
 */
#include "core/externaltools/ExternalToolCommand.h"
#include "core/externaltools/ShellQuote.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// The literals become QStrings only in the test body. fromUtf16 without a length reads up to the
// terminating zero, so no row can hold a NUL character.
struct QuoteCase {
    const char16_t *word;
    const char16_t *quoted;
};

class ShellQuoteQuote : public testing::TestWithParam<QuoteCase>
{};

TEST_P(ShellQuoteQuote, QuotesOnlyWhatAShellWouldReadDifferently)
{
    EXPECT_EQ(ShellQuote::quote(QString::fromUtf16(GetParam().word)), QString::fromUtf16(GetParam().quoted));
}

// An empty word becomes '' because it would otherwise vanish from the line. A single quote cannot
// stand inside single quotes, so it's is written as 'it', then \', then 's'. Letters outside ASCII
// stay bare.
INSTANTIATE_TEST_SUITE_P(Words, ShellQuoteQuote,
                         testing::Values(QuoteCase{u"", u"''"}, QuoteCase{u"--format=custom", u"--format=custom"},
                                         QuoteCase{u"/var/backups/shop-1.dump", u"/var/backups/shop-1.dump"},
                                         QuoteCase{u"db.example.com:5432", u"db.example.com:5432"},
                                         QuoteCase{u"a@b%c+d,e_f", u"a@b%c+d,e_f"},
                                         QuoteCase{u"Bücher_ñ_日本", u"Bücher_ñ_日本"},
                                         QuoteCase{u"two words", u"'two words'"}, QuoteCase{u"$HOME", u"'$HOME'"},
                                         QuoteCase{u"*.sql", u"'*.sql'"}, QuoteCase{u"a;b", u"'a;b'"},
                                         QuoteCase{u"\"Sales\".\"EU\"", u"'\"Sales\".\"EU\"'"},
                                         QuoteCase{u"it's", u"'it'\\''s'"}, QuoteCase{u"a\tb", u"'a\tb'"}));

struct SplitCase {
    const char16_t *text;
    // An empty list means the text held no words; nullopt means it ended inside a quote or after a
    // lone backslash.
    std::optional<QStringList> words;
};

class ShellQuoteSplit : public testing::TestWithParam<SplitCase>
{};

TEST_P(ShellQuoteSplit, SplitsAsAShellWould)
{
    EXPECT_EQ(ShellQuote::split(QString::fromUtf16(GetParam().text)), GetParam().words);
}

// Inside double quotes a backslash escapes a quote or a backslash but stays in front of n; inside
// single quotes it is ordinary. Pieces that touch join into one word, and '' still yields an empty
// one.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShellQuoteSplit,
    testing::Values(SplitCase{u"", QStringList{}}, SplitCase{u" \t \n ", QStringList{}},
                    SplitCase{u"--no-comments --jobs=4", QStringList{"--no-comments", "--jobs=4"}},
                    SplitCase{u"  \t-a \t -b\t ", QStringList{"-a", "-b"}},
                    SplitCase{u"--exclude-table \"my table\"", QStringList{"--exclude-table", "my table"}},
                    SplitCase{u"my\\ table", QStringList{"my table"}},
                    SplitCase{u"'a\\b \"c\"'", QStringList{"a\\b \"c\""}},
                    SplitCase{u"\"say \\\"hi\\\" \\\\ \\n\"", QStringList{"say \"hi\" \\ \\n"}},
                    SplitCase{u"'' \"\"", QStringList{"", ""}},
                    SplitCase{u"pre'quoted part'\"and more\"post", QStringList{"prequoted partand morepost"}},
                    SplitCase{u"\\'", QStringList{"'"}}, SplitCase{u"Bücher 日本", QStringList{"Bücher", "日本"}},
                    // CR LF is one character and no separator; a lone CR is ordinary too.
                    SplitCase{u"a\r\nb c\rd", QStringList{"a\r\nb", "c\rd"}}, SplitCase{u"\"unclosed", std::nullopt},
                    SplitCase{u"'unclosed", std::nullopt}, SplitCase{u"trailing\\", std::nullopt},
                    SplitCase{u"\"trailing\\", std::nullopt}, SplitCase{u"'ok' \"", std::nullopt}));

TEST(ExternalToolCommand, DisplayStringQuotesEachWordAndLeavesTheEnvironmentOut)
{
    const ExternalToolCommand command{"/opt/Postgres Tools/pg_dump",
                                      {"--host", "localhost", "--file", "/tmp/my dump.sql"},
                                      {{"PGPASSWORD", "s3cret"}, {"PGSSLMODE", "prefer"}}};
    EXPECT_EQ(command.displayString(), "'/opt/Postgres Tools/pg_dump' --host localhost --file '/tmp/my dump.sql'");
    EXPECT_FALSE(command.displayString().contains("s3cret"));
}

TEST(ExternalToolCommand, EqualOnlyWhenEveryPartIsEqual)
{
    const ExternalToolCommand base{"/usr/bin/psql", {"-a"}, {{"PGSSLMODE", "prefer"}}};
    // Each copy differs from base in exactly one part, so a comparison that skipped that part
    // would fail its own check below.
    ExternalToolCommand otherExecutable = base, otherArguments = base, otherEnvironment = base;
    otherExecutable.executable = "/usr/local/bin/psql";
    otherArguments.arguments = {"-b"};
    otherEnvironment.environment.insert("PGPASSWORD", "x");
    EXPECT_EQ(base, ExternalToolCommand(base));
    EXPECT_NE(base, otherExecutable);
    EXPECT_NE(base, otherArguments);
    EXPECT_NE(base, otherEnvironment);
}

} // namespace
