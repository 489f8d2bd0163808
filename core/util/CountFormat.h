#pragma once

#include <QString>

namespace pelidor::CountFormat {

// A short row count for footers: up to 999 as written, then one decimal with K, M or B
// ("1K", "1.1K", "2.5B"). The unit is chosen before rounding, so 999,950 gives "1000K".
QString approximate(qint64 count);

// The count with "," thousands separators ("1,234,567", "-1,000").
QString exact(qint64 count);

} // namespace pelidor::CountFormat
