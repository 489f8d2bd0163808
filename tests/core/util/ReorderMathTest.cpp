#include "core/util/ReorderMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelidor;

namespace {

struct ReorderCase {
    qint64 from;
    double translation;
    double rowHeight;
    qint64 count;
    qint64 expected;
};

} // namespace

TEST(ReorderMathTest, TargetIndex)
{
    const double inf = std::numeric_limits<double>::infinity();
    const qint64 big = std::numeric_limits<qint64>::max();
    const ReorderCase cases[] = {
        {2, -100, 20, 10, 0},
        {2, 29, 20, 10, 3},  // 1.45 rows round to 1
        {2, 30, 20, 10, 4},  // 1.5 rows round away from zero to 2
        {5, -30, 20, 10, 3}, // -1.5 rows round to -2
        {8, 100, 20, 10, 9},
        {0, 0, 20, 10, 0},
        {3, 9.9, 20, 10, 3},
        {0, 0, 20, 0, 0}, // no rows
        {5, 100, 20, -3, 0},
        {12, 0, 0, 10, 9}, // no row height: the start row, clamped
        {-4, 0, -1, 10, 0},
        {3, 1e6, std::nan(""), 10, 3},
        // Beyond what fits a row index: straight to an end, never a wrapped number.
        {3, inf, 20, 10, 9},
        {3, -inf, 20, 10, 0},
        {3, std::nan(""), 20, 10, 3},
        {3, 1e300, 1e-300, 10, 9},
        {big - 1, 1e18, 1, big, big - 1},
        {std::numeric_limits<qint64>::min(), -1e18, 1, 10, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReorderMath::targetIndex(c.from, c.translation, c.rowHeight, c.count), c.expected)
            << "from " << c.from << " by " << c.translation << " / " << c.rowHeight << " of " << c.count;
    }
}
