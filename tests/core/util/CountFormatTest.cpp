/*
 * Checks the two ways a count becomes text: a short form with one decimal and a K, M or B unit,
 * and a full form with commas between groups of three digits.
 */
#include "core/util/CountFormat.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pelidor;

namespace {

struct Case {
    qint64 count;
    const char *expected;
};

} // namespace

TEST(CountFormatTest, Approximate)
{
    // Negative counts keep their plain digits. A decimal of zero is dropped: 1,049 is 1.049
    // thousand, rounds to 1.0 and shows as 1K, while 1,050 gives 1.1K.
    const Case cases[] = {
        {std::numeric_limits<qint64>::min(), "-9223372036854775808"},
        {-5000, "-5000"},
        {0, "0"},
        {999, "999"},
        {1'000, "1K"},
        {1'049, "1K"},
        {1'050, "1.1K"},
        {12'345, "12.3K"},
        {999'949, "999.9K"},
        {999'950, "1000K"}, // the unit is chosen before rounding
        {1'000'000, "1M"},
        {1'500'000, "1.5M"},
        {999'999'999, "1000M"},
        {1'000'000'000, "1B"},
        {2'500'000'000, "2.5B"},
        {std::numeric_limits<qint64>::max(), "9223372036.9B"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountFormat::approximate(c.count), QString::fromLatin1(c.expected)) << c.count;
}

TEST(CountFormatTest, Exact)
{
    // The minimum has no positive counterpart in 64 bits, so grouping must not rely on negating
    // it.
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-1000, "-1,000"},
        {-999, "-999"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {std::numeric_limits<qint64>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountFormat::exact(c.count), QString::fromLatin1(c.expected)) << c.count;
}
