/*
 * Converts by integer arithmetic on 400-year eras whose years begin on 1 March, which puts the
 * leap day last.
 */
#include "core/util/CivilDate.h"

namespace pelidor {

CivilDate CivilDate::fromDaysSinceEpoch(std::int64_t days)
{
    days += 719'468;
    // Division truncates toward zero, so a negative count is shifted first: -1 gives era -1 and
    // dayOfEra 146,096.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t dayOfEra = days - era * 146'097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

} // namespace pelidor
