#pragma once

#include <cstdint>

namespace pelidor {

// A date of the proleptic Gregorian calendar with astronomical year numbers (year 0 is 1 BC).
struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;

    // The date of a day count from 1970-01-01 (H. Hinnant's civil_from_days).
    static CivilDate fromDaysSinceEpoch(std::int64_t days);
};

} // namespace pelidor
