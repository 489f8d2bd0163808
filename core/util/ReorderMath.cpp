#include "core/util/ReorderMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelidor::ReorderMath {

qint64 targetIndex(qint64 from, double translation, double rowHeight, qint64 count)
{
    if (count < 1)
        return 0;
    const qint64 last = count - 1;
    if (!(rowHeight > 0))
        return std::clamp<qint64>(from, 0, last);

    const double steps = std::round(translation / rowHeight);
    qint64 target;
    if (std::isnan(steps)) {
        target = from; // a drag that is no number moves nothing
    } else if (std::abs(steps) >= 0x1p62) {
        // Further than any list is long: straight to one end.
        target = steps > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    } else if (__builtin_add_overflow(from, qint64(steps), &target)) {
        target = steps > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    if (target < 1)
        return 0;
    return target < count ? target : last;
}

} // namespace pelidor::ReorderMath
