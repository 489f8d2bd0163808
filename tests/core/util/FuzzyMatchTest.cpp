#include "core/util/FuzzyMatch.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

struct MatchCase {
    const char *pattern;
    const char *candidate;
    std::optional<int> expected;
};

} // namespace

TEST(FuzzyMatchTest, Scores)
{
    const MatchCase cases[] = {
        {"", "anything", 0},
        {"", "", 0},
        {"us", "users", 2 + 3 + 2}, // word start, consecutive, prefix bonus
        {"us", "my_users", 2 + 3},  // word start after "_"
        {"us", "bus", 1 + 3},
        {"A", "a", 2 + 2},           // case-insensitive, prefix
        {"ou", "order_user", 2 + 2}, // o at the start, u at a word start, no prefix
        {"mu", "my-u.s", 2 + 2},     // "-" ends a word
        {"ms", "my.s", 2 + 2},       // "." ends a word
        {"ms", "my s", 2 + 2},       // a blank ends a word
        {"ab", "ba", std::nullopt},
        {"abc", "ab", std::nullopt},
        {"a", "", std::nullopt},
        {"aa", "a_a", 2 + 2}, // the second a starts a word; no prefix bonus
        {"ÉT", "étage", 2 + 3 + 2},
        // One scalar outside the BMP counts as one step, not two code units.
        {"🙂x", "🙂x", 2 + 3 + 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FuzzyMatch::score(QString::fromUtf8(c.pattern), QString::fromUtf8(c.candidate)), c.expected)
            << c.pattern << " in " << c.candidate;
    }
}

TEST(FuzzyMatchTest, PrefixBonusNeedsTheWholePattern)
{
    // "ue" matches u at the start and e later, but "users" does not begin with "ue".
    EXPECT_EQ(FuzzyMatch::score(QStringLiteral("ue"), QStringLiteral("users")), 2 + 1);
}
