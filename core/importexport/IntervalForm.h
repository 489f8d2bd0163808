#pragma once

#include <QStringView>

#include <optional>

namespace pelidor {

// An interval in the forms whose seconds the server keeps as written, up to its precision:
// - amounts of units with an optional clock, as the server writes intervals by default or in
//   the verbose style: "1 year 2 mons -3 days +04:05:06.5", "@ 1 day 2 hours 4.5 secs ago",
//   "10 minutes", "1.25" (seconds);
// - the ISO 8601 designator form: "P1Y2M3DT4H5M6.5S".
// Every amount counts toward the digits of a second it spans: "1500 milliseconds" has one,
// "10 microseconds" five, "1.5 ms" four. A fraction is read only on seconds and the units below
// them: the server spreads one of a larger unit over smaller units and rounds or cuts it there
// ("1.1 years" becomes 1 year 1 mon). A unit name the server does not read is not read either.
struct IntervalForm {
    // The most digits of a second any amount or clock spans, trailing zeros left out.
    qsizetype fractionDigits = 0;

    static std::optional<IntervalForm> read(QStringView text);
};

} // namespace pelidor
